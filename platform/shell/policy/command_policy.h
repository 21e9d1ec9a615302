#pragma once

// The access policy for page commands: which windows and which pages may call which command.
// The data (grant table, scopes) is built once when the application context is built and is
// only read afterwards; the bridge asks `CommandPolicy::check_call` before every call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tovra::shell {

// A glob pattern over a window or web view label ("main" matches only "main"). Compiled
// (checked) once, so a malformed pattern fails when the policy is built, not on a call.
class LabelPattern {
 public:
  static Result<LabelPattern> compile(std::string_view text);

  const std::string& text() const noexcept { return text_; }
  bool matches(std::string_view label) const noexcept;

 private:
  explicit LabelPattern(std::string text);
  std::string text_;
  bool literal_ = true;  // no wildcard: a plain comparison decides
};

// The URL pattern of a Remote grant, kept both as its text and compiled. Compiling parses
// the text as a URL-pattern constructor string, sets an absent or empty search and hash to
// "*" and an absent, empty or "/" pathname to "*", and compiles it case-sensitively.
class RemotePattern {
 public:
  static Result<RemotePattern> compile(std::string_view text);

  const std::string& text() const noexcept { return text_; }
  // An error while testing counts as no match.
  bool test(std::string_view url) const noexcept;

 private:
  struct Compiled;
  RemotePattern(std::string text, std::shared_ptr<const Compiled> compiled);
  std::string text_;
  std::shared_ptr<const Compiled> compiled_;  // immutable, so copies may share it
};

// A grant applies either to the application's own pages (Local) or to other pages whose URL
// passes the pattern (Remote).
struct LocalOrigin {};
using GrantOrigin = std::variant<LocalOrigin, RemotePattern>;

struct CommandGrant {
  GrantOrigin origin = LocalOrigin{};
  std::vector<LabelPattern> windows;     // matched against the calling window's label
  std::vector<LabelPattern> webviews;    // matched against the calling web view's label
  std::optional<std::uint64_t> scopeId;  // key into CommandPolicy::commandScopes

  bool is_local() const noexcept { return std::holds_alternative<LocalOrigin>(origin); }
};

// Values a command reads to narrow what it does (for the opener: objects {"url": glob}).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// How the calling page counts: as the application's own (Local) or not (Remote, with the
// page's URL, which Remote grants test).
enum class PageKind { Local, Remote };

struct PageClassification {
  PageKind kind = PageKind::Remote;
  std::string url;  // the page's URL; only read for Remote pages
};

// What makes a page the application's own: the pages location (the web app base: same
// scheme, host and port), the shell's packaged-asset host (scheme http or https as the page
// uses, same host), and "<protocol>.localhost" for each URI-scheme protocol registered with
// the shell.
class LocalPages {
 public:
  // Fails when pages_location is not an absolute URL.
  static Result<LocalPages> create(std::string_view pages_location, std::string asset_host,
                                   std::vector<std::string> uri_scheme_protocols);

  const std::string& scheme() const noexcept { return scheme_; }
  const std::string& host() const noexcept { return host_; }
  const std::string& port() const noexcept { return port_; }
  const std::string& asset_host() const noexcept { return asset_host_; }
  const std::vector<std::string>& uri_scheme_protocols() const noexcept { return protocols_; }

 private:
  LocalPages() = default;
  std::string scheme_, host_, port_;  // of the pages location, as the URL parser reports them
  std::string asset_host_;
  std::vector<std::string> protocols_;
};

// The host of the shell's packaged-asset origin. It lies under the reserved ".invalid" top
// level domain so that no server anywhere (not even one on loopback, as "*.localhost" would
// reach) can serve a page that counts as the application's own.
inline constexpr std::string_view kPackagedAssetHost = "assets.tovra.invalid";

// Classifies the document that makes a call. A URL that does not parse is Remote.
PageClassification classify_page(std::string_view url, const LocalPages& local);

// The key of the bridge's internal channel-fetch command. The policy lets it through without
// a lookup; the bridge answers it itself and never hands it to a group or the program.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__tovra__|channel_fetch";

// The grants that let a call through. Holds a few without allocating, since a key has few
// grants and this is built for every call.
class GrantList {
 public:
  using value_type = const CommandGrant*;

  void push_back(value_type grant) {
    if (size_ < kInline) {
      inline_[size_] = grant;
    } else {
      if (size_ == kInline) overflow_.assign(inline_.begin(), inline_.end());
      overflow_.push_back(grant);
    }
    ++size_;
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const value_type* begin() const noexcept {
    return size_ > kInline ? overflow_.data() : inline_.data();
  }
  const value_type* end() const noexcept { return begin() + size_; }
  value_type operator[](std::size_t i) const noexcept { return begin()[i]; }
  value_type front() const noexcept { return *begin(); }

 private:
  static constexpr std::size_t kInline = 4;
  std::array<value_type, kInline> inline_{};
  std::vector<value_type> overflow_;
  std::size_t size_ = 0;
};

struct CommandPolicy {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denials;
  std::map<std::uint64_t, Scope> commandScopes;
  std::map<std::string, Scope, std::less<>> groupScopes;
  bool hasAppManifest = false;

  // Decides one call. Allowed: the grants that matched (empty when no lookup was needed).
  // Refused: the error is "Command <cmd> not allowed by ACL". The returned pointers point
  // into this policy.
  Result<GrantList> check_call(std::string_view cmd, std::string_view window_label,
                               std::string_view webview_label,
                               const PageClassification& page) const;

  // The scope of a command group (e.g. "opener"), or null.
  const Scope* group_scope(std::string_view group) const;
};

}  // namespace tovra::shell
