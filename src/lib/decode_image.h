#pragma once
// Decoding of the stored pictures (BMP and PNG, recognised from their bytes).

#include <cstdint>
#include <span>
#include <vector>

namespace morvex {

// 8-bit RGBA pixels: width × height × 4 bytes, rows top first, x fastest within a row.
struct DecodedImage {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Decodes a BMP or PNG picture; pictures without alpha get alpha 255. Stops with "Failed to
// decode image." when the bytes are not a picture stb_image can read.
DecodedImage decode_image(std::span<const uint8_t> bytes);

}  // namespace morvex
