#pragma once
// What the renderer tests share: the GPU fixture (the validation layer is required and any
// message it reports fails the test), a window on the test display, pixel read-back.

#include "renderer/gpu/device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct GLFWwindow;
struct ImDrawData;
struct ImGuiContext;

namespace morvex::renderer::testing {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Drops the device first, so that messages of its destruction count too.
  void TearDown() override;

  // A device without a window, made on first use.
  gpu::Device& device();

 private:
  std::optional<gpu::Device> device_;
};

struct WindowDeleter {
  void operator()(GLFWwindow* window) const;
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowDeleter>;

// A window of `width` × `height` pixels on the X display of the test script (Xvfb); fails the
// test when there is no display.
WindowPtr create_test_window(uint32_t width, uint32_t height);
// Resizes the window and waits (with a deadline) until the X server has done it.
void resize_test_window(GLFWwindow* window, uint32_t width, uint32_t height);

// The bytes of a MapRead buffer once all submitted work is done; the buffer is unmapped again.
std::vector<uint8_t> read_buffer(gpu::Device& device, gpu::Buffer& buffer);

// Reads `texture` (4 bytes per texel, CopySrc) back through a buffer: rows top first.
std::vector<uint8_t> read_texture(gpu::Device& device, const gpu::Texture& texture);

using Rgba = std::array<uint8_t, 4>;
// The 4 bytes of texel (x, y) in tightly packed rows of `width` texels.
Rgba texel(std::span<const uint8_t> bytes, uint32_t width, uint32_t x, uint32_t y);

// A Dear ImGui context of its own, current while it lives.
class ImguiContext {
 public:
  ImguiContext();
  ~ImguiContext();
  ImguiContext(const ImguiContext&) = delete;
  ImguiContext& operator=(const ImguiContext&) = delete;
  ImGuiContext& get() { return *context_; }

 private:
  ImGuiContext* context_;
};

// Runs one ImGui frame of a `width` × `height` display around `body`; returns its draw data,
// valid until the next frame.
const ImDrawData& imgui_frame(float width, float height, const std::function<void()>& body);

// Embedded SPIR-V of the renderer or the tests, as words.
std::vector<uint32_t> spirv_words(const unsigned char* bytes, size_t size);

}  // namespace morvex::renderer::testing
