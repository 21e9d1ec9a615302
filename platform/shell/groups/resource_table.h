#pragma once

// What a page holds by number: images now, menus and tray icons later. Each window has a
// table of its own, so a page can only reach what its own window made, and everything a
// window's pages made goes with the window.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell {

using ResourceId = std::uint32_t;

// The base of everything a table holds; the table finds the kind again by dynamic cast.
class Resource {
 public:
  Resource() = default;
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Stores resource under a new id. Ids are never given out twice, so a closed id stays
  // an error instead of reaching a later resource.
  ResourceId add(std::shared_ptr<Resource> resource);

  // The resource under id as a T; kind names T in the error ("an image").
  template <typename T>
  Result<std::shared_ptr<T>> get(ResourceId id, std::string_view kind) const {
    auto found = find(id);
    if (!found) return Failure{found.error()};
    auto typed = std::dynamic_pointer_cast<T>(*found);
    if (!typed) return fail("resource " + std::to_string(id) + " is not " + std::string(kind));
    return typed;
  }

  // Frees the resource under id, whatever its kind.
  Status close(ResourceId id);
  void clear() noexcept { items_.clear(); }
  std::size_t size() const noexcept { return items_.size(); }

 private:
  Result<std::shared_ptr<Resource>> find(ResourceId id) const;

  ResourceId next_id_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> items_;
};

// The tables of every window, by window label. UI thread only.
class WindowResources {
 public:
  ResourceTable& of(std::string_view window_label);
  // The window has closed: its resources go.
  void forget(std::string_view window_label);

 private:
  std::map<std::string, ResourceTable, std::less<>> tables_;
};

}  // namespace tovra::shell
