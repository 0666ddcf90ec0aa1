// The six voxel operations called whole, as the interpreter calls them: at the default voxel
// limit (an estimate of at most 100000 voxels, "Prevent Unsafe Settings" on) and at 2 million
// voxels with the limit off. The inputs are UV spheres of diameter 1 (64 x 128, 16,384 faces),
// the second one moved by half its diameter along X; "Voxel Noise" runs over its default
// block. The voxel size of each case is the smallest uniform size whose estimate, as the
// operation computes it, stays within the target. Items are estimated voxels.

#include "base/parallel.h"
#include "interpreter/func.h"
#include "interpreter/value.h"
#include "interpreter_funcs/func_table.h"
#include "interpreter_funcs/voxel_common.h"
#include "mesh/bounding_box.h"
#include "mesh/primitive.h"
#include "mesh/voxel_cloud.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using namespace morvex;
using interpreter::Value;

constexpr uint64_t voxelize_ident = 8000;
constexpr uint64_t intersection_ident = 8001;
constexpr uint64_t union_ident = 8002;
constexpr uint64_t difference_ident = 8003;
constexpr uint64_t noise_ident = 8004;
constexpr uint64_t morph_ident = 10000;

mesh::SharedMesh sphere_at(glm::vec3 position) {
  return mesh::share(mesh::create_uv_sphere(position, glm::mat3(1.0f), glm::vec3(1.0f), 64, 128,
                                            mesh::NormalStrategy::Smooth));
}

const mesh::SharedMesh& first_sphere() {
  static const mesh::SharedMesh mesh = sphere_at(glm::vec3(0.0f));
  return mesh;
}

const mesh::SharedMesh& second_sphere() {
  static const mesh::SharedMesh mesh = sphere_at(glm::vec3(0.5f, 0.0f, 0.0f));
  return mesh;
}

// The estimate the operation `ident` computes at the uniform voxel size `size`.
uint32_t estimate(uint64_t ident, float size) {
  const glm::vec3 v(size);
  switch (ident) {
    case voxelize_ident:
      return mesh::ScalarField::estimate_voxel_count(mesh::bounding_box(*first_sphere()), v);
    case intersection_ident:
    case difference_ident:
      return interpreter_funcs::estimate_larger_voxel_count(*first_sphere(), *second_sphere(), v);
    case noise_ident:
      return mesh::ScalarField::estimate_voxel_count(
          mesh::BoundingBoxF{glm::vec3(-1.0f), glm::vec3(1.0f)}, v);
    default:
      return interpreter_funcs::estimate_united_voxel_count(*first_sphere(), *second_sphere(), v);
  }
}

// The smallest voxel size whose estimate is at most `target`: the estimate falls as the size
// grows, so bisect between a size far too small and one far too large.
float voxel_size_for(uint64_t ident, uint32_t target) {
  float lo = 1e-4f;  // estimate above any target here
  float hi = 1.0f;   // and within it here
  for (int step = 0; step < 60; ++step) {
    const float mid = 0.5f * (lo + hi);
    (estimate(ident, mid) > target ? lo : hi) = mid;
  }
  return hi;
}

// The argument a new statement gets for the parameter: its default, Nil for meshes.
Value default_arg(const interpreter::ParamInfo& param) {
  using namespace interpreter;
  return std::visit(
      [](const auto& r) -> Value {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RefinementBoolean>) {
          return Value::make_boolean(r.default_value);
        } else if constexpr (std::is_same_v<R, RefinementUint>) {
          return Value::make_uint(r.default_value.value_or(0));
        } else if constexpr (std::is_same_v<R, RefinementFloat>) {
          return Value::make_float(r.default_value.value_or(0.0f));
        } else if constexpr (std::is_same_v<R, RefinementFloat2>) {
          return Value::make_float2({r.default_x.value_or(0.0f), r.default_y.value_or(0.0f)});
        } else if constexpr (std::is_same_v<R, RefinementFloat3>) {
          return Value::make_float3(
              {r.default_x.value_or(0.0f), r.default_y.value_or(0.0f), r.default_z.value_or(0.0f)});
        } else {
          return Value::make_nil();
        }
      },
      param.refinement);
}

void set_arg(const interpreter::Func& f, std::vector<Value>& args, std::string_view name,
             Value value) {
  const auto params = f.param_info();
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].name == name) {
      args[i] = std::move(value);
      return;
    }
  }
}

void run_operation(benchmark::State& state, uint64_t ident, uint32_t target, bool prevent_unsafe) {
  interpreter::FuncTable table = interpreter_funcs::build_func_table();
  interpreter::Func& f = *table.at(interpreter::FuncIdent{ident});
  const float size = voxel_size_for(ident, target);
  std::vector<Value> args;
  for (const interpreter::ParamInfo& param : f.param_info())
    args.push_back(default_arg(param));
  set_arg(f, args, "Mesh", Value::make_mesh(first_sphere()));
  set_arg(f, args, "Mesh 1", Value::make_mesh(first_sphere()));
  set_arg(f, args, "Mesh 2", Value::make_mesh(second_sphere()));
  set_arg(f, args, "Voxel Size", Value::make_float3(glm::vec3(size)));
  set_arg(f, args, "Prevent Unsafe Settings", Value::make_boolean(prevent_unsafe));
  set_arg(f, args, "Bounding Box Analysis", Value::make_boolean(false));

  LogSink discard = [](LogMessage) {};
  uint64_t faces = 0;
  for (auto _ : state) {
    Result<Value, interpreter::FuncError> result = f.call(args, discard);
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    faces = result->get_mesh().faces().size();
    benchmark::DoNotOptimize(faces);
  }
  const uint32_t voxels = estimate(ident, size);
  state.SetItemsProcessed(int64_t(state.iterations()) * voxels);
  state.counters["voxels"] = double(voxels);
  state.counters["voxel_size"] = double(size);
  state.counters["faces"] = double(faces);
}

void register_operation(const char* name, uint64_t ident) {
  benchmark::RegisterBenchmark(
      (std::string("VoxelOp/") + name + "/limit_100k").c_str(),
      [ident](benchmark::State& s) { run_operation(s, ident, 100000, true); })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark(
      (std::string("VoxelOp/") + name + "/unlimited_2M").c_str(),
      [ident](benchmark::State& s) { run_operation(s, ident, 2000000, false); })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

// An operation at 2 million voxels on one thread, beside its run on every hardware thread.
void register_one_thread(const char* name, uint64_t ident) {
  benchmark::RegisterBenchmark((std::string("VoxelOp/") + name + "/unlimited_2M/threads:1").c_str(),
                               [ident](benchmark::State& s) {
                                 parallel::set_thread_count(1);
                                 run_operation(s, ident, 2000000, false);
                                 parallel::set_thread_count(0);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

const bool registered = [] {
  register_operation("VoxelizeMesh", voxelize_ident);
  register_one_thread("VoxelizeMesh", voxelize_ident);
  register_operation("Intersection", intersection_ident);
  register_operation("Union", union_ident);
  register_operation("Difference", difference_ident);
  register_operation("VoxelNoise", noise_ident);
  register_operation("VoxelMorph", morph_ident);
  return true;
}();

}  // namespace
