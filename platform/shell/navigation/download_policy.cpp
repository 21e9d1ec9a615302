#include "shell/navigation/download_policy.h"

#include <cstddef>

#include "url/url.h"

namespace tovra::shell {
namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr std::string_view kFallbackName = "download";

bool refused_in_names(unsigned char c) {
  return c < 0x20 || c == 0x7F ||
         std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// The length of the longest prefix of text, at most limit bytes, that ends on a UTF-8
// sequence boundary.
std::size_t utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) name += refused_in_names(static_cast<unsigned char>(c)) ? '_' : c;
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(kFallbackName);
  name.erase(0, first);
  name.erase(name.find_last_not_of(". ") + 1);
  name.resize(utf8_prefix(name, kMaxNameBytes));
  name.erase(name.find_last_not_of(". ") + 1);
  return name.empty() ? std::string(kFallbackName) : name;
}

bool may_start_download(std::string_view page_url, std::string_view pages_location) {
  auto page = url::Url::parse(page_url);
  auto web_app = url::Url::parse(pages_location);
  if (!page || !web_app) return false;
  const std::string origin = page->origin();
  return origin != "null" && origin == web_app->origin();
}

bool may_start_download(const DownloadStart& start, std::string_view pages_location) {
  if (!may_start_download(start.shown_page, pages_location)) return false;
  if (!start.initiator.empty()) return may_start_download(start.initiator, pages_location);
  // A blob: address's origin is the one of the document that made it.
  return may_start_download(start.url, pages_location);
}

}  // namespace tovra::shell
