#pragma once
// The pictures built into the program, as their encoded bytes. They are drawn at build time
// by tools/picture_generator.cpp and embedded; decode them with decode_image.

#include <cstdint>
#include <span>

namespace morvex {

// 64 × 64 BMP, 24 bits per pixel, uncompressed, rows bottom-up: the window icon.
std::span<const uint8_t> stored_icon_bmp();
// 1931 × 1080 RGBA PNG: the illustration of the "About" window.
std::span<const uint8_t> stored_about_illustration_png();
// 1920 × 219 RGBA PNGs: the "About" window's logo strip, dark artwork for the Funky theme and
// white artwork for the Dark theme.
std::span<const uint8_t> stored_about_logo_funky_png();
std::span<const uint8_t> stored_about_logo_dark_png();
// 300 × 59 RGBA PNG: the "Logo" window.
std::span<const uint8_t> stored_logo_png();

}  // namespace morvex
