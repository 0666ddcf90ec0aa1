/*
 * Hands out read-only views of picture bytes linked into the program: each function pairs an
 * embedded array with its size, without copying or decoding.
 */
#include "lib/stored_pictures.h"

#include <cstddef>

// Declared outside the namespace because the definitions are global symbols; the arrays have no
// bound here, so sizeof cannot replace the separate sizes.
extern const unsigned char mv_picture_icon_bmp[];
extern const std::size_t mv_picture_icon_bmp_size;
extern const unsigned char mv_picture_about_illustration_png[];
extern const std::size_t mv_picture_about_illustration_png_size;
extern const unsigned char mv_picture_about_logo_funky_png[];
extern const std::size_t mv_picture_about_logo_funky_png_size;
extern const unsigned char mv_picture_about_logo_dark_png[];
extern const std::size_t mv_picture_about_logo_dark_png_size;
extern const unsigned char mv_picture_logo_png[];
extern const std::size_t mv_picture_logo_png_size;

namespace morvex {

std::span<const uint8_t> stored_icon_bmp() {
  // The array has static storage, so the span stays valid after the call and the caller frees
  // nothing.
  return {mv_picture_icon_bmp, mv_picture_icon_bmp_size};
}

std::span<const uint8_t> stored_about_illustration_png() {
  return {mv_picture_about_illustration_png, mv_picture_about_illustration_png_size};
}

std::span<const uint8_t> stored_about_logo_funky_png() {
  return {mv_picture_about_logo_funky_png, mv_picture_about_logo_funky_png_size};
}

std::span<const uint8_t> stored_about_logo_dark_png() {
  // Array and size must belong to the same picture; the span checks neither.
  return {mv_picture_about_logo_dark_png, mv_picture_about_logo_dark_png_size};
}

std::span<const uint8_t> stored_logo_png() {
  return {mv_picture_logo_png, mv_picture_logo_png_size};
}

}  // namespace morvex
