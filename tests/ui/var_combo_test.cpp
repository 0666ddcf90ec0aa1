/*
 * Checks the labels, candidates and selection of the variable combo, first through its plain
 * functions and then as the pipeline window draws it in headless frames. The plain tests push
 * statements into a Session and compare the returned values. The window tests wrap a session in
 * PipelineDraw and run a frame first, because an item id can only be computed from a window that
 * already exists. They then click or capture text, and read the stored argument back from the same
 * session.
 */
#include "ui/var_combo.h"

#include "interpreter/ast.h"
#include "session/session.h"
#include "session/session_support.h"
#include "ui/operation_pipeline_window.h"
#include "ui/ui_harness.h"
#include "ui/window_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::ui {
namespace {

using interpreter::Expr;
using interpreter::LitExpr;
using interpreter::Ty;
using interpreter::VarIdent;
using session::testing_support::box;
using session::testing_support::make_stmt;
using session::testing_support::moved;
using session::testing_support::var;
using namespace testing_support;

constexpr uint64_t import_group_id = 2000;

// The result counts as a mesh group: the tests below find it under Ty::MeshArray and not under
// Ty::Mesh.
interpreter::Stmt import_group(uint64_t var_ident) {
  return make_stmt(var_ident, import_group_id,
                   {LitExpr::make_string("group.obj"), LitExpr::make_boolean(true),
                    LitExpr::make_boolean(true), LitExpr::make_boolean(false)});
}

// Keeps the order of the candidates, so the comparisons below check order as well as content.
std::vector<std::string> labels(const std::vector<VarCandidate>& candidates) {
  std::vector<std::string> out;
  for (const VarCandidate& c : candidates)
    out.push_back(c.label);
  return out;
}

TEST(VarCombo, LabelsNameTheResultAndTheStatementFromOne) {
  EXPECT_EQ(var_combo_label(0, "Box", false), "Box #1");
  EXPECT_EQ(var_combo_label(11, "Welded Mesh", false), "Welded Mesh #12");
  EXPECT_EQ(var_combo_label(2, "Imported Group", true), "[Imported Group] #3");
}

TEST(VarCombo, OffersOnlyEarlierStatementsOfTheType) {
  session::Session session = session::Session::new_session();
  const session::TimePoint t = session::Clock::now();
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, import_group(1));
  session.push_prog_stmt(t, moved(2, 0, 1));
  session.push_prog_stmt(t, moved(3, 2, 1));

  // The second argument is a statement's position, and only statements before it count; position 0
  // has none.
  EXPECT_TRUE(var_candidates(session, 0, Ty::Mesh).empty());
  EXPECT_EQ(labels(var_candidates(session, 2, Ty::Mesh)), std::vector<std::string>{"Box #1"});
  // Position 4 is one past the last statement, so all four are considered. The numbers count
  // statements, not candidates: the group takes #2, so the next mesh is #3.
  EXPECT_EQ(labels(var_candidates(session, 4, Ty::Mesh)),
            (std::vector<std::string>{"Box #1", "Transformed Mesh #3", "Transformed Mesh #4"}));
  EXPECT_EQ(labels(var_candidates(session, 4, Ty::MeshArray)),
            std::vector<std::string>{"[Imported Group] #2"});
  // Statement 1 is the group itself, and a statement is not its own candidate.
  EXPECT_TRUE(var_candidates(session, 1, Ty::MeshArray).empty());
}

TEST(VarCombo, SelectsOnlyAVariableThatIsACandidate) {
  session::Session session = session::Session::new_session();
  const session::TimePoint t = session::Clock::now();
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, import_group(1));
  session.push_prog_stmt(t, box(2));
  const std::vector<VarCandidate> candidates = var_candidates(session, 2, Ty::Mesh);
  EXPECT_EQ(selected_candidate(candidates, var(0)), std::optional<size_t>(0));
  EXPECT_EQ(selected_candidate(candidates, var(1)), std::nullopt);  // a mesh group
  EXPECT_EQ(selected_candidate(candidates, var(2)), std::nullopt);  // not earlier
  EXPECT_EQ(selected_candidate(candidates, var(9)), std::nullopt);  // undeclared
  EXPECT_EQ(selected_candidate(candidates, LitExpr::make_nil()), std::nullopt);
  EXPECT_EQ(selected_candidate(candidates, LitExpr::make_float(1)), std::nullopt);
}

// --- In the pipeline window ---

struct PipelineDraw {
  // Held by reference, so a choice made in the window changes the session the test inspects.
  session::Session& session;
  // Stays true once a frame has reported, so a test can read it after several frames.
  bool reported = false;

  // The returned function captures this, so the PipelineDraw must outlive its use.
  DrawFn fn() {
    return [this](const UiFrame& frame) {
      // The window call stands left of ||; the other way round, it would no longer be drawn once
      // reported is true.
      reported = operation_pipeline_window(frame, session::Clock::now(), session) || reported;
    };
  }
};

TEST(VarCombo, ReferencesToLaterOrWrongTypedStatementsShowNoSelection) {
  session::Session session = session::Session::new_session();
  const session::TimePoint t = session::Clock::now();
  session.push_prog_stmt(t, moved(0, 1, 1));  // refers to the next statement
  session.push_prog_stmt(t, box(1));
  session.push_prog_stmt(t, import_group(2));
  session.push_prog_stmt(t, moved(3, 2, 1));  // refers to the mesh group
  session.push_prog_stmt(t, moved(4, 1, 1));  // refers to the box
  UiHarness h(Theme::Dark, ImVec2(1280, 2400));
  PipelineDraw draw{session};
  h.run(draw.fn());
  const std::string text = frame_text(h, draw.fn());
  EXPECT_EQ(count_of(text, "<Select one option>"), 2) << text;
  EXPECT_EQ(count_of(text, "Box #2"), 1) << text;
}

TEST(VarCombo, FirstStatementOffersOnlyTheEmptyItemWhichStoresNil) {
  session::Session session = session::Session::new_session();
  // No statement declares variable 7, so the argument starts out as something other than the nil
  // checked at the end.
  session.push_prog_stmt(session::Clock::now(), moved(0, 7, 1));
  UiHarness h(Theme::Dark);
  PipelineDraw draw{session};
  h.run(draw.fn());
  // The preview is followed by the label on its line, so the combo is found by its id.
  click_item(h, "Operation pipeline", item_id("Operation pipeline", "Mesh##0-0"), draw.fn());
  ASSERT_NE(ImGui::FindWindowByName(combo_list_window), nullptr);
  const std::string list = frame_text(h, draw.fn());
  // Nothing but the header and the combo: the list holds only the empty item.
  EXPECT_EQ(count_of(list, "#1"), 1) << list;
  EXPECT_EQ(list.find("Box"), std::string::npos) << list;
  // Offering the statement itself would show "Transformed Mesh #1", which this would match; the
  // combo's own label does not, since Dear ImGui hides the text from ## on.
  EXPECT_EQ(list.find("Mesh #"), std::string::npos) << list;
  // Opening the list is not yet a change.
  EXPECT_FALSE(draw.reported);

  click_item(h, combo_list_window, item_id(combo_list_window, "##empty"), draw.fn());
  EXPECT_TRUE(draw.reported);
  EXPECT_EQ(session.stmts()[0].var_decl.init_expr.args[0], Expr(LitExpr::make_nil()));
}

TEST(VarCombo, ChoosingACandidateStoresItsVariable) {
  session::Session session = session::Session::new_session();
  const session::TimePoint t = session::Clock::now();
  // Identifiers 5 and 6 differ from positions 0 and 1, so storing the position behind "Box #1"
  // instead of var(5) would fail.
  session.push_prog_stmt(t, box(5));
  session.push_prog_stmt(t, moved(6, 9, 1));
  UiHarness h(Theme::Funky);
  PipelineDraw draw{session};
  h.run(draw.fn());
  click_item(h, "Operation pipeline", item_id("Operation pipeline", "Mesh##1-0"), draw.fn());
  h.click("Box #1", draw.fn());
  EXPECT_TRUE(draw.reported);
  EXPECT_EQ(session.stmts()[1].var_decl.init_expr.args[0], var(5));
  const std::string text = frame_text(h, draw.fn());
  EXPECT_EQ(count_of(text, "<Select one option>"), 0) << text;
}

}  // namespace
}  // namespace morvex::ui
