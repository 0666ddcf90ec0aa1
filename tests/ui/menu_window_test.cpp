/*
 * Drives the menu window with simulated clicks and hovers and checks what it reports, changes and
 * writes. Each frame the fixture's draw() passes its own state to menu_window and appends the
 * returned MenuActions to reports. A click can thus show up in three places: in the reports, in
 * changed fixture fields such as mode or project, and in the notification queue. File dialogs are
 * replaced by FakeDialogs, which records the arguments and returns a preset answer. The export
 * tests also need a real Session, because its pipeline and interpretation state decide whether the
 * button acts.
 */
#include "ui/menu_window.h"

#include "support/test_funcs.h"
#include "ui/ui_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace morvex::ui {
namespace {

using testing_support::DrawFn;
using testing_support::UiHarness;
using Clock = std::chrono::steady_clock;

constexpr std::string_view busy_warning =
    "WARNING: All operations must be executed before exporting.";
constexpr std::string_view empty_warning =
    "WARNING: Can not export empty scene.\nTry adding operations to the pipeline and executing "
    "first.";

// The strings are owned copies because the dialog arguments are views, which may dangle once the
// call returns.
struct DialogCall {
  std::string title;
  std::string default_path;
  std::vector<std::string> patterns;
  std::string description;
};

// Dialogs that record their calls and give a fixed answer.
struct FakeDialogs {
  std::vector<DialogCall> open_calls;
  std::vector<DialogCall> save_calls;
  // Empty stands for a cancelled dialog, which is also the state a test starts in. Open and save
  // share this answer.
  std::optional<std::string> answer;

  static DialogCall record(std::string_view title, std::string_view default_path,
                           std::span<const std::string_view> patterns,
                           std::string_view description) {
    return {std::string(title), std::string(default_path),
            std::vector<std::string>(patterns.begin(), patterns.end()), std::string(description)};
  }
  MenuDialogs dialogs() {
    // The callbacks capture this, so the FakeDialogs must outlive the MenuDialogs and must not
    // move.
    return MenuDialogs{
        .open_file =
            [this](std::string_view t, std::string_view d, std::span<const std::string_view> p,
                   std::string_view s) {
              open_calls.push_back(record(t, d, p, s));
              return answer;
            },
        .save_file =
            [this](std::string_view t, std::string_view d, std::span<const std::string_view> p,
                   std::string_view s) {
              save_calls.push_back(record(t, d, p, s));
              return answer;
            },
    };
  }
};

void expect_project_dialog(const DialogCall& call, const char* title, const char* path) {
  EXPECT_EQ(call.title, title);
  EXPECT_EQ(call.default_path, path);
  EXPECT_EQ(call.patterns, std::vector<std::string>{"*.morvex"});
  EXPECT_EQ(call.description, "Morvex project (.morvex)");
}

class MenuWindow : public ::testing::Test {
 protected:
  UiHarness h;
  // Held by pointer: a fixture's destructor must not throw, the session's may.
  std::unique_ptr<session::Session> owned_session = std::make_unique<session::Session>(
      session::Session::with_funcs([] { return test_funcs::make_test_funcs(); }));
  // Members are initialised in declaration order, so this reference must stay below owned_session.
  session::Session& session = *owned_session;
  // Fixed for the whole test, so that expiry times can be compared exactly.
  Clock::time_point now = Clock::now();
  ViewportMode mode = ViewportMode::ShadedWithEdges;
  bool draw_used = true;
  ProjectState project;
  Notifications notifications;
  bool screenshot_open = false;
  bool about_open = false;
  FakeDialogs fake;
  std::vector<MenuActions> reports;  // one per frame

  DrawFn draw() {
    return [this](const UiFrame& frame) {
      reports.push_back(menu_window(frame, now, mode, draw_used, project, session, notifications,
                                    screenshot_open, about_open, fake.dialogs()));
    };
  }
  void run_frames(int count) { h.run_frames(count, draw()); }
  // Clicks `label`; `reports` then holds the frames of the click only.
  void click(std::string_view label) {
    // The label must have been drawn before it can be found, and the frames needed for that must
    // not count as part of the click.
    run_frames(2);
    reports.clear();
    h.click(label, draw());
  }
  // How many frames of `reports` satisfy `pred`.
  template <class Pred>
  int frames_where(Pred pred) const {
    // Counting frames instead of looking at the last one catches an action reported twice during a
    // click that spans several frames.
    int count = 0;
    for (const MenuActions& a : reports)
      count += pred(a) ? 1 : 0;
    return count;
  }
  std::vector<std::string> notification_texts() const {
    std::vector<std::string> texts;
    for (const Notification& n : notifications.queue())
      texts.push_back(n.text);
    return texts;
  }
  void hover(std::string_view label) {
    run_frames(2);
    const auto p = UiHarness::find_text(label);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(p) << label;
    h.move_to(*p);
    // Extra frames with the mouse at rest let ImGui register the hover and lay out the tooltip.
    run_frames(3);
  }
  // Lets the interpreter finish what the session sent.
  void finish_interpretation() {
    // The time limit turns an interpretation that does not end into a failed assertion. Events are
    // discarded, since the tests read only the session's state.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (session.is_interpreting() && Clock::now() < deadline) {
      session.poll(Clock::now(), [](session::SessionEvent) {});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(session.is_interpreting());
  }
};

TEST_F(MenuWindow, SitsAtTheTopRightWithAFixedSize) {
  run_frames(2);
  const ImGuiWindow* window = ImGui::FindWindowByName("Menu");
  ASSERT_NE(window, nullptr);
  // 1280 - 170 = 1110: the width of 160 plus a margin of 10.
  EXPECT_EQ(window->Pos.x, 1280 - 170);
  EXPECT_EQ(window->Pos.y, 10);
  EXPECT_EQ(window->Size.x, 160);
  EXPECT_EQ(window->Size.y, 321);
  EXPECT_TRUE(UiHarness::find_text("Menu"));

  // After one frame at 800 wide x must be 630, so the position has to follow the display while the
  // window is open, not just when it appears.
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  run_frames(1);
  EXPECT_EQ(window->Pos.x, 800 - 170);
}

TEST_F(MenuWindow, ShowsTheFrameRate) {
  run_frames(3);
  // ImGui updates Framerate in NewFrame, so the value read here is still the one the last frame
  // printed.
  EXPECT_TRUE(UiHarness::find_text(fmt::format("{:.3f} fps", ImGui::GetIO().Framerate)));
}

TEST_F(MenuWindow, ViewportModeClickSetsTheModeAndNotifiesAlsoWhenAlreadyActive) {
  struct Case {
    const char* label;
    ViewportMode mode;
    const char* notification;
  };
  const Case cases[] = {
      {"Shaded", ViewportMode::Shaded, "Viewport mode changed to Shaded."},
      {"Wireframes", ViewportMode::Wireframes, "Viewport mode changed to Wireframes."},
      {"Shaded with Edges", ViewportMode::ShadedWithEdges,
       "Viewport mode changed to Shaded with Edges (Wireframes)."},
      {"X-RAY", ViewportMode::XRay,
       "Viewport mode changed to X-Ray: Shaded with internal Edges (Wireframes)."},
  };
  for (const Case& c : cases) {
    // The inactive round starts from a different mode: X-Ray, or Shaded when X-Ray itself is the
    // case. The active round starts from the mode being clicked, where only the notification shows
    // that the click worked.
    for (bool already_active : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (already_active ? " (active)" : ""));
      mode = already_active
                 ? c.mode
                 : (c.mode == ViewportMode::XRay ? ViewportMode::Shaded : ViewportMode::XRay);
      // A new queue per round, so the comparison below sees this click's message alone.
      notifications = Notifications();
      click(c.label);
      EXPECT_EQ(mode, c.mode);
      EXPECT_EQ(notification_texts(), std::vector<std::string>{c.notification});
      EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Info);
      EXPECT_EQ(notifications.queue().front().expires_at, now + std::chrono::seconds(5));
    }
  }
}

TEST_F(MenuWindow, DrawUsedGeometryToggles) {
  click("Draw used geometry");
  EXPECT_FALSE(draw_used);
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.draw_used_toggled; }), 1);
  EXPECT_EQ(notification_texts(),
            std::vector<std::string>{"Viewport now doesn't draw used geometry."});

  // click() clears the reports but not the notifications, so the flag counts 1 again while the new
  // message is the second in the queue.
  click("Draw used geometry");
  EXPECT_TRUE(draw_used);
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.draw_used_toggled; }), 1);
  EXPECT_EQ(notification_texts().back(), "Viewport now draws used geometry.");
}

TEST_F(MenuWindow, ResetViewportReportsOnceAndNotifies) {
  click("Reset viewport");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.reset_viewport; }), 1);
  EXPECT_EQ(notification_texts(),
            std::vector<std::string>{"Viewport camera reset to fit all visible geometry."});
}

TEST_F(MenuWindow, NewWithoutUnsavedChangesStartsANewProject) {
  click("New");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.new_project; }), 1);
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.pending_action.has_value(); }), 0);
}

TEST_F(MenuWindow, NewWithUnsavedChangesAsksFirst) {
  project.unsaved_changes = true;
  click("New");
  // The two reports exclude each other: a click that asks must not also start the new project, or
  // the unsaved work would be lost before the answer.
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.new_project; }), 0);
  EXPECT_EQ(frames_where(
                [](const MenuActions& a) { return a.pending_action == PendingAction::NewProject; }),
            1);
  EXPECT_FALSE(project.pending_action);  // the frame stores the reported one
}

TEST_F(MenuWindow, NewRequestedWhileAnActionIsPendingGoesAheadAndClearsIt) {
  // After "Discard changes": still unsaved, the action still pending, New requested.
  run_frames(2);
  project.unsaved_changes = true;
  project.pending_action = PendingAction::NewProject;
  project.new_requested = true;
  // Drops the two frames run before the request, so reports[0] is the frame that handles it.
  reports.clear();
  run_frames(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].new_project);
  // unsaved_changes is still true here, so the request has to skip the question; otherwise the
  // prompt just answered would come back.
  EXPECT_FALSE(reports[0].pending_action);
  EXPECT_FALSE(reports[1].new_project);  // the request is used up
  EXPECT_FALSE(project.pending_action);
  EXPECT_FALSE(project.new_requested);
}

TEST_F(MenuWindow, NewRequestedAfterASaveGoesAheadInTheFirstFrame) {
  project.new_requested = true;
  // No earlier frames and no mouse input: the flag alone triggers the action.
  run_frames(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].new_project);
  EXPECT_FALSE(project.new_requested);
}

TEST_F(MenuWindow, OpenRunsTheOpenDialog) {
  fake.answer = "/tmp/box.morvex";
  click("Open");
  ASSERT_EQ(fake.open_calls.size(), 1u);
  expect_project_dialog(fake.open_calls[0], "Open", "");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.open_path == "/tmp/box.morvex"; }), 1);

  fake.answer.reset();  // cancelled
  click("Open");
  EXPECT_EQ(fake.open_calls.size(), 2u);
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.open_path.has_value(); }), 0);
}

TEST_F(MenuWindow, OpenWithUnsavedChangesAsksWithoutADialog) {
  project.unsaved_changes = true;
  click("Open");
  EXPECT_TRUE(fake.open_calls.empty());
  EXPECT_EQ(frames_where([](const MenuActions& a) {
              return a.pending_action == PendingAction::OpenProject;
            }),
            1);
}

TEST_F(MenuWindow, OpenRequestedAfterDiscardShowsTheDialogOnce) {
  run_frames(2);
  project.unsaved_changes = true;
  project.pending_action = PendingAction::OpenProject;
  project.open_requested = true;
  fake.answer = "/tmp/a.morvex";
  reports.clear();
  run_frames(2);
  // Two frames but one call: the request is cleared in the frame that serves it, otherwise the
  // dialog would open again in the next.
  EXPECT_EQ(fake.open_calls.size(), 1u);
  EXPECT_EQ(reports[0].open_path, "/tmp/a.morvex");
  EXPECT_FALSE(reports[0].pending_action);
  EXPECT_FALSE(project.pending_action);
  EXPECT_FALSE(project.open_requested);
}

TEST_F(MenuWindow, SaveWithAKnownPathReturnsItWithoutADialog) {
  project.path = "/tmp/known.morvex";
  click("Save");
  // The fake has no answer set, so the path reported can only come from the project.
  EXPECT_TRUE(fake.save_calls.empty());
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.save_path == "/tmp/known.morvex"; }),
            1);
}

TEST_F(MenuWindow, SaveWithoutAPathAsksAndACancelReturnsNothing) {
  // The fake's answer is still empty, which counts as cancel: the dialog runs once but no frame
  // carries a path.
  click("Save");
  ASSERT_EQ(fake.save_calls.size(), 1u);
  expect_project_dialog(fake.save_calls[0], "Save", "new_project.morvex");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.save_path.has_value(); }), 0);

  fake.answer = "/tmp/new.morvex";
  click("Save");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.save_path == "/tmp/new.morvex"; }), 1);
}

TEST_F(MenuWindow, SaveAsAlwaysAsks) {
  project.path = "/tmp/known.morvex";
  fake.answer = "/tmp/other.morvex";
  click("Save as...");
  // The known path neither skips the dialog nor serves as its default name.
  ASSERT_EQ(fake.save_calls.size(), 1u);
  expect_project_dialog(fake.save_calls[0], "Save", "new_project.morvex");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.save_path == "/tmp/other.morvex"; }),
            1);
}

TEST_F(MenuWindow, ScreenshotAndAboutOpenTheirModals) {
  // The menu only sets flags. No modal is drawn in this fixture, so About stays clickable while
  // screenshot_open is true.
  click("Save screenshot...");
  EXPECT_TRUE(screenshot_open);
  EXPECT_FALSE(about_open);
  click("About");
  EXPECT_TRUE(about_open);
}

TEST_F(MenuWindow, ExportObjOfAnEmptyPipelineDoesNothingAndWarns) {
  click("Export OBJ...");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.export_obj; }), 0);
  run_frames(2);  // the tooltip of the still hovered button
  EXPECT_TRUE(UiHarness::find_text(empty_warning));
  EXPECT_FALSE(UiHarness::find_text(busy_warning));
  EXPECT_TRUE(
      UiHarness::find_text("Opens a system dialog for exporting all unused geometry into "
                           "an OBJ file."));
}

TEST_F(MenuWindow, ExportObjWithAnEditAwaitingInterpretationDoesNothingAndWarns) {
  // The statement is pushed but not interpreted, so the pipeline is busy yet not empty and just
  // one warning applies.
  session.push_prog_stmt(now,
                         test_funcs::stmt(0, test_funcs::make_mesh_id, {test_funcs::lit_float(1)}));
  click("Export OBJ...");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.export_obj; }), 0);
  run_frames(2);
  EXPECT_TRUE(UiHarness::find_text(busy_warning));
  EXPECT_FALSE(UiHarness::find_text(empty_warning));
}

TEST_F(MenuWindow, ExportObjWhileInterpretingAnEmptyPipelineShowsBothWarningsInOrder) {
  // Running on no statements makes both conditions true at once.
  session.interpret();
  ASSERT_TRUE(session.is_interpreting());
  hover("Export OBJ...");
  const auto busy = UiHarness::find_text(busy_warning);
  const auto empty = UiHarness::find_text(empty_warning);
  ASSERT_TRUE(busy);
  ASSERT_TRUE(empty);
  EXPECT_LT(busy->y, empty->y);
}

TEST_F(MenuWindow, ExportObjOfAnInterpretedPipelineIsReported) {
  session.push_prog_stmt(now,
                         test_funcs::stmt(0, test_funcs::make_mesh_id, {test_funcs::lit_float(1)}));
  // Interpreting and then waiting clears both obstacles: the pipeline has a statement, and no edit
  // is left waiting.
  session.interpret();
  finish_interpretation();
  ASSERT_FALSE(session.has_pending_edit());
  click("Export OBJ...");
  EXPECT_EQ(frames_where([](const MenuActions& a) { return a.export_obj; }), 1);
  run_frames(2);
  EXPECT_FALSE(UiHarness::find_text(busy_warning));
  EXPECT_FALSE(UiHarness::find_text(empty_warning));
}

TEST_F(MenuWindow, GreysOnlyExportObj) {
  run_frames(3);
  // The fixture starts with an empty pipeline, so the export button is greyed. About serves as the
  // normal colour, which "Save as..." must match.
  const ImU32 export_color = UiHarness::find_all_text("Export OBJ...").back().color;
  const ImU32 about_color = UiHarness::find_all_text("About").back().color;
  EXPECT_NE(export_color, about_color);
  EXPECT_EQ(UiHarness::find_all_text("Save as...").back().color, about_color);
}

TEST_F(MenuWindow, TooltipsOfTitleBarAndButtons) {
  struct Case {
    const char* label;
    const char* tooltip_line;
  };
  const Case cases[] = {
      {"Menu", "Screenshot and file management."},
      {"Shaded",
       "The geometry will be shaded with solid color and no edges will be "
       "highlighted."},
      {"Reset viewport", "RESET VIEWPORT CAMERA"},
      {"New", "The new project is not saved by default and has to be saved manually."},
      {"Open", "OPEN PROJECT FROM A .morvex FILE"},
      {"Save", "SAVE PROJECT INTO THE CURRENT A .morvex FILE"},
      {"Save as...", "SAVE PROJECT INTO A NEW .morvex FILE"},
      {"Save screenshot...", "SAVE SCREENSHOT"},
      {"About", "Program description and credits."},
  };
  // One line per tooltip identifies it. Each hover moves the mouse off the label before, so an old
  // tooltip cannot satisfy the next check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hover(c.label);
    EXPECT_TRUE(UiHarness::find_text(c.tooltip_line));
  }
}

}  // namespace
}  // namespace morvex::ui
