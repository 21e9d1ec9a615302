#pragma once

// A strong reference to a GObject, let go with the owner.

#include <glib-object.h>

#include <memory>

namespace tovra::shell::gtk {

struct GObjectRelease {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectRelease>;

// Takes a new reference to object (which may be null).
template <typename T>
GObjectRef<T> take_ref(T* object) {
  return GObjectRef<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace tovra::shell::gtk
