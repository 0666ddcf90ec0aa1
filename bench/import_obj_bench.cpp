// "Import OBJ" of a generated 50 MB OBJ file: cold (a fresh cache reads, parses and converts),
// touched (a new modification time: read and checksummed, the models come from the cache) and
// cached (an unchanged file: only the copy of the stored models).

#include "importer/obj_importer.h"
#include "interpreter/value.h"
#include "interpreter_funcs/import_obj_join.h"
#include "mesh/primitive.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <glm/mat3x3.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using morvex::interpreter::Value;

// A smooth 400 x 833 UV sphere (333,202 positions and normals, 666,400 faces) written with
// six decimals and v//vn corners: about 50 MB.
const std::string& obj_path() {
  static const std::string path = [] {
    const morvex::mesh::Mesh sphere =
        morvex::mesh::create_uv_sphere(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f), 400, 833,
                                       morvex::mesh::NormalStrategy::Smooth);
    std::string text;
    text.reserve(size_t{52} << 20);
    fmt::format_to(std::back_inserter(text), "o sphere\n");
    for (const glm::vec3& p : sphere.vertices())
      fmt::format_to(std::back_inserter(text), "v {:.6f} {:.6f} {:.6f}\n", p.x, p.y, p.z);
    for (const glm::vec3& n : sphere.normals())
      fmt::format_to(std::back_inserter(text), "vn {:.6f} {:.6f} {:.6f}\n", n.x, n.y, n.z);
    for (const morvex::mesh::TriangleFace& f : sphere.faces()) {
      fmt::format_to(std::back_inserter(text), "f {}//{} {}//{} {}//{}\n", f.vertices[0] + 1,
                     f.normals[0] + 1, f.vertices[1] + 1, f.normals[1] + 1, f.vertices[2] + 1,
                     f.normals[2] + 1);
    }
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "morvex-bench-import-50mb.obj";
    std::ofstream(file, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    return file.string();
  }();
  return path;
}

std::array<Value, 5> import_args() {
  return {Value::make_string(obj_path()), Value::make_boolean(true), Value::make_boolean(true),
          Value::make_boolean(false), Value::make_boolean(false)};
}

void run_import(morvex::interpreter_funcs::FuncImportObjJoin& op, const std::array<Value, 5>& args,
                benchmark::State& state) {
  morvex::LogSink sink = [](morvex::LogMessage) {};
  auto result = op.call(args, sink);
  if (!result)
    state.SkipWithError(result.error().message().c_str());
  benchmark::DoNotOptimize(result);
}

void set_items(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(obj_path())));
}

void BM_ImportObj_Cold50MB(benchmark::State& state) {
  const std::array<Value, 5> args = import_args();
  for (auto _ : state) {
    morvex::interpreter_funcs::FuncImportObjJoin op(
        std::make_unique<morvex::importer::ObjImporter>());
    run_import(op, args, state);
  }
  set_items(state);
}
BENCHMARK(BM_ImportObj_Cold50MB)->Unit(benchmark::kMillisecond);

void BM_ImportObj_Touched50MB(benchmark::State& state) {
  const std::array<Value, 5> args = import_args();
  morvex::interpreter_funcs::FuncImportObjJoin op(
      std::make_unique<morvex::importer::ObjImporter>());
  run_import(op, args, state);
  int64_t seconds = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    const timespec times[2] = {{++seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, obj_path().c_str(), times, 0);
    state.ResumeTiming();
    run_import(op, args, state);
  }
  set_items(state);
}
BENCHMARK(BM_ImportObj_Touched50MB)->Unit(benchmark::kMillisecond);

void BM_ImportObj_Cached50MB(benchmark::State& state) {
  const std::array<Value, 5> args = import_args();
  morvex::interpreter_funcs::FuncImportObjJoin op(
      std::make_unique<morvex::importer::ObjImporter>());
  run_import(op, args, state);
  for (auto _ : state)
    run_import(op, args, state);
  set_items(state);
}
BENCHMARK(BM_ImportObj_Cached50MB)->Unit(benchmark::kMillisecond);

}  // namespace
