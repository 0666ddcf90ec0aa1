#include "mesh/opensimplex_noise.h"

#include "mesh/opensimplex_noise_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The stretched cell of a point: the floors of its stretched coordinates (the cell's
// corner), the position in the cell and the sum of the position's coordinates, which lies in
// [0, 4] unless a coordinate is infinite or NaN.
struct CellPosition {
  double xb, yb, zb, wb;
  double fx, fy, fz, fw;
  double sum;
};

inline CellPosition cell_position(double x, double y, double z, double w) {
  const double s = (x + y + z + w) * stretch;
  const double xs = x + s, ys = y + s, zs = z + s, ws = w + s;
  CellPosition c;
  c.xb = floor_exact(xs);
  c.yb = floor_exact(ys);
  c.zb = floor_exact(zs);
  c.wb = floor_exact(ws);
  c.fx = xs - c.xb;
  c.fy = ys - c.yb;
  c.fz = zs - c.zb;
  c.fw = ws - c.wb;
  c.sum = c.fx + c.fy + c.fz + c.fw;
  return c;
}

inline int bin_index(const CellPosition& c) {
  return bin_of(c.fx) +
         bins_per_axis *
             (bin_of(c.fy) + bins_per_axis * (bin_of(c.fz) + bins_per_axis * bin_of(c.fw)));
}

// The cell coordinate of a corner coordinate; cells far outside the 64-bit range wrap to 0
// (the noise is meaningless there anyway).
inline int64_t cell_of(double floored) {
  return std::fabs(floored) < 9.0e18 ? static_cast<int64_t>(floored) : int64_t(0);
}

// --- Rows ---
//
// A row is evaluated in segments: first every sample's position in its stretched cell and its
// bin, as the single-sample function finds them, then the runs of consecutive samples that
// share a cell in batches of four lanes. A batch visits the union of its lanes' candidate
// masks in group order; a lane outside a candidate's kernel adds +0, so each lane's sum has
// the bits of the single-sample sum. The lanes of a batch share the cell and so every
// gradient, which is hashed once per run.

constexpr int segment_length = 64;
constexpr int lane_count = 4;
// Per-sample arrays hold one sample before the segment and a batch's reach after it.
constexpr int padded_length = 1 + segment_length + lane_count;

using Lanes = double __attribute__((vector_size(32)));
using LaneBits = int64_t __attribute__((vector_size(32)));

struct Segment {
  // Per sample i at [i + 1]: the position in the cell, the cell's corner (floor of the
  // stretched coordinates) and the bin, -1 where the sample takes the single-sample path.
  double x[padded_length];
  double f[4][padded_length];
  double corner[4][padded_length];
  int32_t bin[padded_length];
  uint64_t run_starts;  // bit i: sample i begins a run of samples in one cell
};

// The offset components of the candidates (in group order) plus 1, as table positions.
struct CandidateSlots {
  std::array<std::array<uint8_t, 4>, 72> slot{};
};

constexpr CandidateSlots make_candidate_slots() {
  CandidateSlots c;
  for (int i = 0; i < 72; ++i) {
    const Offset& o = groups.offsets[i];
    c.slot[i] = {uint8_t(o.x + 1), uint8_t(o.y + 1), uint8_t(o.z + 1), uint8_t(o.w + 1)};
  }
  return c;
}

constexpr CandidateSlots candidate_slots = make_candidate_slots();

// The x coordinates of a segment, formed as the single-sample callers form them, and the
// padding around them.
inline void place(int64_t x_first, double scale, int count, Segment& seg) {
  seg.x[0] = 0.0;
  for (int i = 0; i < count; ++i)
    seg.x[i + 1] = double(x_first + i) * scale;
  for (int i = count; i < segment_length + lane_count; ++i)
    seg.x[i + 1] = 0.0;
  // A corner no sample has and no bin start a run at the first sample. Batches read
  // positions past the end, which the locating functions leave alone.
  for (int axis = 0; axis < 4; ++axis) {
    seg.corner[axis][0] = std::numeric_limits<double>::quiet_NaN();
    for (int i = segment_length + 1; i < padded_length; ++i)
      seg.f[axis][i] = 0.0;
  }
  seg.bin[0] = -1;
}

void locate_baseline(double y, double z, double w, int count, Segment& seg) {
  for (int i = 1; i <= count; ++i) {
    const CellPosition c = cell_position(seg.x[i], y, z, w);
    seg.f[0][i] = c.fx;
    seg.f[1][i] = c.fy;
    seg.f[2][i] = c.fz;
    seg.f[3][i] = c.fw;
    seg.corner[0][i] = c.xb;
    seg.corner[1][i] = c.yb;
    seg.corner[2][i] = c.zb;
    seg.corner[3][i] = c.wb;
    seg.bin[i] = c.sum >= 0.0 && c.sum <= 4.0 ? bin_index(c) : -1;
  }
  for (int i = count + 1; i <= segment_length; ++i) {
    for (int axis = 0; axis < 4; ++axis)
      seg.f[axis][i] = 0.0;
  }
  // Equal corners mean equal cells; unequal corners beyond the 64-bit range may still share
  // the wrapped cell, which only splits a run.
  seg.run_starts = 0;
  for (int i = 1; i <= count; ++i) {
    const bool same =
        seg.bin[i] >= 0 && seg.bin[i - 1] >= 0 && seg.corner[0][i] == seg.corner[0][i - 1] &&
        seg.corner[1][i] == seg.corner[1][i - 1] && seg.corner[2][i] == seg.corner[2][i - 1] &&
        seg.corner[3][i] == seg.corner[3][i - 1];
    seg.run_starts |= uint64_t(!same) << (i - 1);
  }
}

#if defined(__x86_64__)

// locate_baseline four samples at a time: the operations of cell_position and bin_index in
// the same order. Rounding toward minus infinity is floor, exactly, as floor_exact is.
[[gnu::target("avx2")]] void locate_avx2(double y, double z, double w, int count, Segment& seg) {
  const __m256d vy = _mm256_set1_pd(y), vz = _mm256_set1_pd(z), vw = _mm256_set1_pd(w);
  const __m256d vstretch = _mm256_set1_pd(stretch);
  const __m256d zero = _mm256_setzero_pd(), four = _mm256_set1_pd(4.0);
  const __m256d bins = _mm256_set1_pd(double(bins_per_axis));
  static_assert(bins_per_axis == 16, "the bin index below shifts by 4 bits per axis");
  const __m128i last_bin = _mm_set1_epi32(bins_per_axis - 1);
  const __m128i one = _mm_set1_epi32(1);
  constexpr int floor_mode = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  seg.run_starts = 0;
  for (int i = 1; i <= segment_length; i += lane_count) {
    const __m256d x = _mm256_loadu_pd(seg.x + i);
    const __m256d s =
        _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(x, vy), vz), vw), vstretch);
    const __m256d stretched[4] = {_mm256_add_pd(x, s), _mm256_add_pd(vy, s), _mm256_add_pd(vz, s),
                                  _mm256_add_pd(vw, s)};
    __m256d f[4];
    __m128i b[4];
    for (int axis = 0; axis < 4; ++axis) {
      const __m256d corner = _mm256_round_pd(stretched[axis], floor_mode);
      f[axis] = _mm256_sub_pd(stretched[axis], corner);
      _mm256_storeu_pd(seg.f[axis] + i, f[axis]);
      _mm256_storeu_pd(seg.corner[axis] + i, corner);
      b[axis] = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(f[axis], bins)), last_bin);
    }
    const __m256d cell_sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(f[0], f[1]), f[2]), f[3]);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(cell_sum, zero, _CMP_GE_OQ),
                                         _mm256_cmp_pd(cell_sum, four, _CMP_LE_OQ));
    // 0 where the sum lies in [0, 4] (NaN does not), else -1.
    const __m128i outside =
        _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(inside, _mm256_set1_pd(1.0))), one);
    const __m128i bin = _mm_or_si128(
        _mm_add_epi32(_mm_add_epi32(b[0], _mm_slli_epi32(b[1], 4)),
                      _mm_add_epi32(_mm_slli_epi32(b[2], 8), _mm_slli_epi32(b[3], 12))),
        outside);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(seg.bin + i), bin);
  }
  // Run starts as in locate_baseline; samples past the end are cut off below.
  for (int i = 1; i <= segment_length; i += lane_count) {
    __m256d differ = _mm256_setzero_pd();
    for (int axis = 0; axis < 4; ++axis) {
      differ = _mm256_or_pd(differ,
                            _mm256_cmp_pd(_mm256_loadu_pd(seg.corner[axis] + i),
                                          _mm256_loadu_pd(seg.corner[axis] + i - 1), _CMP_NEQ_UQ));
    }
    const __m128i bins_here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seg.bin + i));
    const __m128i bins_before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seg.bin + i - 1));
    const int single = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(bins_here, bins_before)));
    const int starts = _mm256_movemask_pd(differ) | single;
    seg.run_starts |= uint64_t(starts) << (i - 1);
  }
  if (count < segment_length)
    seg.run_starts &= (uint64_t(1) << count) - 1;
}

#endif

// The union of the candidate masks of a batch's lanes. Lanes past the run repeat its first
// lane.
inline CandidateMask batch_mask(const Segment& seg, int first, int lanes_used) {
  const CandidateMask* masks = bin_masks().data();
  const int32_t* bin = seg.bin + first + 1;
  const CandidateMask& m0 = masks[bin[0]];
  const CandidateMask& m1 = masks[bin[lanes_used > 1 ? 1 : 0]];
  const CandidateMask& m2 = masks[bin[lanes_used > 2 ? 2 : 0]];
  const CandidateMask& m3 = masks[bin[lanes_used > 3 ? 3 : 0]];
  return {m0[0] | m1[0] | m2[0] | m3[0], m0[1] | m1[1] | m2[1] | m3[1]};
}

// One batch of up to four lanes of one cell, visiting the candidates of mask, whose gradient
// indices are given; writes the first lanes_used values. The values of lanes past the run
// are dropped.
[[gnu::always_inline]] inline void evaluate_batch(const Segment& seg, int first, int lanes_used,
                                                  const CandidateMask& mask,
                                                  const std::array<uint8_t, 72>& gradient_indices,
                                                  double* out) {
  // f - o and its square per axis for the offset components -1 .. 2.
  Lanes d[4][4], d2[4][4];
  for (int axis = 0; axis < 4; ++axis) {
    Lanes f;
    std::memcpy(&f, seg.f[axis] + first + 1, sizeof f);
    for (int o = 0; o < 4; ++o) {
      d[axis][o] = f - double(o - 1);
      d2[axis][o] = d[axis][o] * d[axis][o];
    }
  }

  Lanes value = {0.0, 0.0, 0.0, 0.0};
  for (int word = 0; word < 2; ++word) {
    for (uint64_t bits = mask[word]; bits != 0; bits &= bits - 1) {
      const int i = 64 * word + std::countr_zero(bits);
      const auto& slot = candidate_slots.slot[i];
      const Lanes sx = d[0][slot[0]], sy = d[1][slot[1]], sz = d[2][slot[2]], sw = d[3][slot[3]];
      const Lanes sum = sx + sy + sz + sw;
      const Lanes attn =
          2.0 - (d2[0][slot[0]] + d2[1][slot[1]] + d2[2][slot[2]] + d2[3][slot[3]] + sum * sum);
      const Lanes q = sum * squish;
      const Lanes dx = sx + q, dy = sy + q, dz = sz + q, dw = sw + q;
      const auto& g = gradient_table.g[gradient_indices[i]];
      const Lanes a2 = attn * attn;
      const Lanes contribution = a2 * a2 * (g[0] * dx + g[1] * dy + g[2] * dz + g[3] * dw);
      // As in opensimplex_noise4: +0 outside the kernel keeps the sum's bits.
      const LaneBits inside = attn > 0.0;
      value += (Lanes)((LaneBits)contribution & inside);
    }
  }
  const Lanes result = value / normalization;
  if (lanes_used == lane_count) {
    std::memcpy(out, &result, sizeof result);
  } else {
    for (int lane = 0; lane < lanes_used; ++lane)
      out[lane] = result[lane];
  }
}

template <bool use_avx2>
[[gnu::always_inline]] inline void noise4_row(int64_t x_first, double scale, double y, double z,
                                              double w, std::span<double> values) {
  Segment seg;
  for (std::size_t begin = 0; begin < values.size(); begin += segment_length) {
    const int count = int(std::min<std::size_t>(segment_length, values.size() - begin));
    const int64_t segment_x = x_first + int64_t(begin);
    double* out = values.data() + begin;
    place(segment_x, scale, count, seg);
#if defined(__x86_64__)
    if constexpr (use_avx2)
      locate_avx2(y, z, w, count, seg);
    else
#endif
      locate_baseline(y, z, w, count, seg);
    uint64_t starts = seg.run_starts;
    while (starts != 0) {
      const int i = std::countr_zero(starts);
      starts &= starts - 1;
      const int end = starts != 0 ? std::countr_zero(starts) : count;
      if (seg.bin[i + 1] < 0) {
        out[i] = opensimplex_noise4(seg.x[i + 1], y, z, w);
        continue;
      }
      CandidateMask masks[segment_length / lane_count];
      CandidateMask run_mask{0, 0};
      for (int first = i, b = 0; first < end; first += lane_count, ++b) {
        masks[b] = batch_mask(seg, first, std::min(lane_count, end - first));
        run_mask[0] |= masks[b][0];
        run_mask[1] |= masks[b][1];
      }
      // The gradients of the run's candidates, hashed once for all its batches.
      const int64_t cell[4] = {cell_of(seg.corner[0][i + 1]), cell_of(seg.corner[1][i + 1]),
                               cell_of(seg.corner[2][i + 1]), cell_of(seg.corner[3][i + 1])};
      std::array<uint8_t, 72> gradient_indices;
      for (int word = 0; word < 2; ++word) {
        for (uint64_t bits = run_mask[word]; bits != 0; bits &= bits - 1) {
          const int c = 64 * word + std::countr_zero(bits);
          const Offset& o = groups.offsets[c];
          gradient_indices[c] =
              uint8_t(gradient_index(cell[0] + o.x, cell[1] + o.y, cell[2] + o.z, cell[3] + o.w));
        }
      }
      for (int first = i, b = 0; first < end; first += lane_count, ++b) {
        evaluate_batch(seg, first, std::min(lane_count, end - first), masks[b], gradient_indices,
                       out + first);
      }
    }
  }
}

using RowFunction = void (*)(int64_t, double, double, double, double, std::span<double>);

#if defined(__x86_64__)

[[gnu::target("avx2")]] void noise4_row_avx2(int64_t x_first, double scale, double y, double z,
                                             double w, std::span<double> values) {
  noise4_row<true>(x_first, scale, y, z, w, values);
}

RowFunction choose_row_function() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? noise4_row_avx2 : opensimplex_noise4_row_baseline;
}

#else

RowFunction choose_row_function() {
  return opensimplex_noise4_row_baseline;
}

#endif

}  // namespace

void opensimplex_noise4_row_baseline(int64_t x_first, double scale, double y, double z, double w,
                                     std::span<double> values) {
  noise4_row<false>(x_first, scale, y, z, w, values);
}

void opensimplex_noise4_row(int64_t x_first, double scale, double y, double z, double w,
                            std::span<double> values) {
  static const RowFunction row_function = choose_row_function();
  row_function(x_first, scale, y, z, w, values);
}

double opensimplex_noise4(double x, double y, double z, double w) {
  const CellPosition c = cell_position(x, y, z, w);
  // Infinities and NaN: the definition's own handling.
  if (!(c.sum >= 0.0 && c.sum <= 4.0))
    return opensimplex_noise4_by_groups(x, y, z, w);
  const int64_t cx = cell_of(c.xb), cy = cell_of(c.yb), cz = cell_of(c.zb), cw = cell_of(c.wb);
  const double fx = c.fx, fy = c.fy, fz = c.fz, fw = c.fw;

  // The candidates of the point's bin, in group order. A candidate in the kernel (attn > 0)
  // always lies in a group the definition visits and passes its quick bound (both have
  // margins far above rounding), so attn > 0 alone selects the same contributions.
  const CandidateMask& mask = bin_masks()[bin_index(c)];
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
