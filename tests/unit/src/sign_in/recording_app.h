#pragma once

// A stand-in for the window shell: knows a fixed set of window labels and records every
// navigation asked of it. Safe to call from the listener thread while a test reads it.

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_handle.h"

namespace tovra::sign_in::testing {

struct Navigation {
  std::string label;
  std::string url;
  friend bool operator==(const Navigation&, const Navigation&) = default;
};

class RecordingApp final : public shell::AppHandle {
 public:
  explicit RecordingApp(std::vector<std::string> labels = {"main"}) : labels_(std::move(labels)) {}

  std::optional<shell::WindowRef> find_window(std::string_view label) const override {
    if (std::find(labels_.begin(), labels_.end(), label) == labels_.end()) return std::nullopt;
    return shell::WindowRef{std::string(label)};
  }

  Status navigate(const shell::WindowRef& window, std::string_view url) override {
    const std::lock_guard lock(mutex_);
    navigations_.push_back({window.label, std::string(url)});
    return {};
  }

  std::vector<Navigation> navigations() const {
    const std::lock_guard lock(mutex_);
    return navigations_;
  }

 private:
  std::vector<std::string> labels_;
  mutable std::mutex mutex_;
  std::vector<Navigation> navigations_;
};

}  // namespace tovra::sign_in::testing
