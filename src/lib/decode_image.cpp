/*
 * Turns encoded picture bytes into an owned RGBA copy through stb_image, whose own buffer is freed
 * on return.
 */
#include "lib/decode_image.h"

#include "base/invariant.h"

#include <stb/stb_image.h>

#include <cstring>
#include <limits>
#include <memory>

namespace morvex {

DecodedImage decode_image(std::span<const uint8_t> bytes) {
  // stb_image takes the length as an int, so the cast below would garble a larger one.
  MV_ENSURE(bytes.size() <= static_cast<size_t>(std::numeric_limits<int>::max()),
            "Failed to decode image.");
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for 4 channels makes stb_image add alpha 255 to pictures without it and turn BMP's
  // bottom-up rows around.
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                            &channels, 4),
      stbi_image_free);
  MV_ENSURE(pixels != nullptr && width > 0 && height > 0, "Failed to decode image.");
  DecodedImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  // The factor is the 4 channels asked for, not `channels`, which holds the picture's own count: 2
  // x 3 pixels take 24 bytes.
  image.rgba.resize(size_t{image.width} * image.height * 4);
  std::memcpy(image.rgba.data(), pixels.get(), image.rgba.size());
  return image;
}

}  // namespace morvex
