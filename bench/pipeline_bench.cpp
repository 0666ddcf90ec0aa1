// A three-statement pipeline through the interpreter with the real function table: "Create
// UV Sphere" 1000 x 1000 (2,000,000 faces) -> "Smoothen" 1 (8,000,000 faces) -> "Relax" 10.
// The first run computes all three statements; the second takes all three from the cache.
// The first run's counters give each statement's own ">>> Took" time from its log. The first
// run goes at one thread and at every hardware thread (argument 0): threads=1 against threads=0
// is the speed-up of the parallel kernel passes.

#include "base/log_message.h"
#include "base/parallel.h"
#include "interpreter/ast.h"
#include "interpreter/interpreter.h"
#include "interpreter_funcs/func_table.h"

#include <benchmark/benchmark.h>
#include <glm/vec3.hpp>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morvex::LogMessage;
using morvex::interpreter::CallExpr;
using morvex::interpreter::Expr;
using morvex::interpreter::FuncIdent;
using morvex::interpreter::Interpreter;
using morvex::interpreter::InterpretResult;
using morvex::interpreter::LitExpr;
using morvex::interpreter::Prog;
using morvex::interpreter::Stmt;
using morvex::interpreter::VarDeclStmt;
using morvex::interpreter::VarExpr;
using morvex::interpreter::VarIdent;

Expr lit_boolean(bool value) {
  return LitExpr::make_boolean(value);
}
Expr lit_uint(uint32_t value) {
  return LitExpr::make_uint(value);
}
Expr lit_float3(float x, float y, float z) {
  return LitExpr::make_float3(glm::vec3(x, y, z));
}
Stmt stmt(uint64_t var, uint64_t func, std::vector<Expr> args) {
  return Stmt{VarDeclStmt{VarIdent{var}, CallExpr{FuncIdent{func}, std::move(args)}}};
}

// The statements as the Operations window makes them, with the counts changed; the analysis
// flags at their defaults (the bounding box report only).
Prog sphere_smoothen_relax() {
  return {
      stmt(0, 2,
           {lit_float3(0, 0, 0), lit_float3(0, 0, 0), lit_float3(1, 1, 1), lit_uint(1000),
            lit_uint(1000), lit_boolean(true), lit_boolean(true), lit_boolean(false)}),
      stmt(1, 6001,
           {VarExpr{VarIdent{0}}, lit_uint(1), lit_boolean(true), lit_boolean(true),
            lit_boolean(false)}),
      stmt(2, 6000,
           {VarExpr{VarIdent{1}}, lit_uint(10), lit_boolean(true), lit_boolean(true),
            lit_boolean(false)}),
  };
}

std::unique_ptr<Interpreter> pipeline_interpreter() {
  auto interpreter = std::make_unique<Interpreter>(morvex::interpreter_funcs::build_func_table());
  for (Stmt& s : sphere_smoothen_relax())
    interpreter->push_prog_stmt(std::move(s));
  return interpreter;
}

// The milliseconds of a statement's last log line, ">>> Took {}ms" or ">>> Taken from cache
// ({}ms)".
double logged_ms(const std::vector<LogMessage>& log) {
  if (log.empty())
    return 0.0;
  const std::string_view text = log.back().message;
  const size_t digits = text.find_first_of("0123456789");
  return digits == std::string_view::npos ? 0.0
                                          : std::atof(std::string(text.substr(digits)).c_str());
}

constexpr int64_t result_face_count = 8'000'000;
constexpr const char* stmt_counter_names[] = {"sphere_ms", "smoothen_ms", "relax_ms"};

// Every iteration interprets a fresh program: all three statements are computed.
void BM_Pipeline_SphereSmoothenRelax_FirstRun(benchmark::State& state) {
  morvex::parallel::set_thread_count(uint32_t(state.range(0)));
  std::vector<double> totals(std::size(stmt_counter_names), 0.0);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Interpreter> interpreter = pipeline_interpreter();
    state.ResumeTiming();
    std::optional<InterpretResult> result = interpreter->interpret();
    state.PauseTiming();
    if (!result->outcome) {
      state.SkipWithError("the pipeline failed");
      break;
    }
    for (size_t i = 0; i < totals.size(); ++i)
      totals[i] += logged_ms(result->stmt_logs[i]);
    // Freeing the meshes (the result shares them with the cache) is not part of the run.
    result.reset();
    interpreter.reset();
    state.ResumeTiming();
  }
  for (size_t i = 0; i < totals.size(); ++i) {
    state.counters[stmt_counter_names[i]] =
        benchmark::Counter(totals[i], benchmark::Counter::kAvgIterations);
  }
  // Items: the faces of the relaxed result.
  state.SetItemsProcessed(int64_t(state.iterations()) * result_face_count);
  state.counters["threads_used"] = double(morvex::parallel::thread_count());
  morvex::parallel::set_thread_count(0);
}
BENCHMARK(BM_Pipeline_SphereSmoothenRelax_FirstRun)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// The program interpreted once before timing; every timed run takes all three from the cache.
void BM_Pipeline_SphereSmoothenRelax_SecondRun(benchmark::State& state) {
  std::unique_ptr<Interpreter> interpreter = pipeline_interpreter();
  if (!interpreter->interpret().outcome) {
    state.SkipWithError("the pipeline failed");
    return;
  }
  for (auto _ : state) {
    const InterpretResult result = interpreter->interpret();
    benchmark::DoNotOptimize(result.stmt_logs.data());
  }
}
BENCHMARK(BM_Pipeline_SphereSmoothenRelax_SecondRun)->Unit(benchmark::kMicrosecond);

}  // namespace
