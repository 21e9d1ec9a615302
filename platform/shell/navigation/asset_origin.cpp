#include "shell/navigation/asset_origin.h"

#include <nlohmann/json.hpp>

#include "shell/navigation/unserved_hosts.h"
#include "shell/policy/command_policy.h"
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

std::string blocking_rules(const std::vector<std::string>& unserved) {
  nlohmann::json rules = nlohmann::json::array();
  for (const std::string& host : unserved) {
    // The engine matches the serialised URL, whose host is lower-case and followed by a
    // port or the path; the rule language has no alternation, so the optional user name
    // and trailing dot are optional groups.
    std::string pattern = "^[a-z][-a-z0-9+.]*://([^/@]*@)?";
    for (char c : host) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      if (!plain) pattern += '\\';
      pattern += c;
    }
    pattern += "\\.?[:/]";
    rules.push_back(
        {{"trigger", {{"url-filter", pattern}, {"url-filter-is-case-sensitive", false}}},
         {"action", {{"type", "block"}}}});
  }
  return rules.dump();
}

}  // namespace tovra::shell
