#pragma once
// Reading SPIR-V modules that are stored as bytes (the shaders embedded at build time).

#include "base/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvex::renderer::gpu {

enum class SpirvError : uint8_t {
  BadLength,  // not a whole number of 32-bit words, or shorter than the 5-word header
  BadMagic,   // the first word is not the SPIR-V magic number in either byte order
};

// The module's words in host byte order; a module stored in the other byte order is turned
// round. Callers stop with their own message on an error ("Couldn't read pre-built SPIR-V").
[[nodiscard]] Result<std::vector<uint32_t>, SpirvError> read_spirv(std::span<const uint8_t> bytes);

}  // namespace morvex::renderer::gpu
