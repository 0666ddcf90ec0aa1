#include "mesh/opensimplex_noise.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// OpenSimplex noise (K. Spencer, 2014): gradient noise on the A4* lattice, reached by
// "stretching" the hypercubic lattice along the main diagonal. Every lattice vertex within
// squared distance 2 of the point contributes attn^4 * dot(gradient, offset) with
// attn = 2 - |offset|^2, so each contribution and its derivatives fall to zero at the edge
// of its kernel and the sum is continuous.
//
// Instead of walking the simplex case analysis, the evaluation tests a fixed list of the 72
// vertex offsets (relative to the stretched cell's base corner) that can lie within reach
// of some point of the cell; the kernel test then keeps exactly the contributing ones.

namespace morvex::mesh {

namespace {

// (1 / sqrt(4 + 1) - 1) / 4 and (sqrt(4 + 1) - 1) / 4: map between the hypercubic lattice
// and the simplex lattice. With these, the squared length of a stretched offset d is
// sum(d_i^2) + (sum d_i)^2.
constexpr double stretch = -0.138196601125010515;
constexpr double squish = 0.309016994374947424;

// Divides the raw sum into [-1, 1]. |sum| <= sqrt(12) * sum(attn^4 * |offset|) (|gradient| is
// sqrt(12)), and that bound peaks at 32.13 over a cell; sampled extremes of the sum itself
// reach about 29.7, so values span roughly [-0.9, 0.9].
constexpr double normalization = 32.2;

constexpr uint64_t seed = 0;

struct Offset {
  int8_t x, y, z, w;
};

// Distance of v from [lo, hi].
constexpr int interval_distance(int v, int lo, int hi) {
  return v < lo ? lo - v : (v > hi ? v - hi : 0);
}

struct Candidates {
  std::array<Offset, 72> offsets{};
  int count = 0;
};

// Offsets o in {-1, 0, 1, 2}^4 that some point f of [0, 1)^4 can reach: a lower bound of
// |f - o|^2 over the cell is sum(dist(o_i, [0, 1])^2) + dist(sum o, [0, 4])^2.
constexpr Candidates make_candidates() {
  Candidates c;
  for (int x = -1; x <= 2; ++x)
    for (int y = -1; y <= 2; ++y)
      for (int z = -1; z <= 2; ++z)
        for (int w = -1; w <= 2; ++w) {
          const int sum_distance = interval_distance(x + y + z + w, 0, 4);
          const int bound = interval_distance(x, 0, 1) * interval_distance(x, 0, 1) +
                            interval_distance(y, 0, 1) * interval_distance(y, 0, 1) +
                            interval_distance(z, 0, 1) * interval_distance(z, 0, 1) +
                            interval_distance(w, 0, 1) * interval_distance(w, 0, 1) +
                            sum_distance * sum_distance;
          if (bound < 2) {
            c.offsets[c.count++] = Offset{static_cast<int8_t>(x), static_cast<int8_t>(y),
                                          static_cast<int8_t>(z), static_cast<int8_t>(w)};
          }
        }
  return c;
}

constexpr Candidates candidates = make_candidates();
static_assert(candidates.count == 72);

// The candidates grouped by the sum k of their offset's components (-1 to 5). For a point
// whose coordinates in the cell sum to S, (sum of d)^2 = (S - k)^2 must stay below 2, so only
// the groups with |S - k| < sqrt(2) can reach the point: about a third of the candidates.
struct Groups {
  std::array<Offset, 72> offsets{};
  std::array<int, 8> begin{};  // group of k at [begin[k + 1], begin[k + 2])
};

constexpr Groups make_groups() {
  Groups groups;
  int n = 0;
  for (int k = -1; k <= 5; ++k) {
    groups.begin[k + 1] = n;
    for (int i = 0; i < candidates.count; ++i) {
      const Offset& o = candidates.offsets[i];
      if (o.x + o.y + o.z + o.w == k)
        groups.offsets[n++] = o;
    }
  }
  groups.begin[7] = n;
  return groups;
}

constexpr Groups groups = make_groups();
static_assert(groups.begin[7] == 72);

// 64 gradients: every permutation of (+-3, +-1, +-1, +-1), the 3 in each of the four places.
struct Gradients {
  std::array<std::array<int8_t, 4>, 64> g{};
};

constexpr Gradients make_gradients() {
  Gradients gradients;
  int n = 0;
  for (int big = 0; big < 4; ++big)
    for (int signs = 0; signs < 16; ++signs) {
      for (int axis = 0; axis < 4; ++axis) {
        const int magnitude = axis == big ? 3 : 1;
        gradients.g[n][axis] = static_cast<int8_t>((signs >> axis) & 1 ? -magnitude : magnitude);
      }
      ++n;
    }
  return gradients;
}

constexpr Gradients gradients = make_gradients();

// A permutation of 0..255 shuffled by a 64-bit linear congruential generator (Knuth's MMIX
// constants) from the fixed seed.
struct Permutation {
  std::array<uint8_t, 256> p{};
};

constexpr uint64_t lcg(uint64_t s) {
  return s * 6364136223846793005ull + 1442695040888963407ull;
}

constexpr Permutation make_permutation() {
  std::array<uint8_t, 256> source{};
  for (int i = 0; i < 256; ++i)
    source[i] = static_cast<uint8_t>(i);
  uint64_t s = lcg(lcg(lcg(seed)));
  Permutation perm;
  for (int i = 255; i >= 0; --i) {
    s = lcg(s);
    const int r = static_cast<int>((s >> 33) % static_cast<uint64_t>(i + 1));
    perm.p[i] = source[r];
    source[r] = source[i];
  }
  return perm;
}

constexpr Permutation permutation = make_permutation();

int gradient_index(int64_t x, int64_t y, int64_t z, int64_t w) {
  const auto& p = permutation.p;
  int h = p[x & 0xFF];
  h = p[(h + (y & 0xFF)) & 0xFF];
  h = p[(h + (z & 0xFF)) & 0xFF];
  h = p[(h + (w & 0xFF)) & 0xFF];
  return h & 63;
}

// --- Candidate masks ---
//
// Per bin of the cell (16 per axis), the candidates that can reach some point of the bin: a
// lower bound of the squared stretched distance over the bin, sum(dist(o_i, bin_i)^2) +
// dist(sum o, [sum of the bin's lower corners, sum of its upper corners])^2, stays below 2
// (with a margin far above rounding). Bits in group order.

constexpr int bins_per_axis = 16;
constexpr int bin_count = bins_per_axis * bins_per_axis * bins_per_axis * bins_per_axis;

using CandidateMask = std::array<uint64_t, 2>;  // bit i: groups.offsets[i]

std::vector<CandidateMask> make_bin_masks() {
  constexpr double width = 1.0 / bins_per_axis;
  // Squared distance of an offset component from a bin, per bin and component -1 .. 2.
  double axis_distance[bins_per_axis][4];
  for (int b = 0; b < bins_per_axis; ++b) {
    const double lo = b * width, hi = (b + 1) * width;
    for (int o = -1; o <= 2; ++o) {
      const double d = o < lo ? lo - o : (o > hi ? o - hi : 0.0);
      axis_distance[b][o + 1] = d * d;
    }
  }
  // Built serially: it runs inside a static initialiser, which a parallel loop must not wait
  // on (a worker blocked on the initialiser would deadlock it). Some 10 to 20 ms, once.
  std::vector<CandidateMask> masks(bin_count);
  for (std::size_t bin = 0; bin < std::size_t(bin_count); ++bin) {
    const int b[4] = {int(bin % bins_per_axis), int(bin / bins_per_axis % bins_per_axis),
                      int(bin / (bins_per_axis * bins_per_axis) % bins_per_axis),
                      int(bin / (bins_per_axis * bins_per_axis * bins_per_axis))};
    const double sum_lo = (b[0] + b[1] + b[2] + b[3]) * width;
    const double sum_hi = sum_lo + 4 * width;
    CandidateMask mask{0, 0};
    for (int i = 0; i < candidates.count; ++i) {
      const Offset& o = groups.offsets[i];
      const int k = o.x + o.y + o.z + o.w;
      const double dk = k < sum_lo ? sum_lo - k : (k > sum_hi ? k - sum_hi : 0.0);
      const double bound = axis_distance[b[0]][o.x + 1] + axis_distance[b[1]][o.y + 1] +
                           axis_distance[b[2]][o.z + 1] + axis_distance[b[3]][o.w + 1] + dk * dk;
      if (bound < 2.0 + 1e-9)
        mask[i / 64] |= uint64_t(1) << (i % 64);
    }
    masks[bin] = mask;
  }
  return masks;
}

const std::vector<CandidateMask>& bin_masks() {
  static const std::vector<CandidateMask> masks = make_bin_masks();
  return masks;
}

inline int bin_of(double f) {
  // f lies in [0, 1]; 1 belongs to the last bin.
  return std::min(bins_per_axis - 1, int(f * bins_per_axis));
}

// floor(v) without a call into libm: exact, since every double of magnitude 2^52 or more is
// a whole number already (as are infinities; NaN stays NaN).
inline double floor_exact(double v) {
  if (!(std::fabs(v) < 4503599627370496.0) || v == 0.0)
    return v;
  const double t = double(int64_t(v));
  return t > v ? t - 1.0 : t;
}

// The candidates' offsets as doubles and as integers, in group order.
struct CandidateOffsets {
  std::array<double, 72> x{}, y{}, z{}, w{};
};

constexpr CandidateOffsets make_candidate_offsets() {
  CandidateOffsets c;
  for (int i = 0; i < 72; ++i) {
    c.x[i] = groups.offsets[i].x;
    c.y[i] = groups.offsets[i].y;
    c.z[i] = groups.offsets[i].z;
    c.w[i] = groups.offsets[i].w;
  }
  return c;
}

constexpr CandidateOffsets candidate_offsets = make_candidate_offsets();

// The gradients as doubles.
struct GradientTable {
  std::array<std::array<double, 4>, 64> g{};
};

constexpr GradientTable make_gradient_table() {
  GradientTable t;
  for (int i = 0; i < 64; ++i)
    for (int a = 0; a < 4; ++a)
      t.g[i][a] = gradients.g[i][a];
  return t;
}

constexpr GradientTable gradient_table = make_gradient_table();

}  // namespace

double opensimplex_noise4(double x, double y, double z, double w) {
  const double s = (x + y + z + w) * stretch;
  const double xs = x + s, ys = y + s, zs = z + s, ws = w + s;
  const double xb = floor_exact(xs), yb = floor_exact(ys), zb = floor_exact(zs),
               wb = floor_exact(ws);
  const double fx = xs - xb, fy = ys - yb, fz = zs - zb, fw = ws - wb;
  const double cell_sum = fx + fy + fz + fw;
  // Infinities and NaN: the definition's own handling.
  if (!(cell_sum >= 0.0 && cell_sum <= 4.0))
    return opensimplex_noise4_by_groups(x, y, z, w);
  const auto cell = [](double v) {
    return std::fabs(v) < 9.0e18 ? static_cast<int64_t>(v) : int64_t(0);
  };
  const int64_t cx = cell(xb), cy = cell(yb), cz = cell(zb), cw = cell(wb);

  // The candidates of the point's bin, in group order. A candidate in the kernel (attn > 0)
  // always lies in a group the definition visits and passes its quick bound (both have
  // margins far above rounding), so attn > 0 alone selects the same contributions.
  const int bin =
      bin_of(fx) +
      bins_per_axis * (bin_of(fy) + bins_per_axis * (bin_of(fz) + bins_per_axis * bin_of(fw)));
  const CandidateMask& mask = bin_masks()[bin];
  double value = 0.0;
  for (int word = 0; word < 2; ++word) {
    for (uint64_t bits = mask[word]; bits != 0; bits &= bits - 1) {
      const int i = 64 * word + std::countr_zero(bits);
      const double sx = fx - candidate_offsets.x[i], sy = fy - candidate_offsets.y[i];
      const double sz = fz - candidate_offsets.z[i], sw = fw - candidate_offsets.w[i];
      const double sum = sx + sy + sz + sw;
      const double attn = 2.0 - (sx * sx + sy * sy + sz * sz + sw * sw + sum * sum);
      const double q = sum * squish;
      const double dx = sx + q, dy = sy + q, dz = sz + q, dw = sw + q;
      const Offset& o = groups.offsets[i];
      const auto& g = gradient_table.g[gradient_index(cx + o.x, cy + o.y, cz + o.z, cw + o.w)];
      const double a2 = attn * attn;
      const double contribution = a2 * a2 * (g[0] * dx + g[1] * dy + g[2] * dz + g[3] * dw);
      // Outside the kernel the contribution becomes +0 without a branch (which the kernel
      // test mispredicts often). Adding +0 keeps the sum's bits: it starts at +0 and never
      // becomes -0, since x + -x is +0.
      const uint64_t inside = uint64_t(0) - uint64_t(attn > 0.0);
      value += std::bit_cast<double>(std::bit_cast<uint64_t>(contribution) & inside);
    }
  }
  return value / normalization;
}

double opensimplex_noise4_by_groups(double x, double y, double z, double w) {
  // Stretched coordinates, their cell and the position inside it.
  const double s = (x + y + z + w) * stretch;
  const double xs = x + s, ys = y + s, zs = z + s, ws = w + s;
  const double xb = std::floor(xs), yb = std::floor(ys), zb = std::floor(zs), wb = std::floor(ws);
  const double fx = xs - xb, fy = ys - yb, fz = zs - zb, fw = ws - wb;
  // Cells far outside the 64-bit range wrap; the noise is meaningless there anyway.
  const auto cell = [](double v) {
    return std::fabs(v) < 9.0e18 ? static_cast<int64_t>(v) : int64_t(0);
  };
  const int64_t cx = cell(xb), cy = cell(yb), cz = cell(zb), cw = cell(wb);

  // Squares of the per-axis offsets for the offset components -1 .. 2, and the cell sum.
  double squares[4][4];
  const double f[4] = {fx, fy, fz, fw};
  for (int axis = 0; axis < 4; ++axis) {
    for (int o = -1; o <= 2; ++o)
      squares[axis][o + 1] = (f[axis] - o) * (f[axis] - o);
  }
  const double cell_sum = fx + fy + fz + fw;
  const int k_first = std::max(-1, int(std::ceil(cell_sum - 1.4142135623730951)));
  const int k_last = std::min(5, int(std::floor(cell_sum + 1.4142135623730951)));

  double value = 0.0;
  for (int k = k_first; k <= k_last; ++k) {
    const double t = cell_sum - k;
    const double reach = 2.0 - t * t;
    for (int i = groups.begin[k + 1]; i < groups.begin[k + 2]; ++i) {
      const Offset& o = groups.offsets[i];
      // A quick bound with a margin far above rounding; the kernel itself is evaluated as
      // below for every candidate that passes it.
      if (reach - (squares[0][o.x + 1] + squares[1][o.y + 1] + squares[2][o.z + 1] +
                   squares[3][o.w + 1]) <=
          -1e-9) {
        continue;
      }
      const double sx = fx - o.x, sy = fy - o.y, sz = fz - o.z, sw = fw - o.w;
      const double sum = sx + sy + sz + sw;
      const double attn = 2.0 - (sx * sx + sy * sy + sz * sz + sw * sw + sum * sum);
      if (attn <= 0.0)
        continue;
      // Offset in the unstretched space, where the gradient is applied.
      const double q = sum * squish;
      const double dx = sx + q, dy = sy + q, dz = sz + q, dw = sw + q;
      const auto& g = gradients.g[gradient_index(cx + o.x, cy + o.y, cz + o.z, cw + o.w)];
      const double a2 = attn * attn;
      value += a2 * a2 * (g[0] * dx + g[1] * dy + g[2] * dz + g[3] * dw);
    }
  }
  return value / normalization;
}

}  // namespace morvex::mesh
