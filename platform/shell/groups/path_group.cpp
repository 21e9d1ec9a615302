#include <algorithm>
#include <utility>

#include "shell/groups/base_dirs.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"
#include "shell/groups/path_rules.h"

namespace tovra::shell {
namespace {

using PathOp = std::string (*)(std::string_view, PathStyle);

CommandFn one_path(PathOp op) {
  return [op](Invoke& call) {
    auto path = string_arg(call, "path");
    if (!path) return call.responder.reject(path.error().message);
    call.responder.resolve(op(*path, native_path_style()));
  };
}

}  // namespace

Status add_path_group(CommandBridge& bridge, std::string identifier) {
  return add_served_group(
      bridge, "path",
      {{"resolve_directory",
        [identifier = std::move(identifier)](Invoke& call) {
          auto directory = string_arg(call, "directory");
          if (!directory) return call.responder.reject(directory.error().message);
          auto sub = optional_string_arg(call, "path");
          if (!sub) return call.responder.reject(sub.error().message);
          const auto& names = base_directory_names();
          if (std::find(names.begin(), names.end(), *directory) == names.end()) {
            return call.responder.reject("unknown base directory " + *directory);
          }
          auto base = base_directory(*directory, identifier);
          if (!base) return call.responder.reject(base.error().message);
          if (!sub->has_value() || (*sub)->empty()) return call.responder.resolve(*base);
          call.responder.resolve(join_paths({*base, **sub}, native_path_style()));
        }},
       {"resolve",
        [](Invoke& call) {
          auto paths = string_list_arg(call, "paths");
          if (!paths) return call.responder.reject(paths.error().message);
          auto cwd = working_directory();
          if (!cwd) return call.responder.reject(cwd.error().message);
          call.responder.resolve(resolve_path(*paths, *cwd, native_path_style()));
        }},
       {"normalize", one_path(&normalize_path)},
       {"join",
        [](Invoke& call) {
          auto paths = string_list_arg(call, "paths");
          if (!paths) return call.responder.reject(paths.error().message);
          call.responder.resolve(join_paths(*paths, native_path_style()));
        }},
       {"dirname", one_path(&path_dirname)},
       {"extname", one_path(&path_extname)},
       {"basename",
        [](Invoke& call) {
          auto path = string_arg(call, "path");
          if (!path) return call.responder.reject(path.error().message);
          auto ext = optional_string_arg(call, "ext");
          if (!ext) return call.responder.reject(ext.error().message);
          call.responder.resolve(path_basename(*path, *ext, native_path_style()));
        }},
       {"is_absolute", [](Invoke& call) {
          auto path = string_arg(call, "path");
          if (!path) return call.responder.reject(path.error().message);
          call.responder.resolve(path_is_absolute(*path, native_path_style()));
        }}});
}

}  // namespace tovra::shell
