#pragma once

// Shared state registered with the shell by type, and handed to commands that ask for it.

#include <map>
#include <memory>
#include <typeindex>

namespace tovra::shell {

class StateRegistry {
 public:
  // Registers value under its type. A second registration of the same type is refused.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return items_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered under T, or null.
  template <typename T>
  std::shared_ptr<T> get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace tovra::shell
