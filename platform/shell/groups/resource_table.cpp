#include "shell/groups/resource_table.h"

#include <utility>

namespace tovra::shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  const ResourceId id = next_id_++;
  items_.emplace(id, std::move(resource));
  return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(ResourceId id) const {
  auto it = items_.find(id);
  if (it == items_.end()) return fail("no resource with id " + std::to_string(id));
  return it->second;
}

Status ResourceTable::close(ResourceId id) {
  if (items_.erase(id) == 0) return fail("no resource with id " + std::to_string(id));
  return {};
}

ResourceTable& WindowResources::of(std::string_view window_label) {
  auto it = tables_.find(window_label);
  if (it == tables_.end()) it = tables_.emplace(std::string(window_label), ResourceTable{}).first;
  return it->second;
}

void WindowResources::forget(std::string_view window_label) {
  if (auto it = tables_.find(window_label); it != tables_.end()) tables_.erase(it);
}

}  // namespace tovra::shell
