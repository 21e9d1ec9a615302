#include "shell/policy/command_policy.h"

#include <algorithm>
#include <utility>

#include "shell/bridge/command_key.h"
#include "url/glob.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace tovra::shell {

namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

Failure refusal(std::string_view cmd) {
  std::string text = "Command ";
  text.append(cmd).append(" not allowed by ACL");
  return fail(std::move(text));
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const LabelPattern& p) { return p.matches(label); });
}

bool origin_matches(const CommandGrant& grant, const PageClassification& page) {
  if (grant.is_local()) return page.kind == PageKind::Local;
  return page.kind == PageKind::Remote && std::get<RemotePattern>(grant.origin).test(page.url);
}

}  // namespace

// --- LabelPattern ---

LabelPattern::LabelPattern(std::string text)
    : text_(std::move(text)), literal_(text_.find('*') == std::string::npos) {}

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  // Label globs know only "*" (any run of characters); every other character stands for
  // itself, so every text is a valid pattern.
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const noexcept {
  if (literal_) return label == text_;
  return url::glob_match(text_, label);
}

// --- RemotePattern ---

struct RemotePattern::Compiled {
  url::UrlPattern pattern;
};

RemotePattern::RemotePattern(std::string text, std::shared_ptr<const Compiled> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}

Result<RemotePattern> RemotePattern::compile(std::string_view text) {
  auto init = url::UrlPattern::parse_constructor_string(text);
  if (!init) {
    return fail("URL pattern `" + std::string(text) + "` does not parse: " + init.error().message);
  }
  // A grant for "https://host/*" is meant for every query and fragment of those pages, and a
  // bare origin for every path.
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";

  auto pattern = url::UrlPattern::compile(*init, url::UrlPatternOptions{.ignore_case = false});
  if (!pattern) {
    return fail("URL pattern `" + std::string(text) +
                "` does not compile: " + pattern.error().message);
  }
  return RemotePattern(std::string(text),
                       std::make_shared<const Compiled>(Compiled{std::move(*pattern)}));
}

bool RemotePattern::test(std::string_view url) const noexcept {
  try {
    return compiled_ && compiled_->pattern.test(url);
  } catch (...) {
    return false;  // an error while testing is no match
  }
}

// --- LocalPages and classification ---

Result<LocalPages> LocalPages::create(std::string_view pages_location, std::string asset_host,
                                      std::vector<std::string> uri_scheme_protocols) {
  auto parsed = url::Url::parse(pages_location);
  if (!parsed) {
    return fail("pages location `" + std::string(pages_location) +
                "` is not an absolute URL: " + parsed.error().message);
  }
  LocalPages local;
  local.scheme_ = std::string(parsed->scheme());
  local.host_ = std::string(parsed->hostname());
  local.port_ = parsed->port();
  local.asset_host_ = std::move(asset_host);
  local.protocols_ = std::move(uri_scheme_protocols);
  return local;
}

PageClassification classify_page(std::string_view url, const LocalPages& local) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return {PageKind::Remote, std::string(url)};

  const std::string_view scheme = parsed->scheme();
  const std::string_view host = parsed->hostname();
  // The shell serves its own pages over https to https pages and over http otherwise.
  const std::string_view asset_scheme = scheme == "https" ? "https" : "http";

  if (scheme == asset_scheme && host == local.asset_host()) return {PageKind::Local, {}};

  if (scheme == local.scheme() && host == local.host() && parsed->port() == local.port()) {
    return {PageKind::Local, {}};
  }

  if (scheme == asset_scheme && host.size() > kLocalhostSuffix.size() &&
      host.ends_with(kLocalhostSuffix)) {
    const std::string_view name = host.substr(0, host.size() - kLocalhostSuffix.size());
    const auto& protocols = local.uri_scheme_protocols();
    if (std::find(protocols.begin(), protocols.end(), name) != protocols.end()) {
      return {PageKind::Local, {}};
    }
  }
  return {PageKind::Remote, std::string(url)};
}

// --- CommandPolicy ---

Result<GrantList> CommandPolicy::check_call(std::string_view cmd, std::string_view window_label,
                                            std::string_view webview_label,
                                            const PageClassification& page) const {
  if (cmd == kChannelFetchCommand) return GrantList{};

  const bool group_command = cmd.starts_with(kGroupPrefix);
  if (!group_command && page.kind == PageKind::Local && !hasAppManifest) return GrantList{};

  if (denials.find(cmd) != denials.end()) return refusal(cmd);
  auto entry = grants.find(cmd);
  if (entry == grants.end()) return refusal(cmd);

  GrantList selected;
  for (const CommandGrant& grant : entry->second) {
    if (!origin_matches(grant, page)) continue;
    if (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label)) {
      selected.push_back(&grant);
    }
  }
  if (selected.empty()) return refusal(cmd);
  return selected;
}

const Scope* CommandPolicy::group_scope(std::string_view group) const {
  auto it = groupScopes.find(group);
  return it == groupScopes.end() ? nullptr : &it->second;
}

}  // namespace tovra::shell
