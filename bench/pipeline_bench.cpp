// A three-statement pipeline through the interpreter with the real function table: "Create
// UV Sphere" 1000 x 1000 (2,000,000 faces) -> "Smoothen" 1 (8,000,000 faces) -> "Relax" 10.
// The first run computes all three statements; the second takes all three from the cache.
// The first run's counters give each statement's own ">>> Took" time from its log. The first
// run goes at one thread and at every hardware thread (argument 0): threads=1 against threads=0
// is the speed-up of the parallel kernel passes.
//
// BM_Pipeline_SphereSmoothenRelax_ThroughServer runs the pipeline on the interpreter server
// thread, as the program does, and shows what keeping freed memory buys and costs: a first
// run, a second run after an edit of the sphere (all three statements computed again; its time
// is the benchmark's time), then a program of a small sphere in its place. Counters:
// first_run_ms, second_run_cpu_ms (the process's user and system time in the second run: on a
// busy machine closer to the work than the wall time), second_run_faults (page faults of the
// second run, thousands), the resident memory after the large runs (resident_large_MB), after
// the small one (resident_small_MB) and once the server has been idle for longer than
// retained_memory_idle_time (resident_idle_MB), and the longest that an allocation on the
// calling thread took during the second run (run_alloc_max_ms) and while the server released
// memory (idle_alloc_max_ms).
// Run it alone (--benchmark_filter) for clean memory figures.

#include "base/large_buffers.h"
#include "base/log_message.h"
#include "base/parallel.h"
#include "interpreter/ast.h"
#include "interpreter/interpreter.h"
#include "interpreter_funcs/func_table.h"
#include "interpreter_server/interpreter_client.h"
#include "process_memory.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <glm/vec3.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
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

// "Create UV Sphere" at x with `rings` parallels and meridians.
Stmt sphere_stmt(uint32_t rings, float x) {
  return stmt(0, 2,
              {lit_float3(x, 0, 0), lit_float3(0, 0, 0), lit_float3(1, 1, 1), lit_uint(rings),
               lit_uint(rings), lit_boolean(true), lit_boolean(true), lit_boolean(false)});
}

// The statements as the Operations window makes them, with the counts changed; the analysis
// flags at their defaults (the bounding box report only).
Prog sphere_smoothen_relax(uint32_t rings = 1000) {
  return {
      sphere_stmt(rings, 0),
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

using morvex::interpreter_server::Interpret;
using morvex::interpreter_server::InterpreterClient;
using morvex::interpreter_server::InterpretResponse;
using morvex::interpreter_server::RequestId;
using morvex::interpreter_server::SetProg;
using morvex::interpreter_server::SetProgStmtAt;

long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// User and system time of the whole process.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Allocates and frees a block too large for the allocator's per-thread cache, as a frame
// loop might, and returns how long that took: a lock on the heap held elsewhere shows here.
double allocation_ms() {
  const Clock::time_point start = Clock::now();
  auto block = std::make_unique_for_overwrite<char[]>(64 << 10);
  benchmark::DoNotOptimize(block.get());
  block.reset();
  return ms_since(start);
}

// The longest allocation_ms, one allocation a millisecond for `duration`.
double slowest_allocation_ms(std::chrono::milliseconds duration) {
  const Clock::time_point end = Clock::now() + duration;
  double slowest_ms = 0.0;
  while (Clock::now() < end) {
    slowest_ms = std::max(slowest_ms, allocation_ms());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return slowest_ms;
}

// Sends Interpret and waits for its answer; false when it did not come or the run failed.
// With `slowest_ms`, the wait allocates once a millisecond and keeps the longest allocation_ms.
bool run_on_server(InterpreterClient& client, double* slowest_ms = nullptr) {
  const RequestId id = client.send(Interpret{});
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (Clock::now() < deadline) {
    std::optional<morvex::interpreter_server::Response> response = client.receive_for(
        slowest_ms ? std::chrono::milliseconds(1) : std::chrono::milliseconds(1000));
    if (slowest_ms)
      *slowest_ms = std::max(*slowest_ms, allocation_ms());
    if (!response || response->id != id)
      continue;
    const auto* answer = std::get_if<InterpretResponse>(&response->kind);
    return answer != nullptr && answer->result.outcome.has_value();
  }
  return false;
}

void BM_Pipeline_SphereSmoothenRelax_ThroughServer(benchmark::State& state) {
  morvex::parallel::set_thread_count(uint32_t(state.range(0)));
  for (auto _ : state) {
    InterpreterClient client =
        InterpreterClient::start(&morvex::interpreter_funcs::build_func_table);
    client.send(SetProg{sphere_smoothen_relax()});
    const Clock::time_point first_start = Clock::now();
    if (!run_on_server(client)) {
      state.SkipWithError("the first run failed");
      break;
    }
    state.counters["first_run_ms"] = ms_since(first_start);
    // Moving the sphere makes all three statements run again.
    client.send(SetProgStmtAt{0, sphere_stmt(1000, 1)});
    const long faults_before = page_faults();
    const double cpu_before = process_cpu_ms();
    const Clock::time_point second_start = Clock::now();
    double run_alloc_max_ms = 0.0;
    if (!run_on_server(client, &run_alloc_max_ms)) {
      state.SkipWithError("the second run failed");
      break;
    }
    state.SetIterationTime(ms_since(second_start) / 1e3);
    state.counters["run_alloc_max_ms"] = run_alloc_max_ms;
    state.counters["second_run_cpu_ms"] = process_cpu_ms() - cpu_before;
    state.counters["second_run_faults"] = double(page_faults() - faults_before) / 1e3;
    state.counters["resident_large_MB"] = morvex::bench::resident_mb();
    client.send(SetProg{sphere_smoothen_relax(50)});
    if (!run_on_server(client)) {
      state.SkipWithError("the small run failed");
      break;
    }
    state.counters["resident_small_MB"] = morvex::bench::resident_mb();
    state.counters["idle_alloc_max_ms"] =
        slowest_allocation_ms(morvex::retained_memory_idle_time + std::chrono::seconds(1));
    state.counters["resident_idle_MB"] = morvex::bench::resident_mb();
    client.shutdown();
  }
  state.counters["threads_used"] = double(morvex::parallel::thread_count());
  morvex::parallel::set_thread_count(0);
}
BENCHMARK(BM_Pipeline_SphereSmoothenRelax_ThroughServer)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
