// A project of many statements opened and run through the application: the App on a headless
// window (the renderer on lavapipe, the user interface drawn every frame), Open as the Menu
// carries it out, then frames until the pipeline has run and its results are drawn. The peer
// is the headless core alone: the same file read and interpreted on this thread.
//
// Two projects, written once per size into the temporary folder:
//   chain: one "Create Box" and N - 1 "Transform" statements, each moving the one before;
//   boxes: N "Create Box" statements side by side (N visible meshes; the peer only, since
//          drawing that many meshes is the renderer's part and is measured there).
// The App runs the chain with "Draw used geometry" off, so that the frame draws its last
// result while every result is uploaded.
//
// Counters of the App: open_ms (reading the file, a new session, every statement pushed),
// run_ms (frames until the server has the program, ran it and its results are uploaded),
// draw_ms (the frame that draws them), frame_ms (the mean of ten frames after), opened_MB,
// ran_MB and resident_MB (resident memory after each step), peak_MB (the process's peak so
// far: run one size per process for a clean figure, with --benchmark_filter).
#ifdef MV_BENCH_HAS_GPU

#include "interpreter/interpreter.h"
#include "interpreter/project.h"
#include "interpreter_funcs/func_table.h"
#include "lib/app.h"
#include "lib/event_handler.h"
#include "process_memory.h"
#include "renderer/gpu/device.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace morvex;
using bench::peak_mb;
using bench::resident_mb;

enum class Shape { Boxes, Chain };

// The project text as the program writes it, built without the program's writer.
std::filesystem::path project_file(Shape shape, int64_t count) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      fmt::format("morvex-bench-{}-{}.morvex", shape == Shape::Boxes ? "boxes" : "chain", count);
  if (std::filesystem::exists(path))
    return path;
  std::ofstream out(path, std::ios::binary);
  out << "Project(\r\n    version: 1,\r\n    stmts: [\r\n";
  for (int64_t i = 0; i < count; ++i) {
    if (shape == Shape::Boxes || i == 0) {
      out << fmt::format(
          "        VarDecl(VarDeclStmt(ident: VarIdent({}), init_expr: CallExpr(ident: "
          "FuncIdent(1), args: [Lit(Float3(({}, {}, 0))), Lit(Float3((0, 0, 0))), "
          "Lit(Float3((1, 1, 1))), Lit(Boolean(false)), Lit(Boolean(false))]))),\r\n",
          i, 2 * (i % 300), 2 * (i / 300));
    } else {
      out << fmt::format(
          "        VarDecl(VarDeclStmt(ident: VarIdent({}), init_expr: CallExpr(ident: "
          "FuncIdent(4000), args: [Var(VarExpr(ident: VarIdent({}))), Lit(Float3((0.01, 0, "
          "0))), Lit(Float3((0, 0, 0))), Lit(Float3((1, 1, 1))), Lit(Boolean(true)), "
          "Lit(Boolean(false)), Lit(Boolean(false))]))),\r\n",
          i, i - 1);
    }
  }
  out << "    ],\r\n)";
  return path;
}

// One loop iteration of the program, as the event loop drives it.
void run_frame(App& app, ControlFlow& flow) {
  handle_event(app, NewEventsEvent{}, flow);
  handle_event(app, MainEventsClearedEvent{}, flow);
}

bool is_idle(const App& app) {
  return !app.session->has_pending_edit() && !app.session->is_interpreting();
}

void BM_OpenAndRunLargeProject(benchmark::State& state, Shape shape) {
  const int64_t count = state.range(0);
  const std::filesystem::path path = project_file(shape, count);
  // Every result is in the scene maps, used ones too.
  const size_t shown = static_cast<size_t>(count);
  renderer::gpu::set_validation_mode(renderer::gpu::ValidationMode::Off);
  double frame_ms = 0;
  double resident = 0;
  double open_ms = 0;
  double run_ms = 0;
  double draw_ms = 0;
  double opened_mb = 0;
  double ran_mb = 0;
  using Ms = std::chrono::duration<double, std::milli>;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<App> app = create_app({}, {.loop = nullptr, .headless_size = {1280, 720}});
    // "Draw used geometry" off: only the chain's last result is drawn.
    app->draw_used_geometry = false;
    ControlFlow flow = ControlFlow::Poll;
    for (int i = 0; i < 3; ++i)
      run_frame(*app, flow);
    state.ResumeTiming();

    // Open: read the file, push every statement to a new session.
    const auto t0 = std::chrono::steady_clock::now();
    open_project_from_menu(*app, path.string());
    const auto t1 = std::chrono::steady_clock::now();
    opened_mb = resident_mb();
    // Run: frames until the server has the program, has run it and the results are taken
    // (their meshes uploaded); then the frame that draws them.
    do {
      run_frame(*app, flow);
    } while (!is_idle(*app) || app->scene.scene_meshes.size() < shown);
    const auto t2 = std::chrono::steady_clock::now();
    ran_mb = resident_mb();
    run_frame(*app, flow);
    const auto t3 = std::chrono::steady_clock::now();
    open_ms = Ms(t1 - t0).count();
    run_ms = Ms(t2 - t1).count();
    draw_ms = Ms(t3 - t2).count();

    state.PauseTiming();
    if (app->project.error || app->session->last_error())
      state.SkipWithError("the project did not run");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
      run_frame(*app, flow);
    frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               10;
    resident = resident_mb();
    app->session->shut_down();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["statements"] = static_cast<double>(count);
  state.counters["open_ms"] = open_ms;
  state.counters["run_ms"] = run_ms;
  state.counters["draw_ms"] = draw_ms;
  state.counters["frame_ms"] = frame_ms;
  state.counters["opened_MB"] = opened_mb;
  state.counters["ran_MB"] = ran_mb;
  state.counters["resident_MB"] = resident;
  state.counters["peak_MB"] = peak_mb();
}

// The peer: the file read and interpreted without the application.
void BM_InterpretLargeProjectHeadless(benchmark::State& state, Shape shape) {
  const int64_t count = state.range(0);
  const std::filesystem::path path = project_file(shape, count);
  double resident = 0;
  for (auto _ : state) {
    auto project = interpreter::open_project(path);
    if (!project) {
      state.SkipWithError("the project did not open");
      return;
    }
    interpreter::Interpreter interpreter(interpreter_funcs::build_func_table());
    interpreter.set_prog(std::move(project->stmts));
    const interpreter::InterpretResult result = interpreter.interpret();
    if (!result.outcome)
      state.SkipWithError("the project did not run");
    resident = resident_mb();
    benchmark::DoNotOptimize(result);
  }
  state.counters["statements"] = static_cast<double>(count);
  state.counters["resident_MB"] = resident;
  state.counters["peak_MB"] = peak_mb();
}

BENCHMARK_CAPTURE(BM_OpenAndRunLargeProject, chain, Shape::Chain)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InterpretLargeProjectHeadless, boxes, Shape::Boxes)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InterpretLargeProjectHeadless, chain, Shape::Chain)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // MV_BENCH_HAS_GPU
