#pragma once
// A clear-and-submit loop made of plain Vulkan calls: the baseline that the benchmarks
// measure the layer and the renderer against (bench/renderer_bench.cpp). It opens a device of
// its own and is not used by the program.

#include <cstdint>
#include <memory>

namespace morvex::renderer::gpu {

class BareClearLoop {
 public:
  // A device on the first Vulkan 1.3 adapter and an 8-bit RGBA image of `width` × `height`.
  // Stops when there is no such adapter.
  BareClearLoop(uint32_t width, uint32_t height);
  ~BareClearLoop();
  BareClearLoop(const BareClearLoop&) = delete;
  BareClearLoop& operator=(const BareClearLoop&) = delete;

  // One frame: waits for the frame two before, records a pass that clears the image and
  // submits it.
  void run_frame();
  // Waits until every frame has run.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvex::renderer::gpu
