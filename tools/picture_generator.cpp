// Draws the application's stored pictures at build time; CMake embeds the files it writes.
//   picture_generator <output folder>
// writes into the folder:
//   icon.bmp                 64 × 64, 24-bit uncompressed BMP, rows bottom-up (window icon)
//   icon.ico                 the same picture as a Windows icon file (the .exe's icon resource)
//   about_illustration.png   1931 × 1080 RGBA (the "About" window's illustration)
//   about_logo_funky.png     1920 × 219 RGBA, dark artwork (logo strip for the Funky theme)
//   about_logo_dark.png      1920 × 219 RGBA, white artwork (logo strip for the Dark theme)
//   logo.png                 300 × 59 RGBA (the "Logo" window)
//
// Everything is drawn from geometry: the word MORVEX from round-capped strokes and arcs, the
// mark as an isometric cube whose top face is filled, and the illustration as a cluster of
// blobs (smooth union of discs) shaded like a rounded relief lit from the upper left. Edges are
// anti-aliased from the exact distance to each shape, so no supersampling is needed.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

struct Vec2 {
  double x = 0.0;
  double y = 0.0;
};
Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
Vec2 operator*(Vec2 a, double s) {
  return {a.x * s, a.y * s};
}
double dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
double length(Vec2 a) {
  return std::sqrt(dot(a, a));
}

struct Rgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The theme colours (8-bit components).
constexpr Rgb orange{208, 93, 32};
constexpr Rgb light_orange{242, 128, 55};
constexpr Rgb peach{242, 172, 121};
constexpr Rgb paper{234, 231, 225};
constexpr Rgb ink{34, 34, 38};
constexpr Rgb white{255, 255, 255};
constexpr Rgb teal{112, 176, 198};

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}
double smoothstep(double edge0, double edge1, double x) {
  const double t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}

// --- Images ---

// Straight (not premultiplied) RGBA, components 0..1, rows top first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::array<double, 4>> pixels;

  Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), {0, 0, 0, 0}) {}
  std::array<double, 4>& at(int x, int y) { return pixels[size_t(y) * size_t(width) + x]; }

  // Source-over blend of `color` with coverage `alpha`.
  void blend(int x, int y, Rgb color, double alpha) {
    if (alpha <= 0.0)
      return;
    std::array<double, 4>& p = at(x, y);
    const double out_a = alpha + p[3] * (1.0 - alpha);
    if (out_a <= 0.0)
      return;
    const double src[3] = {color.r / 255.0, color.g / 255.0, color.b / 255.0};
    for (int c = 0; c < 3; ++c)
      p[c] = (src[c] * alpha + p[c] * p[3] * (1.0 - alpha)) / out_a;
    p[3] = out_a;
  }

  std::vector<uint8_t> rgba8() const {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int c = 0; c < 4; ++c)
        bytes[i * 4 + c] = static_cast<uint8_t>(std::lround(clamp01(pixels[i][c]) * 255.0));
    return bytes;
  }
};

bool write_png(const std::string& path, const Image& image) {
  const std::vector<uint8_t> bytes = image.rgba8();
  return stbi_write_png(path.c_str(), image.width, image.height, 4, bytes.data(),
                        image.width * 4) != 0;
}

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v & 0xff));
  out.push_back(uint8_t((v >> 8) & 0xff));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

// A BITMAPFILEHEADER, a BITMAPINFOHEADER (BI_RGB, 24 bits) and the rows bottom-up in BGR,
// each row padded to a multiple of 4 bytes. Alpha is dropped: the picture must be opaque.
bool write_bmp(const std::string& path, const Image& image) {
  const uint32_t row_size = (uint32_t(image.width) * 3 + 3) & ~3u;
  const uint32_t data_size = row_size * uint32_t(image.height);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  put_u32(out, 14 + 40 + data_size);  // file size
  put_u32(out, 0);                    // reserved
  put_u32(out, 14 + 40);              // pixel data offset
  put_u32(out, 40);                   // info header size
  put_u32(out, uint32_t(image.width));
  put_u32(out, uint32_t(image.height));  // positive: bottom-up
  put_u16(out, 1);                       // planes
  put_u16(out, 24);                      // bits per pixel
  put_u32(out, 0);                       // BI_RGB
  put_u32(out, data_size);
  put_u32(out, 2835);  // 72 dpi
  put_u32(out, 2835);
  put_u32(out, 0);  // palette colours
  put_u32(out, 0);  // important colours
  const std::vector<uint8_t> rgba = image.rgba8();
  for (int y = image.height - 1; y >= 0; --y) {
    const size_t row_start = out.size();
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * size_t(image.width) + x) * 4];
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    while (out.size() - row_start < row_size)
      out.push_back(0);
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(file);
}

// An icon file with one 32-bit image: ICONDIR, one ICONDIRENTRY, then the image as a DIB
// (BITMAPINFOHEADER of twice the height, BGRA rows bottom-up, an all-clear AND mask).
bool write_ico(const std::string& path, const Image& image) {
  const uint32_t width = uint32_t(image.width), height = uint32_t(image.height);
  const uint32_t mask_row_size = ((width + 31) / 32) * 4;
  const uint32_t image_size = 40 + width * height * 4 + mask_row_size * height;
  std::vector<uint8_t> out;
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // icon
  put_u16(out, 1);  // one image
  out.push_back(uint8_t(width));
  out.push_back(uint8_t(height));
  out.push_back(0);  // no palette
  out.push_back(0);  // reserved
  put_u16(out, 1);   // planes
  put_u16(out, 32);  // bits per pixel
  put_u32(out, image_size);
  put_u32(out, 6 + 16);  // image offset
  put_u32(out, 40);
  put_u32(out, width);
  put_u32(out, height * 2);  // colour rows, then mask rows
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);  // BI_RGB
  put_u32(out, width * height * 4);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  const std::vector<uint8_t> rgba = image.rgba8();
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * size_t(image.width) + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], 255});
    }
  }
  out.resize(out.size() + size_t(mask_row_size) * height, 0);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(file);
}

// --- Strokes and shapes ---

// A stroke of half width `half_width` along a segment or a circular arc (angles in radians,
// counter-clockwise from `start` to `end`, in a y-down pixel frame the angle runs clockwise
// on screen, which does not matter for distances).
struct Stroke {
  bool is_arc = false;
  Vec2 a, b;            // segment
  Vec2 center;          // arc
  double radius = 0.0;  // arc
  double start = 0.0;
  double end = 0.0;
};

double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab = b - a;
  const double len2 = dot(ab, ab);
  const double t = len2 > 0.0 ? clamp01(dot(p - a, ab) / len2) : 0.0;
  return length(p - (a + ab * t));
}

double distance_to_stroke(Vec2 p, const Stroke& s) {
  if (!s.is_arc)
    return distance_to_segment(p, s.a, s.b);
  const Vec2 d = p - s.center;
  double angle = std::atan2(d.y, d.x);
  // Bring the angle into [start, start + 2π).
  while (angle < s.start)
    angle += 2.0 * pi;
  while (angle >= s.start + 2.0 * pi)
    angle -= 2.0 * pi;
  if (angle <= s.end)
    return std::abs(length(d) - s.radius);
  const Vec2 p0 = s.center + Vec2{std::cos(s.start), std::sin(s.start)} * s.radius;
  const Vec2 p1 = s.center + Vec2{std::cos(s.end), std::sin(s.end)} * s.radius;
  return std::min(length(p - p0), length(p - p1));
}

// Draws `strokes` (pixel coordinates) with half width `half_width` in `color`.
void draw_strokes(Image& image, const std::vector<Stroke>& strokes, double half_width, Rgb color) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Vec2 p{x + 0.5, y + 0.5};
      double d = 1e30;
      for (const Stroke& s : strokes)
        d = std::min(d, distance_to_stroke(p, s));
      image.blend(x, y, color, clamp01(half_width - d + 0.5));
    }
  }
}

// Fills the convex polygon `points` (either winding) in `color`.
void fill_convex(Image& image, const std::vector<Vec2>& points, Rgb color) {
  double area = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec2 a = points[i];
    const Vec2 b = points[(i + 1) % points.size()];
    area += a.x * b.y - b.x * a.y;
  }
  const double sign = area > 0.0 ? 1.0 : -1.0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Vec2 p{x + 0.5, y + 0.5};
      // Signed distance to the polygon, exact inside, a lower bound outside: good enough for
      // one pixel of anti-aliasing.
      double sd = -1e30;
      for (size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i];
        const Vec2 b = points[(i + 1) % points.size()];
        const Vec2 edge = b - a;
        const Vec2 outward = Vec2{edge.y, -edge.x} * (sign / length(edge));
        sd = std::max(sd, dot(p - a, outward));
      }
      image.blend(x, y, color, clamp01(0.5 - sd));
    }
  }
}

// --- The word and the mark ---

// Letter outlines in a cell of width `w` and height 1, y down from the cap line. Centre lines
// stay half a stroke inside the cell, so the ink spans it exactly.
struct Glyph {
  double width;
  std::vector<Stroke> strokes;
};

constexpr double stroke_em = 0.17;  // stroke width in cap heights

Stroke seg(double x0, double y0, double x1, double y1) {
  Stroke s;
  s.a = {x0, y0};
  s.b = {x1, y1};
  return s;
}
Stroke arc(double cx, double cy, double r, double start, double end) {
  Stroke s;
  s.is_arc = true;
  s.center = {cx, cy};
  s.radius = r;
  s.start = start;
  s.end = end;
  return s;
}

std::vector<Glyph> word_glyphs() {
  const double h = stroke_em / 2.0;  // inset of the centre lines
  const double top = h;
  const double bottom = 1.0 - h;
  const double mid = 0.5;
  std::vector<Glyph> glyphs;
  // M
  {
    const double w = 0.95;
    glyphs.push_back({w,
                      {seg(h, bottom, h, top), seg(h, top, w / 2, 0.62),
                       seg(w / 2, 0.62, w - h, top), seg(w - h, top, w - h, bottom)}});
  }
  // O: a full circle.
  {
    const double w = 1.0;
    glyphs.push_back({w, {arc(0.5, 0.5, 0.5 - h, -pi, pi)}});
  }
  // R: stem, bowl (two straight runs and a half circle) and leg.
  {
    const double w = 0.74;
    const double r = (mid - top) / 2.0;
    const double bowl_x = w - h - r;
    glyphs.push_back({w,
                      {seg(h, bottom, h, top), seg(h, top, bowl_x, top),
                       arc(bowl_x, top + r, r, -pi / 2, pi / 2), seg(bowl_x, mid, h, mid),
                       seg(bowl_x - 0.06, mid, w - h, bottom)}});
  }
  // V
  {
    const double w = 0.86;
    glyphs.push_back({w, {seg(h, top, w / 2, bottom), seg(w / 2, bottom, w - h, top)}});
  }
  // E
  {
    const double w = 0.66;
    glyphs.push_back({w,
                      {seg(h, top, h, bottom), seg(h, top, w - h, top),
                       seg(h, mid, w - h - 0.06, mid), seg(h, bottom, w - h, bottom)}});
  }
  // X
  {
    const double w = 0.82;
    glyphs.push_back({w, {seg(h, top, w - h, bottom), seg(h, bottom, w - h, top)}});
  }
  return glyphs;
}

// Width of the word in cap heights, with `gap` cap heights between letters.
double word_width_em(double gap) {
  double width = 0.0;
  const std::vector<Glyph> glyphs = word_glyphs();
  for (const Glyph& g : glyphs)
    width += g.width;
  return width + gap * double(glyphs.size() - 1);
}

// Draws MORVEX with its cap line at `top_left`, cap height `cap` pixels and `gap` cap heights
// between letters.
void draw_word(Image& image, Vec2 top_left, double cap, double gap, Rgb color) {
  std::vector<Stroke> strokes;
  double x = 0.0;
  for (const Glyph& g : word_glyphs()) {
    for (Stroke s : g.strokes) {
      s.a = top_left + Vec2{x + s.a.x, s.a.y} * cap;
      s.b = top_left + Vec2{x + s.b.x, s.b.y} * cap;
      s.center = top_left + Vec2{x + s.center.x, s.center.y} * cap;
      s.radius *= cap;
      strokes.push_back(s);
    }
    x += g.width + gap;
  }
  draw_strokes(image, strokes, stroke_em * cap / 2.0, color);
}

// The mark: an isometric cube of height `size` pixels (pointy top) centred at `center`, its top
// face filled with `face`, its edges drawn in `edge`.
void draw_mark(Image& image, Vec2 center, double size, Rgb edge, Rgb face) {
  const double r = size / 2.0;
  Vec2 corners[6];
  for (int i = 0; i < 6; ++i) {
    // Angles 90°, 30°, -30°, ... measured y-up; the image is y-down.
    const double a = pi / 2.0 - i * pi / 3.0;
    corners[i] = center + Vec2{std::cos(a), -std::sin(a)} * r;
  }
  fill_convex(image, {corners[0], corners[1], center, corners[5]}, face);
  const double half_width = std::max(0.9, size * 0.045);
  std::vector<Stroke> strokes;
  // Keep the strokes inside the silhouette by pulling the outline in by half a stroke.
  for (int i = 0; i < 6; ++i) {
    const Vec2 a = center + (corners[i] - center) * ((r - half_width) / r);
    const Vec2 b = center + (corners[(i + 1) % 6] - center) * ((r - half_width) / r);
    strokes.push_back(seg(a.x, a.y, b.x, b.y));
  }
  for (int i : {1, 3, 5}) {
    const Vec2 c = center + (corners[i] - center) * ((r - half_width) / r);
    strokes.push_back(seg(center.x, center.y, c.x, c.y));
  }
  draw_strokes(image, strokes, half_width, edge);
}

// Mark and word on one line, centred, with `margin` pixels above and below; `cap_ratio` is
// the word's cap height over the mark's height, `letter_gap` the space between letters in cap
// heights.
void draw_lockup(Image& image, double margin, double cap_ratio, double letter_gap, Rgb ink_color,
                 Rgb face_color) {
  const double mark_size = image.height - 2.0 * margin;
  const double gap = mark_size * 0.4;
  // The mark is a hexagon of height mark_size and width mark_size × cos 30°.
  const double mark_w = mark_size * std::cos(pi / 6.0);
  const double available_w = image.width - 2.0 * margin - mark_w - gap;
  const double cap = std::min(mark_size * cap_ratio, available_w / word_width_em(letter_gap));
  const double total_w = mark_w + gap + word_width_em(letter_gap) * cap;
  const double left = (image.width - total_w) / 2.0;
  draw_mark(image, {left + mark_w / 2.0, image.height / 2.0}, mark_size, ink_color, face_color);
  draw_word(image, {left + mark_w + gap, (image.height - cap) / 2.0}, cap, letter_gap, ink_color);
}

// --- The illustration ---

// One metaball: a disc of `radius` pixels when alone.
struct Blob {
  Vec2 center;
  double radius;
};

// Metaballs with Wyvill's kernel (1 − d²/R²)² of reach R = 1.6 × radius: the cluster is where
// the summed field exceeds `field_threshold`, which puts a lone blob's rim at its radius.
constexpr double kernel_reach = 1.6;
const double field_threshold = std::pow(1.0 - 1.0 / (kernel_reach * kernel_reach), 2.0);

struct Field {
  double value = 0.0;
  Vec2 gradient;
};

Field cluster_field(const std::vector<Blob>& blobs, Vec2 p) {
  Field f;
  for (const Blob& b : blobs) {
    const double reach = b.radius * kernel_reach;
    const Vec2 d = p - b.center;
    const double q = dot(d, d) / (reach * reach);
    if (q >= 1.0)
      continue;
    f.value += (1.0 - q) * (1.0 - q);
    f.gradient = f.gradient + d * (-4.0 * (1.0 - q) / (reach * reach));
  }
  return f;
}

struct Cluster {
  std::vector<Blob> blobs;
  double height;  // relief height scale, pixels
  Rgb dark, base, light;
};

void draw_illustration(Image& image) {
  const int w = image.width;
  const int h = image.height;
  // Background: paper at the top to white at the bottom, with a dot grid.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double t = double(y) / (h - 1);
      Rgb bg = mix(paper, white, smoothstep(0.0, 1.0, t));
      const double gx = std::fmod(x + 0.5, 48.0) - 24.0;
      const double gy = std::fmod(y + 0.5, 48.0) - 24.0;
      const double dot_cover = clamp01(2.2 - std::sqrt(gx * gx + gy * gy));
      bg = mix(bg, Rgb{200, 196, 188}, dot_cover * 0.6);
      image.at(x, y) = {bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, 1.0};
    }
  }

  const std::vector<Cluster> clusters = {
      {{{{560, 520}, 250},
        {{820, 400}, 170},
        {{760, 690}, 150},
        {{380, 330}, 110},
        {{980, 600}, 90}},
       260.0,
       {120, 44, 12},
       orange,
       peach},
      {{{{1330, 470}, 190}, {{1530, 330}, 110}, {{1500, 640}, 130}, {{1180, 700}, 70}},
       200.0,
       {36, 76, 90},
       teal,
       {205, 232, 240}},
      {{{{1700, 820}, 95}, {{1810, 720}, 60}, {{1590, 900}, 50}},
       110.0,
       {150, 70, 20},
       light_orange,
       {255, 214, 180}},
      {{{{250, 840}, 70}, {{150, 760}, 42}, {{330, 930}, 38}}, 80.0, {120, 112, 100}, paper, white},
  };

  // Light from the upper left front; Blinn-Phong highlight.
  const double lx = -0.5, ly = -0.6, lz = 0.62;
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double hx = lx / ll, hy = ly / ll, hz = lz / ll + 1.0;
  const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  const Vec2 shadow_offset{46.0, 58.0};

  for (const Cluster& c : clusters) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Vec2 p{x + 0.5, y + 0.5};
        // Soft shadow on the paper, down and to the right.
        const double field = cluster_field(c.blobs, p - shadow_offset).value;
        const double shadow = smoothstep(0.0, field_threshold * 1.6, field) * 0.22;
        image.blend(x, y, Rgb{60, 50, 40}, shadow);
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Vec2 p{x + 0.5, y + 0.5};
        const Field f = cluster_field(c.blobs, p);
        if (f.value <= 0.0)
          continue;
        const double g = std::max(length(f.gradient), 1e-9);
        const double d = (field_threshold - f.value) / g;
        const double coverage = clamp01(0.5 - d);
        if (coverage <= 0.0)
          continue;
        // The relief's height is height × sqrt(field − threshold): round like a sphere at the
        // rim, smooth where blobs meet. Its gradient gives the normal.
        const double excess = std::max(f.value - field_threshold, 1e-6);
        const double dz = c.height / (2.0 * std::sqrt(excess));
        double nx = -f.gradient.x * dz, ny = -f.gradient.y * dz, nz = 1.0;
        // The relief stands vertical at the rim; cap the slope there so the edge stays smooth.
        const double slope = std::sqrt(nx * nx + ny * ny);
        if (slope > 8.0) {
          nx *= 8.0 / slope;
          ny *= 8.0 / slope;
        }
        const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= nl, ny /= nl, nz /= nl;
        const double diffuse = clamp01((nx * lx + ny * ly + nz * lz) / ll);
        const double specular = std::pow(clamp01((nx * hx + ny * hy + nz * hz) / hl), 60.0);
        const double lit = 0.25 + 0.8 * diffuse;
        Rgb color = lit < 0.55 ? mix(c.dark, c.base, lit / 0.55)
                               : mix(c.base, c.light, (lit - 0.55) / 0.45);
        color = mix(color, white, specular * 0.8);
        // A thin darker rim, like an outline in the viewport's shaded-with-edges mode.
        const double rim = 1.0 - smoothstep(-3.5, -1.5, d);
        color = mix(color, c.dark, rim * 0.7);
        image.blend(x, y, color, coverage);
      }
    }
  }

  // Level lines of the first cluster's field around it: a hint of iterations around the form.
  const Cluster& first = clusters[0];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Vec2 p{x + 0.5, y + 0.5};
      const Field f = cluster_field(first.blobs, p);
      if (f.value <= 0.0 || f.value >= field_threshold)
        continue;
      const double g = std::max(length(f.gradient), 1e-9);
      double line = 0.0;
      for (const double level : {0.8, 0.6, 0.4, 0.2}) {
        const double distance = std::abs(f.value - level * field_threshold) / g;
        line = std::max(line, level * clamp01(1.2 - distance));
      }
      image.blend(x, y, orange, line * 0.5);
    }
  }
}

// --- The icon ---

void draw_icon(Image& image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.at(x, y) = {orange.r / 255.0, orange.g / 255.0, orange.b / 255.0, 1.0};
  draw_mark(image, {image.width / 2.0, image.height / 2.0}, image.height * 0.8, white, peach);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_generator <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;

  Image icon(64, 64);
  draw_icon(icon);
  ok = write_bmp(folder + "/icon.bmp", icon) && ok;
  ok = write_ico(folder + "/icon.ico", icon) && ok;

  Image illustration(1931, 1080);
  draw_illustration(illustration);
  ok = write_png(folder + "/about_illustration.png", illustration) && ok;

  Image strip_funky(1920, 219);
  draw_lockup(strip_funky, 24.0, 0.62, 0.95, ink, orange);
  ok = write_png(folder + "/about_logo_funky.png", strip_funky) && ok;

  Image strip_dark(1920, 219);
  draw_lockup(strip_dark, 24.0, 0.62, 0.95, white, light_orange);
  ok = write_png(folder + "/about_logo_dark.png", strip_dark) && ok;

  Image logo(300, 59);
  draw_lockup(logo, 6.0, 0.62, 0.26, orange, peach);
  ok = write_png(folder + "/logo.png", logo) && ok;

  if (!ok) {
    std::fprintf(stderr, "picture_generator: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
