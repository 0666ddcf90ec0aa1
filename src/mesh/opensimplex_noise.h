#pragma once
// 4-D OpenSimplex noise with the program's fixed seed.

namespace morvex::mesh {

// Smooth gradient noise at (x, y, z, w), in [-1, 1]. Deterministic: the permutation comes
// from a fixed seed, so equal inputs give equal values on every run.
double opensimplex_noise4(double x, double y, double z, double w);

// The same value, computed as the noise is defined: every candidate lattice point of the
// groups within reach of the point's coordinate sum, one after the other. Slower; the
// reference for opensimplex_noise4, which gives it bit for bit.
double opensimplex_noise4_by_groups(double x, double y, double z, double w);

}  // namespace morvex::mesh
