#include "shell/asset_origin.h"

#include "shell/policy/command_policy.h"
#include "shell/unserved_hosts.h"
#include "url/url.h"

namespace tovra::shell {

std::vector<std::string> unserved_hosts(const AppContext& context) {
  if (!context.packaged_assets.assets.empty()) return {};
  return {std::string(kPackagedAssetHost)};
}

bool is_unserved_url(std::string_view url, const std::vector<std::string>& unserved) {
  if (unserved.empty()) return false;
  auto parsed = url::Url::parse(url);
  return parsed && is_unserved_host(parsed->hostname(), unserved);
}

}  // namespace tovra::shell
