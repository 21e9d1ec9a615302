#pragma once

// Ownership handed to a GLib-style C API: the object goes in as a raw pointer together with
// destroy_boxed<T>, which the API calls once when it lets the pointer go.

#include <glib.h>

#include <memory>

namespace tovra::shell::gtk {

template <typename T>
void destroy_boxed(gpointer p) noexcept {
  const std::unique_ptr<T> owned(static_cast<T*>(p));
}

}  // namespace tovra::shell::gtk
