/*
 * Turns a byte buffer into SPIR-V words in host order: the length is checked first, then the first
 * word decides whether every word gets swapped.
 */
#include "renderer/gpu/spirv.h"

#include <cstring>

namespace morvex::renderer::gpu {
namespace {

constexpr uint32_t spirv_magic = 0x07230203;
constexpr uint32_t swapped_spirv_magic = 0x03022307;
constexpr size_t header_words = 5;

uint32_t byte_swap(uint32_t word) {
  // Reverses the four bytes, so 0x03022307 becomes 0x07230203; swapping twice gives the word back.
  return (word >> 24) | ((word >> 8) & 0xff00u) | ((word << 8) & 0xff0000u) | (word << 24);
}

}  // namespace

Result<std::vector<uint32_t>, SpirvError> read_spirv(std::span<const uint8_t> bytes) {
  if (bytes.size() % 4 != 0 || bytes.size() < header_words * 4) {
    return Err{SpirvError::BadLength};
  }
  // Copied word by word: the bytes need not be 4-byte aligned.
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  if (words[0] == swapped_spirv_magic) {
    for (uint32_t& word : words)
      word = byte_swap(word);
  }
  if (words[0] != spirv_magic)
    return Err{SpirvError::BadMagic};
  return words;
}

}  // namespace morvex::renderer::gpu
