/*
 * Checks how new statements get their arguments, when the window's buttons are usable and what
 * clicking them does. The first tests call the argument and state functions directly; the later
 * ones draw the window in a harness and follow a click into the session, the notifications and the
 * shared UI state. Button states are computed from the session before a frame is drawn, so a
 * change made during one frame shows in the next. Starting a run or toggling autorun is not
 * reported as a change to the program.
 */
#include "ui/operations_window.h"

#include "interpreter/ast.h"
#include "session/session.h"
#include "session/session_support.h"
#include "ui/notifications.h"
#include "ui/ui_harness.h"
#include "ui/window_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvex::ui {
namespace {

using namespace std::chrono_literals;
using interpreter::Expr;
using interpreter::FuncIdent;
using interpreter::LitExpr;
using interpreter::VarIdent;
using session::testing_support::box;
using session::testing_support::var;
using namespace testing_support;

// Looks up the parameters and both per-statement variable lists in the session, so the result
// changes as statements are added.
std::vector<Expr> args_for(const session::Session& session, uint64_t func_ident) {
  return new_stmt_args(session.funcs().at(FuncIdent{func_ident})->param_info(),
                       session.mesh_var_per_stmt(), session.mesh_array_var_per_stmt());
}

std::vector<std::string> texts(const Notifications& notifications) {
  std::vector<std::string> out;
  for (const Notification& n : notifications.queue())
    out.push_back(n.text);
  return out;
}

TEST(NewStmtArgs, EmptyPipelineGivesDefaultsAndNilMeshes) {
  const session::Session session = session::Session::new_session();
  EXPECT_EQ(args_for(session, 1),
            (std::vector<Expr>{LitExpr::make_float3({0, 0, 0}), LitExpr::make_float3({0, 0, 0}),
                               LitExpr::make_float3({1, 1, 1}), LitExpr::make_boolean(true),
                               LitExpr::make_boolean(false)}));
  // With no earlier statement there is no variable to refer to. Both kinds of mesh input, the
  // single mesh of 4000 and the group of 2001, fall back to nil instead of being left out, so the
  // argument count still matches.
  EXPECT_EQ(args_for(session, 4000)[0], Expr(LitExpr::make_nil()));
  EXPECT_EQ(args_for(session, 2001)[0], Expr(LitExpr::make_nil()));
  EXPECT_EQ(args_for(session, 8004),
            (std::vector<Expr>{LitExpr::make_float3({-1, -1, -1}), LitExpr::make_float3({1, 1, 1}),
                               LitExpr::make_float3({0.1f, 0.1f, 0.1f}), LitExpr::make_float(0.1f),
                               LitExpr::make_float(1), LitExpr::make_float2({-0.25f, 0.25f}),
                               LitExpr::make_boolean(true), LitExpr::make_boolean(true),
                               LitExpr::make_boolean(true), LitExpr::make_boolean(false)}));
  EXPECT_EQ(args_for(session, 2003)[0], Expr(LitExpr::make_string("")));
}

TEST(NewStmtArgs, MissingNumericDefaultsAreZero) {
  // Defaults are filled in per component: with only x set to 3 the pair becomes (3, 0), and with
  // only z set to 4 the triple becomes (0, 0, 4).
  const interpreter::ParamInfo params[] = {
      {"I", "", interpreter::RefinementInt{}},
      {"U", "", interpreter::RefinementUint{}},
      {"F", "", interpreter::RefinementFloat{}},
      {"F2", "", interpreter::RefinementFloat2{.default_x = 3}},
      {"F3", "", interpreter::RefinementFloat3{.default_z = 4}},
  };
  EXPECT_EQ(new_stmt_args(params, {}, {}),
            (std::vector<Expr>{LitExpr::make_int(0), LitExpr::make_uint(0), LitExpr::make_float(0),
                               LitExpr::make_float2({3, 0}), LitExpr::make_float3({0, 0, 4})}));
}

TEST(NewStmtArgs, MeshInputsTakeTheNewestResultOfTheirType) {
  // Each list has one slot per statement, empty where the statement gives no result of that type.
  // The search wants the last filled slot, so the mesh is variable 5 although the final slot is
  // empty. The variables differ from their positions, so an answer given by index would fail.
  const std::vector<std::optional<VarIdent>> meshes = {VarIdent{0}, std::nullopt, VarIdent{5},
                                                       std::nullopt};
  const std::vector<std::optional<VarIdent>> groups = {std::nullopt, VarIdent{3}, std::nullopt,
                                                       VarIdent{7}};
  const interpreter::ParamInfo params[] = {
      {"Mesh 1", "", interpreter::RefinementMesh{}},
      {"Group", "", interpreter::RefinementMeshArray{}},
  };
  EXPECT_EQ(new_stmt_args(params, meshes, groups), (std::vector<Expr>{var(5), var(7)}));
}

TEST(OperationsButtonStates, FollowAutorunInterpretationAndProgramLength) {
  session::Session session = session::Session::new_session();
  // The states are a snapshot and do not follow the session, so they are computed again after each
  // change. An empty program can be run but has nothing to remove.
  OperationsButtonStates s = operations_button_states(session);
  EXPECT_TRUE(s.can_run);
  EXPECT_FALSE(s.can_remove);
  EXPECT_TRUE(s.can_add);
  EXPECT_FALSE(s.autorun);

  // Autorun takes over from the Run button, so can_run goes off although nothing is in flight; the
  // pushed box is what turns can_remove on.
  session.set_autorun_delay(100ms);
  session.push_prog_stmt(session::Clock::now(), box(0));
  s = operations_button_states(session);
  EXPECT_FALSE(s.can_run);
  EXPECT_TRUE(s.can_remove);
  EXPECT_TRUE(s.autorun);

  // A run in flight blocks running, removing and adding at once. The autorun state still reads
  // true, since it mirrors the setting and not the activity.
  session.interpret();
  s = operations_button_states(session);
  EXPECT_FALSE(s.can_run);
  EXPECT_FALSE(s.can_remove);
  EXPECT_FALSE(s.can_add);
  EXPECT_TRUE(s.autorun);
  poll_until_idle(session);
}

// --- The window in frames ---

class OperationsWindow : public ::testing::Test {
 protected:
  // Tall enough for the whole grid.
  OperationsWindow() : h_(Theme::Dark, ImVec2(1280, 3000)) { session_.set_autorun_delay(100ms); }

  // The window is given the same 100 ms that the constructor sets. It is the delay that ticking
  // "Run automatically" restores, because switching it off leaves the session with no delay at
  // all. Changes are or-ed over frames, so the flag is never cleared by drawing.
  DrawFn draw() {
    return [this](const UiFrame& frame) {
      const bool changed =
          operations_window(frame, session::Clock::now(), session_, notifications_, 100ms);
      reported_ = reported_ || changed;
    };
  }

  std::unique_ptr<session::Session> owned_session_ =
      std::make_unique<session::Session>(session::Session::new_session());
  session::Session& session_ = *owned_session_;
  Notifications notifications_;
  UiHarness h_;
  bool reported_ = false;
};

TEST_F(OperationsWindow, OperationButtonsAppendStatementsWithTheNewestInputs) {
  // The order decides the inputs: the group becomes variable 0, the box 1, the transform 2 and the
  // extraction 3, and each click must find the results of those before it.
  for (const char* name : {"Import OBJ as Group", "Create Box", "Transform", "Extract from Group"})
    h_.click(name, draw());
  EXPECT_TRUE(reported_);
  ASSERT_EQ(session_.stmts().size(), 4u);
  for (uint64_t i = 0; i < 4; ++i)
    EXPECT_EQ(session_.stmts()[i].var_decl.ident, VarIdent{i});
  const auto& transform = session_.stmts()[2].var_decl.init_expr;
  EXPECT_EQ(transform.ident, FuncIdent{4000});
  EXPECT_EQ(transform.args[0], var(1));  // the box
  const auto& extract = session_.stmts()[3].var_decl.init_expr;
  EXPECT_EQ(extract.ident, FuncIdent{2001});
  // The transform is the newer statement, but it yields a single mesh. A group input has to pass
  // over it and the box to reach variable 0.
  EXPECT_EQ(extract.args[0], var(0));  // the imported group
  EXPECT_EQ(session_.stmts()[1].var_decl.init_expr.args,
            (std::vector<Expr>{LitExpr::make_float3({0, 0, 0}), LitExpr::make_float3({0, 0, 0}),
                               LitExpr::make_float3({1, 1, 1}), LitExpr::make_boolean(true),
                               LitExpr::make_boolean(false)}));
  // The flag is still set because the pipeline window, which clears it, is not drawn in this
  // fixture.
  EXPECT_TRUE(h_.ui().shared.scroll_pipeline_to_bottom);
  EXPECT_EQ(texts(notifications_),
            (std::vector<std::string>{
                "Added new operation to the Operation pipeline: Import OBJ as Group.",
                "Added new operation to the Operation pipeline: Create Box.",
                "Added new operation to the Operation pipeline: Transform.",
                "Added new operation to the Operation pipeline: Extract from Group."}));
  for (const Notification& n : notifications_.queue())
    EXPECT_EQ(n.level, NotificationLevel::Info);
}

TEST_F(OperationsWindow, RunIsGreyedAndIgnoredWhileAutorunIsOn) {
  session_.push_prog_stmt(session::Clock::now(), box(0));
  h_.run(draw());
  EXPECT_LT(text_alpha("Run (Enter)"), 200);
  // The fixture starts with autorun on, so this click must start no run and add no notification.
  h_.click("Run (Enter)", draw());
  EXPECT_FALSE(session_.is_interpreting());
  EXPECT_TRUE(notifications_.empty());

  h_.click("Run automatically", draw());
  EXPECT_EQ(session_.autorun_delay(), std::nullopt);
  h_.run(draw());  // the states of a frame are computed before it draws
  EXPECT_EQ(text_alpha("Run (Enter)"), 255);
  h_.click("Run (Enter)", draw());
  EXPECT_TRUE(session_.is_interpreting());
  EXPECT_EQ(texts(notifications_),
            std::vector<std::string>{"Execution of the Operation pipeline has started..."});
  EXPECT_FALSE(reported_);  // neither a run nor an autorun toggle is a change
  poll_until_idle(session_);

  h_.click("Run automatically", draw());
  // Ticking the box again brings back the delay handed to the window, not merely some delay.
  EXPECT_EQ(session_.autorun_delay(), std::optional<session::Duration>(100ms));
  EXPECT_FALSE(reported_);
}

TEST_F(OperationsWindow, WhileInterpretingOnlyRunAutomaticallyCounts) {
  session_.push_prog_stmt(session::Clock::now(), box(0));
  session_.interpret();
  h_.run(draw());
  h_.run(draw());
  for (const char* greyed : {"Run (Enter)", "Remove last operation (Del)", "Create Box",
                             "Voxel Morph", "Synchronize Faces"}) {
    SCOPED_TRACE(greyed);
    EXPECT_LT(text_alpha(greyed), 200);
  }
  EXPECT_EQ(text_alpha("Run automatically"), 255);

  // Each of these would leave a different trace if it got through: a second statement, an empty
  // program or a notification. The three checks that follow cover them together.
  for (const char* ignored : {"Create Box", "Remove last operation (Del)", "Run (Enter)"})
    h_.click(ignored, draw());
  EXPECT_EQ(session_.stmts().size(), 1u);
  EXPECT_TRUE(notifications_.empty());
  EXPECT_FALSE(reported_);

  // Autorun can be switched off in the middle of a run, and the run in flight still has to be
  // polled to its end.
  h_.click("Run automatically", draw());
  EXPECT_EQ(session_.autorun_delay(), std::nullopt);
  poll_until_idle(session_);
}

TEST_F(OperationsWindow, RemoveLastIsGreyedInAnEmptyPipeline) {
  h_.run(draw());
  EXPECT_LT(text_alpha("Remove last operation (Del)"), 200);
  h_.click("Remove last operation (Del)", draw());
  EXPECT_FALSE(reported_);
  EXPECT_TRUE(notifications_.empty());

  session_.push_prog_stmt(session::Clock::now(), box(0));
  // The statement was pushed outside the window, so a frame must be drawn before the button's new
  // opacity can be read.
  h_.run(draw());
  EXPECT_EQ(text_alpha("Remove last operation (Del)"), 255);
  h_.click("Remove last operation (Del)", draw());
  EXPECT_TRUE(reported_);
  EXPECT_TRUE(session_.stmts().empty());
  ASSERT_EQ(texts(notifications_),
            std::vector<std::string>{"Removed last operation from the Operation pipeline."});
  // Removing is announced as a warning, whereas adding an operation is only information.
  EXPECT_EQ(notifications_.queue().front().level, NotificationLevel::Warning);
}

TEST_F(OperationsWindow, EachFamilyOfOperationsStartsANewRow) {
  h_.run(draw());
  h_.run(draw());
  // Per family, its operations in order; three to a row.
  const std::vector<std::vector<const char*>> families = {
      {"Create Plane", "Create Box", "Create UV Sphere"},
      {"Import OBJ as Group", "Extract from Group", "Extract Largest", "Import OBJ"},
      {"Transform", "Align", "Snap To Ground"},
      {"Relax", "Smoothen"},
      {"Voxelize Mesh", "Intersection", "Union", "Difference", "Voxel Noise"},
      {"Voxel Morph"},
      {"Disjoint Mesh", "Join Meshes", "Join Group", "Weld", "Revert Faces", "Synchronize Faces"},
  };
  // Each column's position is taken from the first label seen in it, and the labels of later rows
  // are compared with that.
  std::optional<float> column_x[3];
  // Negative means that no row has been seen yet, so the first row sets a position without
  // yielding a step.
  float previous_row_y = -1;
  float row_step = 0;
  float family_step = 0;
  for (const auto& family : families) {
    for (size_t k = 0; k < family.size(); ++k) {
      SCOPED_TRACE(family[k]);
      const std::optional<ImVec2> p = UiHarness::find_text(family[k]);
      ASSERT_TRUE(p.has_value());
      // A family of four wraps: its entry with k = 3 falls into column 0 and starts a second row.
      const size_t column = k % 3;
      if (!column_x[column])
        column_x[column] = p->x;
      EXPECT_NEAR(p->x, *column_x[column], 2.0f);  // buttons centre their labels
      if (column == 0) {
        EXPECT_GT(p->y, previous_row_y);
        if (previous_row_y >= 0) {
          // Families are visited from top to bottom, so this is the distance to the row just
          // above. With k = 0 that row belongs to the previous family; with k = 3 it is in the
          // same one. Each variable keeps the last distance measured, and the final comparison
          // uses those two.
          const float step = p->y - previous_row_y;
          if (k == 0)
            family_step = step;
          else
            row_step = step;
        }
        previous_row_y = p->y;
      } else {
        EXPECT_NEAR(p->y, previous_row_y, 3.0f);  // glyph extents differ per label
      }
    }
  }
  // A family's first row sits below a separator, further down than a row within a family.
  EXPECT_GT(row_step, 0.0f);
  EXPECT_GT(family_step, row_step);
}

}  // namespace
}  // namespace morvex::ui
