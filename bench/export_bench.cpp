// Output files of the shell: the OBJ export of a large scene and the PNG of a screenshot.

#if MV_BENCH_HAS_GPU

#include "interpreter/ast.h"
#include "lib/obj_export.h"
#include "lib/screenshot_file.h"
#include "mesh/primitive.h"
#include "session/session.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace morvex;

std::filesystem::path bench_file(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

// One UV sphere of about 1M triangles (500 parallels by 1000 meridians), written as OBJ.
void BM_WriteObj(benchmark::State& state) {
  const mesh::SharedMesh sphere = mesh::share(mesh::create_uv_sphere(
      glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f), 500, 1000, mesh::NormalStrategy::Smooth));
  SceneMeshes scene;
  scene[SceneMeshKey{interpreter::VarIdent{0}, 0}] = SceneMesh{false, sphere};
  const session::Session session = session::Session::new_session();
  const std::filesystem::path path = bench_file("morvex-bench-export.obj");
  for (auto _ : state) {
    Result<BufferedFileWriter, std::error_code> writer = BufferedFileWriter::create(path.string());
    if (!writer || !write_obj(*writer, scene, session, 6) || !writer->close())
      state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sphere->faces().size()));
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond);

// A 1920 × 1080 screenshot of a smooth gradient, encoded and written.
void BM_WritePngFile(benchmark::State& state) {
  constexpr uint32_t width = 1920;
  constexpr uint32_t height = 1080;
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &rgba[(size_t{y} * width + x) * 4];
      pixel[0] = static_cast<uint8_t>(x * 255 / width);
      pixel[1] = static_cast<uint8_t>(y * 255 / height);
      pixel[2] = static_cast<uint8_t>((x + y) & 0xff);
      pixel[3] = 255;
    }
  }
  const std::filesystem::path path = bench_file("morvex-bench-screenshot.png");
  for (auto _ : state) {
    // A picture never replaces another, so each one is removed again.
    const Result<std::filesystem::path, PngWriteError> written =
        write_png_file(path, rgba, width, height);
    if (!written) {
      state.SkipWithError("write failed");
      break;
    }
    std::filesystem::remove(*written);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}
BENCHMARK(BM_WritePngFile)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
