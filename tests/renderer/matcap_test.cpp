/*
 * Decodes PNG bytes with `decode_matcap` and checks the built-in picture's size, some of its
 * colours and its circular outline, then the messages with which unreadable or non-RGBA pictures
 * stop. `tiny_png` encodes the small test pictures in memory with stb_image_write, whose
 * implementation is compiled in here with static linkage so that it cannot clash with another copy
 * in the program.
 */
#include "renderer/matcap.h"

#include "renderer/gpu_test.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <vector>

namespace morvex::renderer {
namespace {

using testing::Rgba;
using testing::texel;

// A PNG of `channels` channels and 2 × 2 pixels, encoded in memory.
std::vector<uint8_t> tiny_png(int channels) {
  const std::vector<uint8_t> pixels(size_t{2} * 2 * static_cast<size_t>(channels), 128);
  std::vector<uint8_t> png;
  // The encoder hands its output to the callback, which appends to `png` through the context
  // pointer; appending works for one piece or several. The last argument is the length of a row in
  // bytes: 2 pixels × `channels`.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
      },
      &png, 2, 2, channels, pixels.data(), 2 * channels);
  return png;
}

TEST(Matcap, BuiltInPictureIsALitTealSphereOnTransparentBlack) {
  const MatcapPicture picture = decode_matcap(builtin_matcap_png());
  ASSERT_EQ(picture.width, 512u);
  ASSERT_EQ(picture.height, 512u);
  ASSERT_EQ(picture.rgba.size(), size_t{512} * 512 * 4);
  struct Place {
    const char* name;
    uint32_t x;
    uint32_t y;
    Rgba expected;
  };
  const Place places[] = {
      {"a quarter in from the top-left corner", 128, 128, {119, 180, 201, 255}},
      {"centre", 256, 256, {112, 176, 198, 255}},
      {"towards the lower right", 384, 384, {36, 76, 90, 255}},
      {"left rim", 0, 256, {49, 105, 125, 255}},
      {"right rim", 511, 256, {49, 105, 125, 255}},
      {"top rim", 256, 0, {49, 105, 125, 255}},
      {"bottom rim", 256, 511, {49, 105, 125, 255}},
      {"top-left corner", 0, 0, {0, 0, 0, 0}},
      {"bottom-right corner", 511, 511, {0, 0, 0, 0}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const Rgba actual = texel(picture.rgba, 512, place.x, place.y);
    // Each channel may be off by 4, so the table pins the shading without asking for exact bytes.
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(actual[channel], place.expected[channel], 4) << "channel " << channel;
  }
  // Opaque exactly inside the circle, (0, 0, 0, 0) outside it.
  for (uint32_t y = 0; y < 512; ++y) {
    for (uint32_t x = 0; x < 512; ++x) {
      // Distances are measured from pixel centres to (256, 256), which lies between pixels 255 and
      // 256. The rim pixel (0, 256) gives 255.5² + 0.5² = 65,280.5, within 256² = 65,536, so it is
      // opaque; the corner (0, 0) gives 130,560.5 and is transparent.
      const double dx = x + 0.5 - 256.0;
      const double dy = y + 0.5 - 256.0;
      const Rgba pixel = texel(picture.rgba, 512, x, y);
      if (dx * dx + dy * dy <= 256.0 * 256.0) {
        // ASSERT ends the test at the first wrong pixel instead of reporting up to 262,144 of
        // them.
        ASSERT_EQ(pixel[3], 255) << x << ", " << y;
        ASSERT_TRUE(pixel[0] < pixel[1] && pixel[1] < pixel[2]) << "teal at " << x << ", " << y;
      } else {
        ASSERT_EQ(pixel, (Rgba{0, 0, 0, 0})) << x << ", " << y;
      }
    }
  }
}

TEST(Matcap, BrokenPicturesStop) {
  const std::vector<uint8_t> not_a_png = {'P', 'N', 'G', 0, 1, 2, 3};
  MV_EXPECT_STOP(decode_matcap(not_a_png), "Baked matcap texture decoding must succeed");
  MV_EXPECT_STOP(decode_matcap({}), "Baked matcap texture decoding must succeed");
  const std::vector<uint8_t> rgba = tiny_png(4);
  // The four-channel picture decodes to 2 × 2 × 4 = 16 bytes. That shows `tiny_png` makes readable
  // files, so the stops below come from the channel count alone.
  EXPECT_EQ(decode_matcap(rgba).rgba.size(), 16u);
  for (int channels : {1, 2, 3}) {
    SCOPED_TRACE(channels);
    MV_EXPECT_STOP(decode_matcap(tiny_png(channels)), "Baked matcap texture must be RGBA");
  }
}

}  // namespace
}  // namespace morvex::renderer
