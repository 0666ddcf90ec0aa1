#include "renderer/matcap.h"

#include "base/invariant.h"
#include "base/u32.h"

// Static, so that other parts of the program may carry their own copy of the decoder.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <limits>
#include <memory>

extern const unsigned char mv_matcap_png[];
extern const std::size_t mv_matcap_png_size;

namespace morvex::renderer {

std::span<const uint8_t> builtin_matcap_png() {
  return {mv_matcap_png, mv_matcap_png_size};
}

MatcapPicture decode_matcap(std::span<const uint8_t> png) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // With 0 requested channels the decoder keeps the file's own, so the RGBA check sees them.
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      png.size() <= static_cast<size_t>(std::numeric_limits<int>::max())
          ? stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                  &channels, 0)
          : nullptr,
      stbi_image_free);
  MV_ENSURE(pixels != nullptr, "Baked matcap texture decoding must succeed");
  MV_ENSURE(channels == 4, "Baked matcap texture must be RGBA");
  MatcapPicture picture;
  picture.width = to_u32(static_cast<uint64_t>(width));
  picture.height = to_u32(static_cast<uint64_t>(height));
  const size_t size = size_t{picture.width} * picture.height * 4;
  picture.rgba.assign(pixels.get(), pixels.get() + size);
  return picture;
}

}  // namespace morvex::renderer
