#pragma once
// The built-in matcap picture: a 512 × 512 8-bit RGBA PNG of a lit teal sphere, drawn at
// build time by tools/matcap_generator.cpp and embedded into the renderer.

#include <cstdint>
#include <span>
#include <vector>

namespace morvex::renderer {

struct MatcapPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width × height × 4 bytes, top row first
};

// The embedded PNG bytes.
std::span<const uint8_t> builtin_matcap_png();

// Decodes `png` into 8-bit RGBA. Stops with "Baked matcap texture decoding must succeed"
// when it does not decode and with "Baked matcap texture must be RGBA" when its pixels are
// not RGBA.
MatcapPicture decode_matcap(std::span<const uint8_t> png);

}  // namespace morvex::renderer
