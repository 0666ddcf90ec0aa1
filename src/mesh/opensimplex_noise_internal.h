#pragma once
// The row noise of opensimplex_noise.h without its choice of instruction set, for tests.

#include <cstdint>
#include <span>

namespace morvex::mesh {

// opensimplex_noise4_row built for the baseline instruction set (SSE2 on x86-64), which CPUs
// without AVX2 run; opensimplex_noise4_row picks the AVX2 build where the CPU has it.
void opensimplex_noise4_row_baseline(int64_t x_first, double scale, double y, double z, double w,
                                     std::span<double> values);

}  // namespace morvex::mesh
