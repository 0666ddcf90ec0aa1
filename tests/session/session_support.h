#pragma once
// Statements of the real operations and a poll loop with a deadline, for the session tests.

#include "interpreter/ast.h"
#include "session/session.h"

#include <gtest/gtest.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace morvex::session::testing_support {

using interpreter::Expr;
using interpreter::LitExpr;
using interpreter::Stmt;
using interpreter::VarExpr;

inline constexpr uint64_t create_plane_id = 0;
inline constexpr uint64_t create_box_id = 1;
inline constexpr uint64_t transform_id = 4000;
inline constexpr uint64_t disjoint_mesh_id = 12000;
inline constexpr uint64_t join_meshes_id = 12001;
inline constexpr uint64_t weld_id = 12003;
inline constexpr uint64_t revert_faces_id = 12004;

inline constexpr auto deadline = std::chrono::seconds(10);

inline Stmt make_stmt(uint64_t var_ident, uint64_t func_ident, std::vector<Expr> args) {
  return Stmt{{interpreter::VarIdent{var_ident},
               interpreter::CallExpr{interpreter::FuncIdent{func_ident}, std::move(args)}}};
}

inline Expr f3(float x, float y, float z) {
  return LitExpr::make_float3(glm::vec3(x, y, z));
}
inline Expr flag(bool value) {
  return LitExpr::make_boolean(value);
}
inline Expr var(uint64_t ident) {
  return VarExpr{interpreter::VarIdent{ident}};
}

// "Create Box" at `center` with edge `size`; the analysis flags as given (off: the console
// holds only the timing line).
inline Stmt box(uint64_t var_ident, float size = 1, glm::vec3 center = {0, 0, 0},
                bool bounding_box_analysis = false) {
  return make_stmt(var_ident, create_box_id,
                   {f3(center.x, center.y, center.z), f3(0, 0, 0), f3(size, size, size),
                    flag(bounding_box_analysis), flag(false)});
}

// "Create Plane" of size 1 x 1 at the origin.
inline Stmt plane(uint64_t var_ident) {
  return make_stmt(
      var_ident, create_plane_id,
      {f3(0, 0, 0), f3(0, 0, 0), LitExpr::make_float2(glm::vec2(1, 1)), flag(false), flag(false)});
}

// "Transform" of `input` moved by `dz` along Z.
inline Stmt moved(uint64_t var_ident, uint64_t input, float dz) {
  return make_stmt(
      var_ident, transform_id,
      {var(input), f3(0, 0, dz), f3(0, 0, 0), f3(1, 1, 1), flag(true), flag(false), flag(false)});
}

// A poll callback that keeps every event.
struct Recorder {
  std::vector<SessionEvent> events;

  SessionEventCallback callback() {
    return [this](SessionEvent event) { events.push_back(std::move(event)); };
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const SessionEvent& event : events)
      out.push_back(to_string(event));
    return out;
  }
};

inline bool ends_a_run(const SessionEvent& event) {
  return std::holds_alternative<InterpretFinished>(event) ||
         std::holds_alternative<InterpretFailed>(event);
}

// Polls at `now` until an interpretation ends (the newest event of `recorder` ends a run) or
// the deadline passes. The recorder may hold the events of earlier polls: a poll that sends
// Interpret can already take its result when the server thread answered quickly.
inline void poll_until_run_ends(Session& session, TimePoint now, Recorder& recorder) {
  const SessionEventCallback callback = recorder.callback();
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (recorder.events.empty() || !ends_a_run(recorder.events.back())) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "no end of an interpretation before the deadline";
      return;
    }
    session.poll(now, callback);
    if (recorder.events.empty() || !ends_a_run(recorder.events.back()))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The same with no earlier events; returns every event of those polls.
inline std::vector<SessionEvent> poll_until_run_ends(Session& session, TimePoint now) {
  Recorder recorder;
  poll_until_run_ends(session, now, recorder);
  return std::move(recorder.events);
}

// Starts an interpretation now and returns the events up to its end.
inline std::vector<SessionEvent> run(Session& session, TimePoint now = Clock::now()) {
  session.interpret();
  return poll_until_run_ends(session, now);
}

inline std::vector<std::string> texts(const std::vector<SessionEvent>& events) {
  std::vector<std::string> out;
  for (const SessionEvent& event : events)
    out.push_back(to_string(event));
  return out;
}

}  // namespace morvex::session::testing_support
