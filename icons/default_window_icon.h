#pragma once

// The application's default window icon as raw pixels, compiled into the program.
// The same picture as the largest image of the program's icon files (icons/draw_icons.py
// draws them all); the window shell gives it to every window that sets no icon.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovra::config {

inline constexpr std::uint32_t kDefaultWindowIconSize = 256;  // width and height, pixels
inline constexpr std::size_t kDefaultWindowIconBytes =
    std::size_t{kDefaultWindowIconSize} * kDefaultWindowIconSize * 4;

// 8-bit RGBA, rows top to bottom, no padding; every pixel fully opaque.
std::span<const std::uint8_t, kDefaultWindowIconBytes> default_window_icon() noexcept;

}  // namespace tovra::config
