#include "shell/navigation/permission_reset.h"

#include <filesystem>

#include "shell/groups/base_dirs.h"
#include "shell/navigation/permission_store.h"

namespace tovra::shell {

Status forget_permission_answers(std::string_view identifier) {
  auto folder = base_directory("AppLocalData", identifier);
  if (!folder) return fail(folder.error().message);
  const auto file =
      permission_store_file(std::filesystem::path(std::u8string(folder->begin(), folder->end())));
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return {};
  return PermissionStore(file).reset();
}

}  // namespace tovra::shell
