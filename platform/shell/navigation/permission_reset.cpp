/*
 * Clears the remembered permission answers of one program and returns what they were, one line of
 * text per origin. The identifier leads to the data folder and that to the store's file, which is
 * read here directly for the wording, while the clearing itself is left to PermissionStore.
 */
#include "shell/navigation/permission_reset.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "shell/groups/base_dirs.h"
#include "shell/navigation/permission_store.h"

namespace tovra::shell {
namespace {

// The store's answers in words (permission_store.h has the file's form); what does not read
// as an answer is left out, as the store leaves it out.
std::vector<std::string> answers_in_words(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Without exceptions a broken or empty file gives a discarded value, which is no object, so the
  // list comes back empty.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> lines;
  if (!json.is_object() || !json.contains("answers") || !json["answers"].is_object()) {
    return lines;
  }
  for (const auto& [origin, kinds] : json["answers"].items()) {
    if (!kinds.is_object()) continue;
    std::string line;
    for (const auto& [kind, answer] : kinds.items()) {
      if (answer != "allow" && answer != "deny") continue;
      // The origin is written with its first valid answer, so an origin without one gives no line.
      // Camera "allow" and microphone "deny" give "origin: camera allowed, microphone refused".
      if (line.empty()) {
        line += origin;
        line += ": ";
      } else {
        line += ", ";
      }
      line += kind;
      line += answer == "allow" ? " allowed" : " refused";
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

Result<std::vector<std::string>> forget_permission_answers(std::string_view identifier) {
  auto folder = base_directory("AppLocalData", identifier);
  if (!folder) return fail(folder.error().message);
  const auto file =
      permission_store_file(std::filesystem::path(std::u8string(folder->begin(), folder->end())));
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::vector<std::string>{};
  // Read before the reset, which is meant to leave no answers to list.
  std::vector<std::string> forgotten = answers_in_words(file);
  if (Status reset = PermissionStore(file).reset(); !reset) return fail(reset.error().message);
  return forgotten;
}

}  // namespace tovra::shell
