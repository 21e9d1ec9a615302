#include "shell/navigation/permission_store.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "os/private_file.h"

namespace tovra::shell {
namespace {

// Larger than any honest file; a bigger one is not read.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

std::string_view answer_text(PermissionAnswer answer) {
  return answer == PermissionAnswer::Allow ? "allow" : "deny";
}

}  // namespace

std::filesystem::path permission_store_file(const std::filesystem::path& data_folder) {
  return data_folder / "permissions.json";
}

PermissionStore::Answers PermissionStore::load() const {
  if (file_.empty()) return memory_;
  Answers answers;
  std::error_code error;
  const auto size = std::filesystem::file_size(file_, error);
  if (error || size > kMaxFileBytes) return answers;
  std::ifstream in(file_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return answers;
  const auto found = json.find("answers");
  if (found == json.end() || !found->is_object()) return answers;
  for (const auto& [origin, kinds] : found->items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [name, value] : kinds.items()) {
      if (!permission_kind(name) || !value.is_string()) continue;
      const auto& text_value = value.get_ref<const std::string&>();
      if (text_value == "allow" || text_value == "deny") answers[origin][name] = text_value;
    }
  }
  return answers;
}

Status PermissionStore::save(const Answers& answers) {
  if (file_.empty()) {
    memory_ = answers;
    return {};
  }
  nlohmann::json json = {{"answers", nlohmann::json::object()}};
  for (const auto& [origin, kinds] : answers) {
    for (const auto& [name, value] : kinds) json["answers"][origin][name] = value;
  }
  const std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return fail("cannot create " + file_.parent_path().string() + ": " + error.message());
  std::filesystem::path fresh = file_;
  fresh += ".new";
  // Written so that a link planted at the new file's name is replaced, never followed, and
  // only this user can read the answers.
  if (auto written = os::write_private_file(fresh, text + '\n'); !written) return written;
  std::filesystem::rename(fresh, file_, error);
  if (error) {
    std::filesystem::remove(fresh, error);
    return fail("cannot replace " + file_.string());
  }
  return {};
}

std::optional<PermissionAnswer> PermissionStore::answer(std::string_view origin,
                                                        PermissionKind kind) const {
  try {
    const Answers answers = load();
    const auto kinds = answers.find(origin);
    if (kinds == answers.end()) return std::nullopt;
    const auto value = kinds->second.find(permission_name(kind));
    if (value == kinds->second.end()) return std::nullopt;
    return value->second == "allow" ? PermissionAnswer::Allow : PermissionAnswer::Deny;
  } catch (...) {
    return std::nullopt;
  }
}

Status PermissionStore::remember(std::string_view origin, PermissionKind kind,
                                 PermissionAnswer answer) {
  try {
    Answers answers = load();
    answers[std::string(origin)][std::string(permission_name(kind))] = answer_text(answer);
    return save(answers);
  } catch (...) {
    return fail("cannot keep the permission answer");
  }
}

Status PermissionStore::reset() {
  try {
    return save({});
  } catch (...) {
    return fail("cannot forget the permission answers");
  }
}

}  // namespace tovra::shell
