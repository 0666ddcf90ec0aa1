#pragma once
// 4-D OpenSimplex noise with the program's fixed seed.

#include <cstdint>
#include <span>

namespace morvex::mesh {

// Smooth gradient noise at (x, y, z, w), in [-1, 1]. Deterministic: the permutation comes
// from a fixed seed, so equal inputs give equal values on every run.
double opensimplex_noise4(double x, double y, double z, double w);

// The noise along a row of samples: values[i] = opensimplex_noise4(double(x_first + i) * scale,
// y, z, w), bit for bit, for every i < values.size(). Several times faster per sample than
// single calls where neighbouring samples share cells of the lattice (scales below 1).
void opensimplex_noise4_row(int64_t x_first, double scale, double y, double z, double w,
                            std::span<double> values);

// The same value, computed as the noise is defined: every candidate lattice point of the
// groups within reach of the point's coordinate sum, one after the other. Slower; the
// reference for opensimplex_noise4, which gives it bit for bit.
double opensimplex_noise4_by_groups(double x, double y, double z, double w);

}  // namespace morvex::mesh
