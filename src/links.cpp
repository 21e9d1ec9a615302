#include "links.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "launches.h"
#include "os/open_detached.h"
#include "os/reveal.h"
#include "src/link_click_script.h"
#include "url/glob.h"

namespace tovra::links {
namespace {

using shell::Invoke;
using shell::Json;

// The scope entries of one call, deny and allow, in the order they are consulted.
struct Entries {
  std::vector<const Json*> allow;
  std::vector<const Json*> deny;

  void add(const shell::Scope& scope) {
    for (const Json& value : scope.allow) allow.push_back(&value);
    for (const Json& value : scope.deny) deny.push_back(&value);
  }
};

bool entry_matches(const Json& entry, const OpenUrlArgs& args) {
  // The entries name no program, so a call that asks for one matches none of them.
  if (args.with) return false;
  if (!entry.is_object()) return false;
  auto glob = entry.find("url");
  if (glob == entry.end() || !glob->is_string()) return false;
  return url::glob_match(glob->get_ref<const std::string&>(), args.url);
}

bool any_matches(const std::vector<const Json*>& entries, const OpenUrlArgs& args) {
  for (const Json* entry : entries) {
    if (entry_matches(*entry, args)) return true;
  }
  return false;
}

std::filesystem::path to_path(const std::string& utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}

std::string to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Runs work on a thread of its own and answers the call with its result (null on success).
// Were no thread to be had, the work runs here rather than the call failing.
void answer_off_thread(Invoke& call, std::function<Status()> work) {
  auto task = [responder = std::move(call.responder), work = std::move(work)]() mutable {
    Status done = work();
    if (done) {
      responder.resolve(nullptr);
    } else {
      responder.reject(done.error().message);
    }
  };
  auto shared = std::make_shared<decltype(task)>(std::move(task));
  try {
    std::thread([shared] { (*shared)(); }).detach();
  } catch (const std::exception&) {
    (*shared)();
  }
}

// One open_url call on its way out.
struct OpenJob {
  std::shared_ptr<const Desktop> desktop;
  std::string url;
  shell::Responder responder;

  void run() {
    Status opened = desktop->open_url(url);
    if (opened) {
      responder.resolve(nullptr);
    } else {
      responder.reject(opened.error().message);
    }
  }
};

}  // namespace

std::string_view link_click_script() { return kLinkClickScript; }

void open_outside(const shell::CommandPolicy& policy, const std::string& url,
                  const Desktop& desktop) {
  if (!check_url_scope(OpenUrlArgs{url, std::nullopt}, {}, policy)) return;
  // One past the bound opens nothing, as a refused one does.
  static_cast<void>(
      launches::launch([open_url = desktop.open_url, url] { static_cast<void>(open_url(url)); }));
}

std::string refusal_text(const OpenUrlArgs& args) {
  std::string text = "Not allowed to open url " + args.url;
  if (args.with) text.append(" with ").append(*args.with);
  return text;
}

Status check_url_scope(const OpenUrlArgs& args, const shell::GrantList& grants,
                       const shell::CommandPolicy& policy) {
  Entries entries;
  for (const shell::CommandGrant* grant : grants) {
    if (!grant->scopeId) continue;
    auto scope = policy.commandScopes.find(*grant->scopeId);
    if (scope != policy.commandScopes.end()) entries.add(scope->second);
  }
  if (const shell::Scope* scope = policy.group_scope("opener")) entries.add(*scope);

  if (any_matches(entries.deny, args) || !any_matches(entries.allow, args)) {
    return fail(refusal_text(args));
  }
  return {};
}

Result<std::vector<FolderItems>> group_by_folder(const std::vector<std::string>& paths) {
  std::vector<FolderItems> groups;
  for (const std::string& text : paths) {
    std::filesystem::path path = to_path(text).lexically_normal();
    // "/a/b/" names b: without this its parent would be b itself.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    if (!path.has_relative_path()) return fail("Path doesn't have a parent: " + text);
    const std::string folder = to_utf8(path.parent_path());
    std::string item = to_utf8(path);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const FolderItems& g) { return g.folder == folder; });
    if (group == groups.end()) {
      groups.push_back(FolderItems{folder, {std::move(item)}});
    } else {
      group->items.push_back(std::move(item));
    }
  }
  return groups;
}

Desktop system_desktop() {
  return Desktop{&os::open_detached, &os::absolute_path, &os::show_items_in_folder};
}

Status reveal_items(const std::vector<std::string>& paths, const Desktop& desktop) {
  std::vector<std::string> absolute;
  absolute.reserve(paths.size());
  for (const std::string& path : paths) {
    auto full = desktop.absolute_path(path);
    if (!full) return fail(full.error().message);
    if (Status local = os::check_local_path(*full, os::LocalUse::Show); !local) return local;
    absolute.push_back(std::move(*full));
  }
  auto groups = group_by_folder(absolute);
  if (!groups) return fail(groups.error().message);
  for (const FolderItems& group : *groups) {
    if (Status shown = desktop.show_items(group.folder, group.items); !shown) return shown;
  }
  return {};
}

shell::GroupHandler opener_commands(const shell::CommandPolicy& policy, Desktop desktop) {
  auto shared = std::make_shared<const Desktop>(std::move(desktop));
  return [&policy, shared](std::string_view command, Invoke& call,
                           const shell::GrantList& grants) -> bool {
    if (command == "open_url") {
      auto url = shell::string_arg(call, "url");
      if (!url) {
        call.responder.reject(url.error().message);
        return true;
      }
      auto with = shell::optional_string_arg(call, "with");
      if (!with) {
        call.responder.reject(with.error().message);
        return true;
      }
      OpenUrlArgs args{std::move(*url), std::move(*with)};
      if (Status allowed = check_url_scope(args, grants, policy); !allowed) {
        call.responder.reject(allowed.error().message);
        return true;
      }
      // The launch answers the call from the launch worker.
      auto job = std::make_shared<OpenJob>(OpenJob{shared, args.url, std::move(call.responder)});
      if (!launches::launch([job] { job->run(); })) {
        job->responder.reject(launches::too_many_text(job->url));
      }
      return true;
    }
    if (command == "reveal_item_in_dir") {
      auto paths = shell::string_list_arg(call, "paths");
      if (!paths) {
        call.responder.reject(paths.error().message);
        return true;
      }
      answer_off_thread(
          call, [shared, paths = std::move(*paths)] { return reveal_items(paths, *shared); });
      return true;
    }
    return false;
  };
}

}  // namespace tovra::links
