// OBJ import. "Import OBJ" of generated files, cold (a fresh cache reads, parses and converts),
// touched (a new modification time: read and checksummed, the models come from the cache) and
// cached (an unchanged file: only the copy of the stored models); the 76 MB file also through
// tinyobjloader's own LoadObj in the same run, the peer the cold import is measured against.

#include "base/parallel.h"
#include "importer/models_from_obj.h"
#include "importer/obj_importer.h"
#include "importer/obj_reader.h"
#include "interpreter/value.h"
#include "interpreter_funcs/import_obj_join.h"
#include "mesh/primitive.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
// The peer is compiled here, with the same compiler and flags as the program.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#include <glm/mat3x3.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using morvex::interpreter::Value;

std::string write_temp_file(const char* name, const std::string& text) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
  std::ofstream(file, std::ios::binary).write(text.data(), std::streamsize(text.size()));
  return file.string();
}

// A smooth 400 x 833 UV sphere (333,202 positions and normals, 666,400 faces) written with
// six decimals and v//vn corners: about 50 MB.
const std::string& path_50mb() {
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
    return write_temp_file("morvex-bench-import-50mb.obj", text);
  }();
  return path;
}

// A 1000 x 1000 UV sphere (1,000,002 positions, 2,000,000 faces) written with six decimals,
// positions only and "f a b c" faces: about 76 MB.
const std::string& path_76mb() {
  static const std::string path = [] {
    const morvex::mesh::Mesh sphere =
        morvex::mesh::create_uv_sphere(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f), 1000,
                                       1000, morvex::mesh::NormalStrategy::Flat);
    std::string text;
    text.reserve(size_t{80} << 20);
    fmt::format_to(std::back_inserter(text), "o sphere\n");
    for (const glm::vec3& p : sphere.vertices())
      fmt::format_to(std::back_inserter(text), "v {:.6f} {:.6f} {:.6f}\n", p.x, p.y, p.z);
    for (const morvex::mesh::TriangleFace& f : sphere.faces()) {
      fmt::format_to(std::back_inserter(text), "f {} {} {}\n", f.vertices[0] + 1, f.vertices[1] + 1,
                     f.vertices[2] + 1);
    }
    return write_temp_file("morvex-bench-import-76mb.obj", text);
  }();
  return path;
}

const std::string& path_of(int64_t file) {
  return file == 76 ? path_76mb() : path_50mb();
}

std::array<Value, 5> import_args(const std::string& path) {
  return {Value::make_string(path), Value::make_boolean(true), Value::make_boolean(true),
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

void set_bytes(benchmark::State& state, const std::string& path) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// Threads from the second argument (0 = every hardware thread).
void set_threads(benchmark::State& state) {
  morvex::parallel::set_thread_count(uint32_t(state.range(1)));
  state.counters["threads"] = double(morvex::parallel::thread_count());
}

// Arguments: the file (50 or 76 MB), threads (0 = every hardware thread).
void BM_ImportObj_Cold(benchmark::State& state) {
  const std::string& path = path_of(state.range(0));
  const std::array<Value, 5> args = import_args(path);
  set_threads(state);
  for (auto _ : state) {
    morvex::interpreter_funcs::FuncImportObjJoin op(
        std::make_unique<morvex::importer::ObjImporter>());
    run_import(op, args, state);
  }
  morvex::parallel::set_thread_count(0);
  set_bytes(state, path);
}
BENCHMARK(BM_ImportObj_Cold)
    ->Args({50, 0})
    ->Args({76, 1})
    ->Args({76, 0})
    ->Unit(benchmark::kMillisecond);

// The peer of the cold import: tinyobjloader reading the same file by its name, with its
// defaults (triangulation on, no material folder).
void BM_TinyObjLoadObj(benchmark::State& state) {
  const std::string& path = path_of(state.range(0));
  for (auto _ : state) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings;
    std::string errors;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, path.c_str()))
      state.SkipWithError(errors.c_str());
    benchmark::DoNotOptimize(shapes.data());
  }
  set_bytes(state, path);
}
BENCHMARK(BM_TinyObjLoadObj)->Arg(50)->Arg(76)->Unit(benchmark::kMillisecond);

void BM_ImportObj_Touched(benchmark::State& state) {
  const std::string& path = path_of(state.range(0));
  const std::array<Value, 5> args = import_args(path);
  morvex::interpreter_funcs::FuncImportObjJoin op(
      std::make_unique<morvex::importer::ObjImporter>());
  run_import(op, args, state);
  int64_t seconds = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    const timespec times[2] = {{++seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    state.ResumeTiming();
    run_import(op, args, state);
  }
  set_bytes(state, path);
}
BENCHMARK(BM_ImportObj_Touched)->Arg(50)->Arg(76)->Unit(benchmark::kMillisecond);

void BM_ImportObj_Cached(benchmark::State& state) {
  const std::string& path = path_of(state.range(0));
  const std::array<Value, 5> args = import_args(path);
  morvex::interpreter_funcs::FuncImportObjJoin op(
      std::make_unique<morvex::importer::ObjImporter>());
  run_import(op, args, state);
  for (auto _ : state)
    run_import(op, args, state);
  set_bytes(state, path);
}
BENCHMARK(BM_ImportObj_Cached)->Arg(50)->Arg(76)->Unit(benchmark::kMillisecond);

// --- Parsing and conversion at 1 and all threads ---

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run_read(benchmark::State& state, const std::string& path) {
  const std::string text = read_file(path);
  set_threads(state);
  for (auto _ : state) {
    auto models = morvex::importer::read_obj_models(text);
    if (!models)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(models);
  }
  morvex::parallel::set_thread_count(0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// read_obj_models: parsing and the conversion into models.
void BM_ReadObjModels(benchmark::State& state) {
  run_read(state, path_of(state.range(0)));
}
BENCHMARK(BM_ReadObjModels)
    ->Args({76, 1})
    ->Args({76, 0})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond);

// models_from_obj: checks and mesh construction of the models read.
void BM_ModelsFromObj(benchmark::State& state) {
  const auto models = morvex::importer::read_obj_models(read_file(path_of(state.range(0))));
  set_threads(state);
  for (auto _ : state) {
    auto meshes = morvex::importer::models_from_obj(*models);
    benchmark::DoNotOptimize(meshes);
  }
  morvex::parallel::set_thread_count(0);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t((*models)[0].indices.size() / 3));
}
BENCHMARK(BM_ModelsFromObj)
    ->Args({76, 1})
    ->Args({76, 0})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond);

// A 1000 x 1000 grid of cells, every other one a quad and the rest concave pentagons (a
// notch into the bottom edge): the triangulation pass.
const std::string& path_polygons() {
  static const std::string path = [] {
    std::string text;
    const int side = 1000;
    for (int y = 0; y <= side; ++y)
      for (int x = 0; x <= side; ++x)
        fmt::format_to(std::back_inserter(text), "v {} {} 0\n", x, y);
    // Extra corners inside each cell: one notch point per cell, centre-ish.
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        fmt::format_to(std::back_inserter(text), "v {} {} 0\n", x + 0.5, y + 0.3);
    const auto grid = [side](int x, int y) { return 1 + x + (side + 1) * y; };
    const int inner_base = (side + 1) * (side + 1) + 1;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const int notch = inner_base + x + side * y;
        if ((x + y) % 2 == 0)
          fmt::format_to(std::back_inserter(text), "f {} {} {} {} {}\n", grid(x, y), notch,
                         grid(x + 1, y), grid(x + 1, y + 1), grid(x, y + 1));
        else
          fmt::format_to(std::back_inserter(text), "f {} {} {} {}\n", grid(x, y), grid(x + 1, y),
                         grid(x + 1, y + 1), grid(x, y + 1));
      }
    }
    return write_temp_file("morvex-bench-import-polygons.obj", text);
  }();
  return path;
}

void BM_ReadObjModelsPolygons(benchmark::State& state) {
  run_read(state, path_polygons());
}
BENCHMARK(BM_ReadObjModelsPolygons)->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);

}  // namespace
