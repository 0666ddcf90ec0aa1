/*
 * Supplies what the GPU tests share: a fixture that turns validation messages into test failures,
 * hidden-API windows for swap chains, blocking read-back of buffers and textures, and headless
 * ImGui frames. Read-back maps a buffer with a callback and then waits on the device, so results
 * are ready when the helper returns. Problems are reported as test failures from inside the
 * helpers.
 */
#include "renderer/gpu_test.h"

#include "base/invariant.h"
#include "renderer/gpu/spirv.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace morvex::renderer::testing {

void GpuTest::SetUp() {
  gpu::set_validation_mode(gpu::ValidationMode::Required);
  // Drops messages left from earlier work, so that this test answers only for its own.
  gpu::take_validation_messages();
}

void GpuTest::TearDown() {
  // The device goes first, so that messages raised by its destruction are still collected below.
  device_.reset();
  for (const std::string& message : gpu::take_validation_messages()) {
    ADD_FAILURE() << "Validation message: " << message;
  }
}

gpu::Device& GpuTest::device() {
  // Created on first use and kept until TearDown, so tests that never ask for it don't pay for a
  // device.
  if (!device_) {
    device_ = gpu::Device::create({.label = "test device"});
    if (!device_)
      ADD_FAILURE() << "no GPU adapter";
  }
  return *device_;
}

void WindowDeleter::operator()(GLFWwindow* window) const {
  glfwDestroyWindow(window);
}

WindowPtr create_test_window(uint32_t width, uint32_t height) {
  // GLFW lets this be called again once it is initialised and returns success at once, so each
  // window can ask for it.
  if (glfwInit() != GLFW_TRUE) {
    ADD_FAILURE() << "GLFW could not start: the window tests need an X display (scripts/test "
                     "starts Xvfb)";
    return nullptr;
  }
  // Stops GLFW from creating an OpenGL context, which would get in the way of a swap chain on the
  // window.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
#ifdef _WIN32
  // Windows keeps a window with a title bar about 110 pixels wide at least; the tests' windows
  // are smaller.
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
#endif
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(width), static_cast<int>(height),
                                        "Morvex test", nullptr, nullptr);
  if (window == nullptr)
    ADD_FAILURE() << "no test window";
  return WindowPtr(window);
}

void resize_test_window(GLFWwindow* window, uint32_t width, uint32_t height) {
  // The window system may apply the size later, so the loop below pumps events until the
  // framebuffer really has it, for at most five seconds.
  glfwSetWindowSize(window, static_cast<int>(width), static_cast<int>(height));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    glfwPollEvents();
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    if (w == static_cast<int>(width) && h == static_cast<int>(height))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the window did not take its new size";
}

std::vector<uint8_t> read_buffer(gpu::Device& device, gpu::Buffer& buffer) {
  std::vector<uint8_t> bytes;
  buffer.map_read(0, buffer.size(), [&](gpu::MapStatus status) {
    EXPECT_EQ(status, gpu::MapStatus::Success);
    if (status != gpu::MapStatus::Success)
      return;
    // The bytes are copied out before unmap, which ends access to the mapped range.
    bytes.assign(buffer.mapped_range().begin(), buffer.mapped_range().end());
    buffer.unmap();
  });
  // Waits for the map callback, which writes to the local `bytes` by reference and so has to run
  // before the function returns.
  device.poll(gpu::PollMode::Wait);
  return bytes;
}

std::vector<uint8_t> read_texture(gpu::Device& device, const gpu::Texture& texture) {
  const gpu::TextureInfo info = texture.info();
  // Widened before multiplying, so the product is computed in 64 bits. Four bytes per texel are
  // assumed, as in `texel`.
  const uint64_t size = uint64_t{info.width} * info.height * 4;
  gpu::Buffer buffer =
      device.create_buffer({.size = size,
                            .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
                            .label = "test read-back"});
  gpu::CommandEncoder encoder = device.create_command_encoder({.label = "test read-back"});
  encoder.copy_texture_to_buffer({.texture = &texture},
                                 {.buffer = &buffer, .bytes_per_row = info.width * 4},
                                 {info.width, info.height, 1});
  device.queue().submit(encoder.finish());
  std::vector<uint8_t> bytes;
  buffer.map_read(0, size, [&](gpu::MapStatus status) {
    EXPECT_EQ(status, gpu::MapStatus::Success);
    const std::span<uint8_t> mapped = buffer.mapped_range();
    bytes.assign(mapped.begin(), mapped.end());
    buffer.unmap();
  });
  device.poll(gpu::PollMode::Wait);
  return bytes;
}

Rgba texel(std::span<const uint8_t> bytes, uint32_t width, uint32_t x, uint32_t y) {
  // Rows are tightly packed: with width 32, texel (31, 15) starts at (15 × 32 + 31) × 4 = 2044.
  const size_t at = (size_t{y} * width + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

ImguiContext::ImguiContext() : context_(ImGui::CreateContext()) {
  // CreateContext makes a new context current only if there is none, so it is selected explicitly.
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().IniFilename = nullptr;  // tests leave no files behind
}

ImguiContext::~ImguiContext() {
  ImGui::DestroyContext(context_);
}

const ImDrawData& imgui_frame(float width, float height, const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  // ImGui expects a positive time step; a fixed one keeps frames repeatable.
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  body();
  ImGui::Render();
  // The draw data belongs to the ImGui context and holds only until the next NewFrame, so use it
  // before building another frame.
  return *ImGui::GetDrawData();
}

std::vector<uint32_t> spirv_words(const unsigned char* bytes, size_t size) {
  auto words = gpu::read_spirv({bytes, size});
  if (!words)
    ADD_FAILURE() << "embedded SPIR-V does not read";
  // A failed read is recorded above and gives an empty vector, so the caller carries on without
  // words.
  return words ? *words : std::vector<uint32_t>{};
}

}  // namespace morvex::renderer::testing
