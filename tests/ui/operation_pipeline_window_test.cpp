/*
 * Drives the pipeline window through ImGui frames and checks both what is drawn and what the
 * session holds afterwards. A fixture owns a session and a harness; the harness feeds clicks, keys
 * and drags into frames that draw the window, the window writes edits back into the session's
 * statements, and its return value is gathered in a flag. Widgets are addressed by labels that end
 * in "##statement-argument", both counted from zero. Interpretation finishes only through polling,
 * so a test that starts a run polls until the session is idle before it relies on edits again or
 * ends.
 */
#include "ui/operation_pipeline_window.h"

#include "interpreter/ast.h"
#include "session/session.h"
#include "session/session_support.h"
#include "support/test_funcs.h"
#include "ui/operations_window.h"
#include "ui/ui_harness.h"
#include "ui/window_probe.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <glm/vec3.hpp>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::ui {
namespace {

using interpreter::CallExpr;
using interpreter::Expr;
using interpreter::FuncIdent;
using interpreter::LitExpr;
using interpreter::Stmt;
using interpreter::VarIdent;
using session::testing_support::box;
using session::testing_support::make_stmt;
using namespace testing_support;

constexpr const char* pipeline = "Operation pipeline";

// A statement calling `func_ident` with the arguments the Operations window gives it.
Stmt new_stmt(const session::Session& session, uint64_t var_ident, uint64_t func_ident) {
  // The arguments depend on what the session already holds. After push(1), a push(4000) gets the
  // box's variable as its mesh; in an empty session it would get nil. Statements must therefore be
  // built in program order.
  const interpreter::Func& func = *session.funcs().at(FuncIdent{func_ident});
  return Stmt{
      {VarIdent{var_ident},
       CallExpr{FuncIdent{func_ident}, new_stmt_args(func.param_info(), session.mesh_var_per_stmt(),
                                                     session.mesh_array_var_per_stmt())}}};
}

// The reference points into the session's own statements, so use it before the next edit replaces
// them. Both indices count from zero and must exist.
const Expr& arg_of(const session::Session& session, size_t stmt_index, size_t arg_index) {
  return session.stmts()[stmt_index].var_decl.init_expr.args[arg_index];
}

class PipelineWindow : public ::testing::Test {
 protected:
  // At the default height a handful of open statements overflows the window, which the scrolling
  // tests rely on. A test that needs every statement visible at once passes a taller display.
  explicit PipelineWindow(ImVec2 display = ImVec2(1280, 720)) : h_(Theme::Dark, display) {}

  // Taking the session's next identifier keeps variables in step with positions: the first push
  // defines variable 0, the second variable 1.
  void push(uint64_t func_ident) {
    session_.push_prog_stmt(session::Clock::now(),
                            new_stmt(session_, session_.next_var_ident().value, func_ident));
  }

  // One click or key press spans several frames, and the change may be reported in just one of
  // them, so the results are or-ed together. The flag stays set until a test clears it, which it
  // must do before checking a second action. The returned function captures this and must not
  // outlive the fixture.
  DrawFn draw() {
    return [this](const UiFrame& frame) {
      const bool changed = operation_pipeline_window(frame, session::Clock::now(), session_);
      reported_ = reported_ || changed;
    };
  }

  std::unique_ptr<session::Session> owned_session_ =
      std::make_unique<session::Session>(session::Session::new_session());
  // Declared after the owning pointer because members are initialised in declaration order and
  // this reference is bound by dereferencing it.
  session::Session& session_ = *owned_session_;
  UiHarness h_;
  bool reported_ = false;
};

TEST_F(PipelineWindow, HeadersNumberStatementsFromOne) {
  push(1);
  push(4000);
  // The visible number is the index plus one, while the id after "##" is the index itself:
  // statement 0 reads "#1" but carries "##0".
  EXPECT_EQ(stmt_header_label(session_, 0), "#1 Create Box ##0");
  EXPECT_EQ(stmt_header_label(session_, 1), "#2 Transform ##1");
  h_.run(draw());
  const std::string text = frame_text(h_, draw());
  for (const char* shown :
       {"#1 Create Box", "#2 Transform", "Center", "Rotate (deg)", "Scale", "Bounding Box Analysis",
        "Detailed Mesh Analysis", "Mesh", "Box #1", "Move", "Transform around object center"}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(text.find(shown), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("##0"), std::string::npos);  // the id part of a label is not shown
  EXPECT_FALSE(reported_);
}

TEST_F(PipelineWindow, ACheckboxClickReplacesTheStatementUnderTheSameVariable) {
  push(1);
  h_.click("Bounding Box Analysis", draw());
  EXPECT_TRUE(reported_);
  ASSERT_EQ(session_.stmts().size(), 1u);
  // The replacement keeps variable 0, so later statements that refer to the result would still
  // find it.
  EXPECT_EQ(session_.stmts()[0].var_decl.ident, VarIdent{0});
  // Argument 3 starts as true, the operation's default, so a single click must store false.
  EXPECT_EQ(arg_of(session_, 0, 3), Expr(LitExpr::make_boolean(false)));
  EXPECT_TRUE(session_.has_pending_edit());
}

TEST_F(PipelineWindow, WhileInterpretingWidgetsAreGreyedAndEditsDroppedButReported) {
  push(1);
  h_.run(draw());
  h_.run(draw());
  // The full-opacity reading is taken before the run starts, so the drop below 200 further down
  // can only come from the run in flight.
  EXPECT_EQ(text_alpha("Bounding Box Analysis"), 255);
  session_.interpret();  // in flight until a poll takes the result
  const std::vector<Stmt> before = session_.stmts();

  h_.click("Bounding Box Analysis", draw());
  // A reported change means that the user tried to edit, not that the session took the edit: here
  // the flag is set while the statements stay equal to the copy taken before.
  EXPECT_TRUE(reported_);
  EXPECT_EQ(session_.stmts(), before);
  EXPECT_LT(text_alpha("Bounding Box Analysis"), 200);
  EXPECT_LT(text_alpha("Center"), 200);

  // Without this reset the checkbox click above would already satisfy the next check.
  reported_ = false;
  // "Scale##0-2" is argument 2 of statement 0, and component 0 is its x value. Drags take a
  // different input path from checkboxes, so the drop is checked for both.
  type_into_drag(h_, pipeline, component_id(pipeline, "Scale##0-2", 0), "7", draw());
  EXPECT_TRUE(reported_);
  EXPECT_EQ(session_.stmts(), before);

  // Taking the result ends the in-flight state; the same click that was dropped before must now
  // reach the statement.
  poll_until_idle(session_);
  reported_ = false;
  h_.click("Bounding Box Analysis", draw());
  EXPECT_TRUE(reported_);
  EXPECT_EQ(arg_of(session_, 0, 3), Expr(LitExpr::make_boolean(false)));
  EXPECT_EQ(text_alpha("Bounding Box Analysis"), 255);
}

// Typing into a drag widget of the first statement's parameter.
struct TypedCase {
  // Also becomes the suffix of the generated test name, so it must be unique and hold only
  // letters, digits and underscores.
  const char* name;
  uint64_t func_ident;
  // The test reads the argument index from the digits after the first '-', so the text before the
  // "##" must not contain a hyphen.
  const char* widget;  // the parameter widget's label
  int component;       // -1 for a one-value drag
  const char* typed;
  // The whole literal after the edit. For vector parameters this includes the components that were
  // not typed into, which keep their defaults.
  Expr stored;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

class TypedValues : public PipelineWindow, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValues, AreClampedAsTheRulesSay) {
  const TypedCase& c = GetParam();
  push(c.func_ident);
  h_.run(draw());
  // A one-value drag is a single item, but each component of a vector drag has its own id, so the
  // two need different lookups.
  const ImGuiID id =
      c.component < 0 ? item_id(pipeline, c.widget) : component_id(pipeline, c.widget, c.component);
  type_into_drag(h_, pipeline, id, c.typed, draw());
  EXPECT_TRUE(reported_);
  const std::string label(c.widget);
  // For "Iterations##0-1" the substring after '-' is "1", which gives argument 1.
  const size_t arg_index = std::stoul(label.substr(label.find('-') + 1));
  EXPECT_EQ(arg_of(session_, 0, arg_index), c.stored)
      << interpreter::to_string(arg_of(session_, 0, arg_index));
}

// The limits do not act alike for all types. Negative text for an unsigned value becomes 0, or the
// minimum where there is one, so -4 turns into 2 for Parallels. A two-value drag is raised to its
// minimum, -2 becoming -1, but a value above its maximum is kept: 2 stays 2 although the range
// ends at 1.
INSTANTIATE_TEST_SUITE_P(
    PipelineWindow, TypedValues,
    ::testing::Values(
        // "Relax" iterations: Uint 0..255.
        TypedCase{"uint_above_max", 6000, "Iterations##0-1", -1, "300", LitExpr::make_uint(255)},
        // "Voxelize Mesh" grow: Uint without limits.
        TypedCase{"uint_negative_without_min", 8000, "Grow##0-2", -1, "-4", LitExpr::make_uint(0)},
        // "Create UV Sphere" parallels: Uint with min 2.
        TypedCase{"uint_negative_with_min", 2, "Parallels##0-3", -1, "-4", LitExpr::make_uint(2)},
        // "Voxel Morph" factor: Float 0..1.
        TypedCase{"float_above_max", 10000, "Factor##0-4", -1, "1.5", LitExpr::make_float(1)},
        // "Voxel Noise" volume range: Float2 -1..1, default (-0.25, 0.25).
        TypedCase{"float2_above_max_stays", 8004, "Volume range##0-5", 1, "2",
                  LitExpr::make_float2({-0.25f, 2.0f})},
        TypedCase{"float2_below_min_raised", 8004, "Volume range##0-5", 0, "-2",
                  LitExpr::make_float2({-1.0f, 0.25f})},
        // "Voxelize Mesh" voxel size: Float3 with min 0.005 only.
        TypedCase{"float3_below_min_raised", 8000, "Voxel Size##0-1", 2, "-3",
                  LitExpr::make_float3({1.0f, 1.0f, 0.005f})}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// Text typed into a drag widget applies once the field is left, however it is left; Escape
// drops it. Until then the statement keeps its value and autorun waits.
TEST_F(PipelineWindow, TypedTextAppliesOnlyOnceTheFieldIsLeft) {
  // One way of ending a text entry, with the centre expected afterwards. The action runs while
  // "0.6" is typed but not yet applied, so stored is either the typed x or, for Escape, the old
  // zero.
  struct Case {
    const char* name;
    std::function<void()> leave;
    glm::vec3 stored;
    bool still_editing;  // Tab moves on to the next component's text
  };
  const Case cases[] = {
      {"Enter", [this] { h_.press_key(GLFW_KEY_ENTER, draw()); }, {0.6f, 0, 0}, false},
      {"keypad Enter", [this] { h_.press_key(GLFW_KEY_KP_ENTER, draw()); }, {0.6f, 0, 0}, false},
      {"Tab", [this] { h_.press_key(GLFW_KEY_TAB, draw()); }, {0.6f, 0, 0}, true},
      {"click elsewhere",
       [this] {
         // The point is taken from the window's current rectangle, 40 pixels in from the left and
         // 20 up from the bottom, so the click lands in the same window but off the field.
         const ImGuiWindow* window = ImGui::FindWindowByName(pipeline);
         h_.click_at(ImVec2(window->Pos.x + 40, window->Pos.y + window->Size.y - 20), draw());
       },
       {0.6f, 0, 0},
       false},
      {"Escape", [this] { h_.press_key(GLFW_KEY_ESCAPE, draw()); }, {0, 0, 0}, false},
  };
  push(1);  // "Create Box", centre (0, 0, 0)
  session_.set_autorun_delay(std::chrono::milliseconds(100));
  h_.run(draw());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts from a fresh box with no run in flight, so the value stored by one way of
    // leaving cannot pass for the result of the next.
    session_.set_prog_stmt_at(session::Clock::now(), 0, box(0));
    poll_until_idle(session_);
    reported_ = false;
    start_typing_into_drag(h_, pipeline, component_id(pipeline, "Center##0-0", 0), "0.6", draw());
    EXPECT_FALSE(reported_);
    EXPECT_EQ(arg_of(session_, 0, 0), Expr(LitExpr::make_float3({0, 0, 0})));
    EXPECT_TRUE(session_.edit_in_progress());
    // Polling with a time one hour ahead steps far past the 100 ms delay without waiting. If the
    // open field did not hold autorun back, this call would start a run and consume the pending
    // edit.
    session_.poll(session::Clock::now() + std::chrono::hours(1), [](session::SessionEvent) {});
    EXPECT_TRUE(session_.has_pending_edit()) << "autorun waits for the edit";
    EXPECT_FALSE(session_.is_interpreting());

    c.leave();
    h_.run_frames(2, draw());
    EXPECT_EQ(arg_of(session_, 0, 0), Expr(LitExpr::make_float3(c.stored)))
        << interpreter::to_string(arg_of(session_, 0, 0));
    EXPECT_EQ(session_.edit_in_progress(), c.still_editing);
    // Tab has applied x = 0.6 but opened the y component for typing. Escape closes that entry;
    // otherwise the next pass would begin with an active field.
    if (c.still_editing) {
      h_.press_key(GLFW_KEY_ESCAPE, draw());
      h_.run(draw());
      EXPECT_FALSE(session_.edit_in_progress());
    }
    // Holds for each way of leaving, Escape included: a leftover entry could be applied to a
    // statement later on.
    EXPECT_FALSE(h_.ui().shared.pending_text_entry.has_value());
  }
}

// A drag applies while it moves; autorun waits until the button is released.
TEST_F(PipelineWindow, DragsApplyAtOnceAndHoldAutorunUntilReleased) {
  push(1);
  session_.set_autorun_delay(std::chrono::milliseconds(100));
  h_.run(draw());
  const std::optional<ImVec2> p =
      find_item(h_, pipeline, component_id(pipeline, "Center##0-0", 0), draw());
  ASSERT_TRUE(p.has_value());
  // The press gets a frame of its own before the mouse moves, so that ImGui makes the widget
  // active first and then sees the movement as a drag.
  h_.send(MouseButtonEvent{.button = 0, .pressed = true});
  h_.run(draw());
  // The offsets are measured from the starting point, so the mouse ends 30 pixels to the right,
  // one frame per 10 pixels.
  for (int step = 1; step <= 3; ++step) {
    h_.move_to(ImVec2(p->x + 10.0f * step, p->y));
    h_.run(draw());
  }
  // The drag's speed is not fixed here. The test only needs a positive value that it can compare
  // again after the release, to show that letting go neither reverts nor adds to it.
  const float moved = arg_of(session_, 0, 0).get_lit().get_float3().x;
  EXPECT_GT(moved, 0.0f) << "applied while the button is still held";
  EXPECT_TRUE(session_.edit_in_progress());
  // The delay has long passed at this time, so nothing but the held button can keep the edit
  // pending.
  session_.poll(session::Clock::now() + std::chrono::hours(1), [](session::SessionEvent) {});
  EXPECT_TRUE(session_.has_pending_edit()) << "autorun waits for the drag";
  EXPECT_FALSE(session_.is_interpreting());

  h_.send(MouseButtonEvent{.button = 0, .pressed = false});
  h_.run_frames(2, draw());
  EXPECT_FALSE(session_.edit_in_progress());
  EXPECT_EQ(arg_of(session_, 0, 0).get_lit().get_float3().x, moved);
  // The same poll as before, now with the button up, must let autorun take the edit.
  session_.poll(session::Clock::now() + std::chrono::hours(1), [](session::SessionEvent) {});
  // Autorun took the edit (its result may already have come with the same poll).
  EXPECT_FALSE(session_.has_pending_edit());
  poll_until_idle(session_);
}

TEST_F(PipelineWindow, FailedStatementShowsErrorColoursAndTheErrorAsTooltip) {
  push(1);
  // Built by hand because push() would fill in the box's variable as the mesh. All seven arguments
  // are present and nil for the mesh is the only misfit, so the box succeeds and the second
  // statement fails.
  session_.push_prog_stmt(session::Clock::now(),
                          make_stmt(1, 4000,
                                    {LitExpr::make_nil(), LitExpr::make_float3({0, 0, 0}),
                                     LitExpr::make_float3({0, 0, 0}),
                                     LitExpr::make_float3({1, 1, 1}), LitExpr::make_boolean(true),
                                     LitExpr::make_boolean(false), LitExpr::make_boolean(false)}));
  run_and_wait(session_);
  ASSERT_TRUE(session_.last_error().has_value());

  h_.run(draw());
  h_.run(draw());
  // The mouse is not on the failed header yet, so the plain error colour is expected here and the
  // hovered one only after the move below.
  EXPECT_TRUE(window_has_colour(pipeline, h_.ui().palette.error_header));

  // The failed header's tooltip: the error text on the error background.
  const std::optional<ImVec2> failed_header = UiHarness::find_text("#2 Transform");
  ASSERT_TRUE(failed_header.has_value());
  h_.move_to(*failed_header);
  h_.run(draw());
  const std::string failed_text = frame_text(h_, draw());
  EXPECT_NE(failed_text.find("Function <func 4000> declared to take param (optional=false) "
                             "type Mesh, but given Nil on input 2"),
            std::string::npos)
      << failed_text;
  // "##Tooltip_00" is the name ImGui itself gives its first tooltip window. Looking in both
  // windows tells the tooltip's background apart from the hovered header, which share a colour.
  EXPECT_TRUE(window_has_colour("##Tooltip_00", h_.ui().palette.error_header_hovered));
  EXPECT_TRUE(window_has_colour(pipeline, h_.ui().palette.error_header_hovered));
  // The text buffer is shared UI state, so drawing the error must not leave its text behind for
  // the next user of the buffer.
  EXPECT_TRUE(h_.ui().shared.text_buffer.empty());

  // Every other header shows its operation's description.
  const std::optional<ImVec2> box_header = UiHarness::find_text("#1 Create Box");
  ASSERT_TRUE(box_header.has_value());
  h_.move_to(*box_header);
  h_.run(draw());
  const std::string box_text = frame_text(h_, draw());
  EXPECT_NE(box_text.find("CREATE MESH BOX"), std::string::npos) << box_text;
  EXPECT_NE(box_text.find("Creates a new mesh box made of 12 welded triangles and 8 vertices."),
            std::string::npos);
  EXPECT_EQ(box_text.find("Function <func 4000>"), std::string::npos);
  EXPECT_FALSE(window_has_colour("##Tooltip_00", h_.ui().palette.error_header_hovered));
}

TEST_F(PipelineWindow, ParameterTooltipShowsItsDescription) {
  push(1);
  h_.run(draw());
  const std::optional<ImVec2> p = UiHarness::find_text("Detailed Mesh Analysis");
  ASSERT_TRUE(p.has_value());
  h_.move_to(*p);
  h_.run(draw());
  const std::string text = frame_text(h_, draw());
  EXPECT_NE(text.find("Reports detailed analytic information on the created mesh."),
            std::string::npos)
      << text;
}

TEST_F(PipelineWindow, ConsoleShowsLogLinesAndScrollsToNewOnes) {
  push(1);  // "Create Box" with its bounding box report
  run_and_wait(session_);
  // Kept as a baseline for the second run. More than three lines are required because the scroll
  // checks below mean nothing unless the log overflows its console.
  const size_t line_count = session_.stmt_logs()[0].size();
  ASSERT_GT(line_count, 3u);
  // ImGui applies a scroll request when the window next begins, so Scroll is read only after extra
  // frames.
  h_.run_frames(3, draw());
  ASSERT_EQ(h_.ui().shared.console_line_counts.size(), 1u);
  EXPECT_EQ(h_.ui().shared.console_line_counts[0], line_count);
  const std::string text = frame_text(h_, draw());
  EXPECT_NE(text.find(session_.stmt_logs()[0].back().message), std::string::npos) << text;

  const ImGuiWindow* console = nullptr;
  // ImGui names a child window after its parent and label and then appends a hash, hence the
  // prefix match. With one statement there is only one such console; with eleven or more,
  // "##console0" would still match just the first.
  for (const ImGuiWindow* window : GImGui->Windows) {
    if (std::string_view(window->Name).starts_with("Operation pipeline/##console0"))
      console = window;
  }
  ASSERT_NE(console, nullptr);
  EXPECT_GT(console->ScrollMax.y, 0.0f);
  EXPECT_GT(console->Scroll.y, 0.0f);

  // A second run appends lines, and the count follows.
  run_and_wait(session_);
  h_.run_frames(2, draw());
  EXPECT_EQ(h_.ui().shared.console_line_counts[0], session_.stmt_logs()[0].size());
  EXPECT_GT(session_.stmt_logs()[0].size(), line_count);
}

TEST_F(PipelineWindow, ConsoleCountsFollowTheStatementCount) {
  push(1);
  push(1);
  h_.run(draw());
  // The counts live in the UI state and follow the session only when the window is drawn, so a
  // frame has to run after each push or pop before the size is read.
  EXPECT_EQ(h_.ui().shared.console_line_counts.size(), 2u);
  session_.pop_prog_stmt(session::Clock::now());
  h_.run(draw());
  EXPECT_EQ(h_.ui().shared.console_line_counts.size(), 1u);
}

TEST_F(PipelineWindow, ScrollFlagScrollsToTheEndOnce) {
  for (int i = 0; i < 6; ++i)
    push(1);
  h_.run_frames(2, draw());
  const ImGuiWindow* window = ImGui::FindWindowByName(pipeline);
  ASSERT_NE(window, nullptr);
  // Without overflow Scroll could never leave zero, and the final check would fail for the wrong
  // reason.
  ASSERT_GT(window->ScrollMax.y, 0.0f);
  EXPECT_EQ(window->Scroll.y, 0.0f);
  // The flag is a one-time request: the window clears it when it acts, so that the user can scroll
  // away again afterwards.
  h_.ui().shared.scroll_pipeline_to_bottom = true;
  h_.run_frames(2, draw());
  EXPECT_FALSE(h_.ui().shared.scroll_pipeline_to_bottom);
  EXPECT_GT(window->Scroll.y, 0.0f);
}

// A long pipeline draws only the statements in view, yet scrolls over all of them.
TEST_F(PipelineWindow, ALongPipelineDrawsOnlyTheStatementsInView) {
  constexpr size_t count = 300;
  for (size_t i = 0; i < count; ++i)
    push(1);
  h_.run_frames(2, draw());
  // Counts the console windows ImGui has ever created, since it keeps a window in its list after
  // it stops being drawn. The number therefore grows as the view moves, which is why the limit is
  // 10 at the top and 20 after the jump to the end.
  const auto consoles = [] {
    int n = 0;
    for (const ImGuiWindow* window : GImGui->Windows)
      n += std::string_view(window->Name).starts_with("Operation pipeline/##console") ? 1 : 0;
    return n;
  };
  std::string text = frame_text(h_, draw());
  EXPECT_NE(text.find("#1 Create Box"), std::string::npos);
  EXPECT_EQ(text.find("#300 Create Box"), std::string::npos);
  EXPECT_LT(consoles(), 10);

  // Every statement counts for the scroll range: an open "Create Box" is over 100 pixels.
  const ImGuiWindow* window = ImGui::FindWindowByName(pipeline);
  ASSERT_NE(window, nullptr);
  // With 300 statements this demands over 30000 pixels, far more than the few drawn ones could add
  // up to.
  EXPECT_GT(window->ContentSize.y, 100.0f * count);

  h_.ui().shared.scroll_pipeline_to_bottom = true;
  h_.run_frames(3, draw());
  text = frame_text(h_, draw());
  EXPECT_NE(text.find("#300 Create Box"), std::string::npos) << text;
  // The space after the 1 matters: "#1 " does not match "#100 " or "#291 ", which belong to other
  // statements.
  EXPECT_EQ(text.find("#1 Create Box"), std::string::npos);
  EXPECT_LT(consoles(), 20);
}

TEST_F(PipelineWindow, AddingThroughTheOperationsWindowScrollsThePipeline) {
  for (int i = 0; i < 6; ++i)
    push(1);
  Notifications notifications;
  // The pipeline is drawn before the Operations window, so a scroll request made by a button there
  // is first seen by the pipeline one frame later. The frames run after the click allow for that.
  const DrawFn both = [&](const UiFrame& frame) {
    operation_pipeline_window(frame, session::Clock::now(), session_);
    operations_window(frame, session::Clock::now(), session_, notifications,
                      std::chrono::milliseconds(100));
  };
  h_.run_frames(2, both);
  const ImGuiWindow* window = ImGui::FindWindowByName(pipeline);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Scroll.y, 0.0f);
  h_.click("Create Plane", both);
  EXPECT_EQ(session_.stmts().size(), 7u);
  h_.run_frames(2, both);
  EXPECT_GT(window->Scroll.y, 0.0f);
}

// A plain text parameter: none of the pipeline's operations has one, the test table's
// "all_types" does (its last parameter "S").
class TextField : public ::testing::Test {
 protected:
  DrawFn draw() {
    return [this](const UiFrame& frame) {
      // The window call must stay on the left of the ||. The other way round, a flag that is
      // already true would skip the call and the window would no longer be drawn.
      reported_ = operation_pipeline_window(frame, session::Clock::now(), session_) || reported_;
    };
  }

  std::unique_ptr<session::Session> owned_session_ = std::make_unique<session::Session>(
      session::Session::with_funcs([] { return test_funcs::make_test_funcs(); }));
  session::Session& session_ = *owned_session_;
  UiHarness h_{Theme::Dark};
  bool reported_ = false;
};

TEST_F(TextField, TypedTextBecomesTheLiteralAndIsReadOnlyWhileInterpreting) {
  session_.push_prog_stmt(
      session::Clock::now(),
      test_funcs::stmt(0, test_funcs::all_types_id,
                       {LitExpr::make_boolean(false), LitExpr::make_int(0), LitExpr::make_uint(0),
                        LitExpr::make_float(0), LitExpr::make_float2({0, 0}),
                        LitExpr::make_float3({0, 0, 0}), LitExpr::make_string("")}));
  h_.run(draw());
  // The text is the seventh parameter, so its argument index is 6.
  const ImGuiID field = item_id(pipeline, "S##0-6");
  click_item(h_, pipeline, field, draw());
  h_.type("abc", draw());
  // Applied only once the field is left (here with Enter); until then autorun waits.
  EXPECT_FALSE(reported_);
  EXPECT_EQ(arg_of(session_, 0, 6), Expr(LitExpr::make_string("")));
  EXPECT_TRUE(session_.edit_in_progress());
  h_.press_key(GLFW_KEY_ENTER, draw());
  EXPECT_TRUE(reported_);
  EXPECT_EQ(arg_of(session_, 0, 6), Expr(LitExpr::make_string("abc")));
  EXPECT_FALSE(session_.edit_in_progress());
  EXPECT_TRUE(h_.ui().shared.text_buffer.empty());

  session_.interpret();
  reported_ = false;
  // Unlike a checkbox or a drag, whose dropped edits are still reported, the text field takes no
  // input during a run, so the flag must stay false as well.
  h_.type("d", draw());
  EXPECT_FALSE(reported_);
  EXPECT_EQ(arg_of(session_, 0, 6), Expr(LitExpr::make_string("abc")));
  poll_until_idle(session_);
}

// --- Statements that only a hand-edited project file can hold ---

class TallPipelineWindow : public PipelineWindow {
 protected:
  // Only statements in view are drawn, and the test searches the drawn text, so the display must
  // be tall enough for all three statements and their notes.
  TallPipelineWindow() : PipelineWindow(ImVec2(1280, 2400)) {}
};

TEST_F(TallPipelineWindow, StatementsItCannotShowAreNotedAndNeverStopTheProgram) {
  const session::TimePoint t = session::Clock::now();
  // An operation the table does not hold.
  session_.push_prog_stmt(t, make_stmt(0, 7, {LitExpr::make_float(1)}));
  // "Create Box" with one argument too few and a wrong kind of literal for "Scale".
  session_.push_prog_stmt(
      t, make_stmt(1, 1,
                   {LitExpr::make_float3({0, 0, 0}), LitExpr::make_float3({0, 0, 0}),
                    LitExpr::make_uint(3), LitExpr::make_boolean(true)}));
  // "Transform" with a number for its mesh and a variable for "Move".
  session_.push_prog_stmt(
      t, make_stmt(2, 4000,
                   {LitExpr::make_float(2), session::testing_support::var(1),
                    LitExpr::make_float3({0, 0, 0}), LitExpr::make_float3({1, 1, 1}),
                    LitExpr::make_boolean(true), LitExpr::make_boolean(false),
                    LitExpr::make_boolean(false), LitExpr::make_boolean(false)}));
  h_.run(draw());
  const std::string text = frame_text(h_, draw());
  // The number given as a mesh is expected to appear as a choice with nothing selected, while the
  // other misfits get a note that names the parameter and prints the argument. The box lacks its
  // fifth argument, so that widget is missing from its part.
  for (const char* shown :
       {"#1 Unknown operation <func 7>",
        "This operation is unknown to this version of the program, so its inputs cannot be "
        "shown.",
        "The operation takes 5 inputs but the statement holds 4.",
        "Scale: <uint 3> does not fit this input.", "Bounding Box Analysis",
        "The operation takes 7 inputs but the statement holds 8.", "<Select one option>",
        "Move: (var <var 1>) does not fit this input."}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(text.find(shown), std::string::npos) << text;
  }
  EXPECT_EQ(count_of(text, "Detailed Mesh Analysis"), 1);  // only the Transform's

  // The arguments that fit stay editable.
  click_item(h_, pipeline, item_id(pipeline, "Bounding Box Analysis##1-3"), draw());
  EXPECT_TRUE(reported_);
  EXPECT_EQ(arg_of(session_, 1, 3), Expr(LitExpr::make_boolean(false)));
  // Editing argument 3 must not fill in the missing fifth one: the statement keeps its four
  // arguments.
  EXPECT_EQ(session_.stmts()[1].var_decl.init_expr.args.size(), 4u);
}

}  // namespace
}  // namespace morvex::ui
