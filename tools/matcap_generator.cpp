// Draws the built-in matcap picture: a 512 × 512 8-bit RGBA PNG of a lit teal sphere, opaque
// inside the circle and (0, 0, 0, 0) outside it. Run at build time; the PNG is embedded into
// the renderer.
//   matcap_generator <output.png>
//
// Each pixel inside the circle is a point of the front half of a unit sphere seen head-on:
// x to the right, y up, z towards the viewer. Its colour comes from the diffuse term n·L of
// a light from the upper left front, L = normalize(-1, 1, 2), through a colour ramp whose
// stops put the look's colours at their places:
//   quarter of the way in from the top-left corner (n·L ≈ 0.985): 119, 180, 201
//   centre (n·L ≈ 0.816): 112, 176, 198
//   quarter of the way in from the bottom-right corner (n·L ≈ 0.169): 36, 76, 90
// The last eighth of the radius fades into the rim tone 49, 105, 125.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int size = 512;
constexpr double radius = size / 2.0;

struct Stop {
  double d;                   // n·L
  std::array<double, 3> rgb;  // 0..255
};

// Ascending in d; covers [-1, 1].
constexpr Stop ramp[] = {
    {-1.0, {14.0, 34.0, 42.0}},     {0.169, {36.0, 76.0, 90.0}},  {0.816, {112.0, 176.0, 198.0}},
    {0.985, {119.0, 180.0, 201.0}}, {1.0, {120.0, 181.0, 202.0}},
};
constexpr int stop_count = static_cast<int>(std::size(ramp));
constexpr std::array<double, 3> rim = {49.0, 105.0, 125.0};

// Monotone cubic interpolation through the stops (Fritsch and Carlson, "Monotone Piecewise
// Cubic Interpolation", 1980), so the shading has no bands where the slope changes.
double ramp_channel(double d, int channel) {
  d = std::clamp(d, ramp[0].d, ramp[stop_count - 1].d);
  double slopes[stop_count - 1];
  for (int i = 0; i + 1 < stop_count; ++i) {
    slopes[i] = (ramp[i + 1].rgb[channel] - ramp[i].rgb[channel]) / (ramp[i + 1].d - ramp[i].d);
  }
  double tangents[stop_count];
  tangents[0] = slopes[0];
  tangents[stop_count - 1] = slopes[stop_count - 2];
  for (int i = 1; i + 1 < stop_count; ++i) {
    tangents[i] = slopes[i - 1] * slopes[i] <= 0.0 ? 0.0 : (slopes[i - 1] + slopes[i]) / 2.0;
  }
  for (int i = 0; i + 1 < stop_count; ++i) {
    if (slopes[i] == 0.0) {
      tangents[i] = tangents[i + 1] = 0.0;
      continue;
    }
    const double a = tangents[i] / slopes[i];
    const double b = tangents[i + 1] / slopes[i];
    const double h = a * a + b * b;
    if (h > 9.0) {
      const double t = 3.0 / std::sqrt(h);
      tangents[i] = t * a * slopes[i];
      tangents[i + 1] = t * b * slopes[i];
    }
  }
  int i = 0;
  while (i + 2 < stop_count && d > ramp[i + 1].d)
    ++i;
  const double h = ramp[i + 1].d - ramp[i].d;
  const double t = (d - ramp[i].d) / h;
  const double t2 = t * t;
  const double t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * ramp[i].rgb[channel] + (t3 - 2 * t2 + t) * h * tangents[i] +
         (-2 * t3 + 3 * t2) * ramp[i + 1].rgb[channel] + (t3 - t2) * h * tangents[i + 1];
}

double smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: matcap_generator <output.png>\n");
    return 2;
  }
  const double light_length = std::sqrt(1.0 + 1.0 + 4.0);
  const double lx = -1.0 / light_length;
  const double ly = 1.0 / light_length;
  const double lz = 2.0 / light_length;

  std::vector<uint8_t> pixels(size_t{size} * size * 4, 0);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      // Pixel centres; the first row is the top one.
      const double x = (column + 0.5 - radius) / radius;
      const double y = (radius - (row + 0.5)) / radius;
      const double r2 = x * x + y * y;
      if (r2 > 1.0)
        continue;  // outside the circle: (0, 0, 0, 0)
      const double z = std::sqrt(1.0 - r2);
      const double d = x * lx + y * ly + z * lz;
      const double rim_weight = smoothstep(0.875, 1.0, std::sqrt(r2));
      uint8_t* pixel = &pixels[(size_t{static_cast<size_t>(row)} * size + column) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        const double shaded = ramp_channel(d, channel);
        const double value = shaded + (rim[channel] - shaded) * rim_weight;
        pixel[channel] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
      }
      pixel[3] = 255;
    }
  }
  if (stbi_write_png(argv[1], size, size, 4, pixels.data(), size * 4) == 0) {
    std::fprintf(stderr, "matcap_generator: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
