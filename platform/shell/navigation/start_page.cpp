#include "shell/navigation/start_page.h"

#include "url/url.h"

namespace tovra::shell {

Result<std::string> resolve_start_page(std::string_view page, std::string_view pages_location) {
  auto base = url::Url::parse(pages_location);
  if (!base) {
    return fail("the pages location \"" + std::string(pages_location) +
                "\" is not an absolute URL: " + base.error().message);
  }
  if (page == "index.html") return std::string(pages_location);
  auto resolved = url::Url::parse(page, &*base);
  if (!resolved) {
    return fail("the start page \"" + std::string(page) +
                "\" does not resolve: " + resolved.error().message);
  }
  return resolved->href();
}

}  // namespace tovra::shell
