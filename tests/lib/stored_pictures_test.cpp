/*
 * Checks the stored pictures from two sides: some tests decode them through decode_image and look
 * at size, transparency and brightness, others read header bytes at fixed offsets to pin the file
 * format itself. The DecodeImage tests then try the decoder on a tiny hand-made bitmap, where the
 * result is known byte by byte, and on damaged input, which must stop with a message.
 */
#include "lib/stored_pictures.h"

#include "lib/decode_image.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex {
namespace {

// Little-endian, as BMP stores its numbers: 54, 48, 0, 0 reads as 54 + 48 × 256 = 12342. The casts
// come before the shifts so that a top byte of 128 or more does not reach the sign bit of an int.
// The caller must make sure that offset + 3 lies inside the span.
uint32_t read_u32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
         uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

struct PictureCase {
  const char* name;
  std::span<const uint8_t> (*bytes)();
  uint32_t width;
  uint32_t height;
  bool has_transparency;  // some pixels with alpha below 255
};

TEST(StoredPictures, EachDecodesToItsSizeWithFullRgbaPixels) {
  const PictureCase cases[] = {
      {"icon", stored_icon_bmp, 64, 64, false},
      {"about illustration", stored_about_illustration_png, 1931, 1080, false},
      {"about logo funky", stored_about_logo_funky_png, 1920, 219, true},
      {"about logo dark", stored_about_logo_dark_png, 1920, 219, true},
      {"logo", stored_logo_png, 300, 59, true},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedImage image = decode_image(c.bytes());
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    ASSERT_EQ(image.rgba.size(), size_t{c.width} * c.height * 4);
    // A fully transparent picture would satisfy has_transparency too, so at least one solid pixel
    // is demanded as well.
    bool transparent = false;
    bool opaque = false;
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
      transparent = transparent || image.rgba[i] < 255;
      opaque = opaque || image.rgba[i] == 255;
    }
    EXPECT_EQ(transparent, c.has_transparency);
    EXPECT_TRUE(opaque) << "a picture without any artwork";
  }
}

TEST(StoredPictures, IconIsAnUncompressed24BitBottomUpBmp) {
  const std::span<const uint8_t> bmp = stored_icon_bmp();
  // The headers take 54 bytes and the pixels 64 × 64 × 3 = 12288. A row of 192 bytes is already a
  // multiple of 4 and needs no padding.
  ASSERT_EQ(bmp.size(), 12342u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(read_u32(bmp, 2), 12342u);    // file size
  EXPECT_EQ(read_u32(bmp, 18), 64u);      // width
  EXPECT_EQ(read_u32(bmp, 22), 64u);      // height, positive: rows bottom-up
  // A 16-bit field; read_u32 would mix in the compression field behind it.
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);  // bits per pixel
  EXPECT_EQ(read_u32(bmp, 30), 0u);       // BI_RGB
}

TEST(StoredPictures, PngsAreEightBitRgbaNotInterlaced) {
  using PictureBytes = std::span<const uint8_t> (*)();
  const PictureBytes pngs[] = {stored_about_illustration_png, stored_about_logo_funky_png,
                               stored_about_logo_dark_png, stored_logo_png};
  for (const auto png_bytes : pngs) {
    const std::span<const uint8_t> png = png_bytes();
    ASSERT_GT(png.size(), 33u);
    // Signature, then the IHDR chunk: width, height, bit depth, colour type, compression,
    // filter, interlace.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
    EXPECT_EQ(png[28], 0);  // not interlaced
  }
}

// The Funky strip is drawn dark for a light background, the Dark strip white for a dark one.
TEST(StoredPictures, LogoStripsSuitTheirThemes) {
  // Weights each pixel by its alpha so that clear areas do not count: an opaque white pixel beside
  // a clear black one gives 255, where a plain mean would give 127.5. A picture without any
  // visible pixel would divide 0 by 0.
  const auto mean_ink_brightness = [](const DecodedImage& image) {
    double sum = 0.0;
    double weight = 0.0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      const double alpha = image.rgba[i + 3] / 255.0;
      sum += alpha * (image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2]) / 3.0;
      weight += alpha;
    }
    return sum / weight;
  };
  EXPECT_LT(mean_ink_brightness(decode_image(stored_about_logo_funky_png())), 100.0);
  EXPECT_GT(mean_ink_brightness(decode_image(stored_about_logo_dark_png())), 200.0);
}

// A 2 × 2 picture, 24 bits, stored bottom-up:
//   top row:    red    green
//   bottom row: blue   white
TEST(DecodeImage, BmpRowsComeTopFirstWithOpaqueAlpha) {
  // The pixels start at 14 + 40 = 54 bytes, and two padded rows of 8 bring the file to 54 + 16 =
  // 70 bytes.
  std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0,  // file header
                              40,  0,   0,  0, 2, 0, 0, 0, 2,  0, 0,  0,        // size, w, h
                              1,   0,   24, 0, 0, 0, 0, 0, 16, 0, 0,  0,        // planes, bpp
                              0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0};
  // Rows of 6 bytes padded to 8, bottom row first, BGR.
  const uint8_t rows[] = {255, 0, 0,   255, 255, 255, 0, 0,   // blue, white
                          0,   0, 255, 0,   255, 0,   0, 0};  // red, green
  bmp.insert(bmp.end(), std::begin(rows), std::end(rows));
  const DecodedImage image = decode_image(bmp);
  ASSERT_EQ(image.width, 2u);
  ASSERT_EQ(image.height, 2u);
  const std::vector<uint8_t> expected = {255, 0, 0,   255, 0,   255, 0,   255,
                                         0,   0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(image.rgba, expected);
}

TEST(DecodeImage, DamagedBytesStop) {
  const std::vector<uint8_t> not_a_picture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  MV_EXPECT_STOP(decode_image(not_a_picture), "Failed to decode image.");
  const std::span<const uint8_t> png = stored_logo_png();
  // The cut keeps the whole 33-byte signature and header chunk, so this fails for missing pixel
  // data, not for an unknown format.
  MV_EXPECT_STOP(decode_image(png.first(40)), "Failed to decode image.");
  MV_EXPECT_STOP(decode_image({}), "Failed to decode image.");
}

}  // namespace
}  // namespace morvex
