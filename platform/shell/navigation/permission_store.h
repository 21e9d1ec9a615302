#pragma once

// The user's permission answers, per origin and kind, kept in one small JSON file in the
// program's data folder:
//   {"answers": {"https://host": {"microphone": "allow", "notifications": "deny"}}}
// The file is read at every look-up, so that a reset by another start of the program counts
// at once, and replaced whole at every change (a new file beside it, then renamed over it), so
// that a crash never leaves half a file. A file that does not parse counts as no answers and
// is replaced by the next change.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/navigation/permission_policy.h"

namespace tovra::shell {

class PermissionStore final : public PermissionAnswers {
 public:
  // Answers kept in file. An empty path keeps them in memory only (a private profile).
  explicit PermissionStore(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<PermissionAnswer> answer(std::string_view origin,
                                         PermissionKind kind) const override;
  Status remember(std::string_view origin, PermissionKind kind, PermissionAnswer answer);
  // Forgets every answer.
  Status reset();

  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  using Answers =
      std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;
  Answers load() const;
  Status save(const Answers& answers);

  std::filesystem::path file_;
  Answers memory_;
};

// The store's file in the program's data folder.
std::filesystem::path permission_store_file(const std::filesystem::path& data_folder);

}  // namespace tovra::shell
