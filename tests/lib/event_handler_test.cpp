#include "lib/event_handler.h"

#include "interpreter/project.h"
#include "lib/app_support.h"
#include "lib/decode_image.h"
#include "lib/known_folders.h"
#include "support/log_capture.h"
#include "support/machine_lock.h"
#include "support/stop.h"
#include "support/temp_folder.h"
#include "ui/window_probe.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace morvex {
namespace {

using testing_support::AppDriver;
using testing_support::LogCapture;
using testing_support::TempFolder;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

#ifdef _WIN32
// Windows has no way to point the pictures known folder elsewhere for one process: the
// pictures folder itself, where files() lists and the destructor removes what appeared
// while this lived. Held by one test of the machine at a time, so that another test
// program's screenshot never counts as this one's.
class PicturesFolder {
 public:
  PicturesFolder()
      : lock_("pictures-folder"), folder_(pictures_folder().value_or(std::filesystem::path())) {
    std::filesystem::create_directories(folder_);
    before_ = listing();
  }
  ~PicturesFolder() {
    std::error_code ignored;
    for (const std::filesystem::path& file : files())
      std::filesystem::remove(file, ignored);
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& file : listing()) {
      if (std::find(before_.begin(), before_.end(), file) == before_.end())
        out.push_back(file);
    }
    return out;
  }

 private:
  std::vector<std::filesystem::path> listing() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      out.push_back(entry.path());
    return out;
  }

  testing_support::MachineLock lock_;
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> before_;
};
#else
// XDG_PICTURES_DIR pointed at a folder of the test while it lives.
class PicturesFolder {
 public:
  PicturesFolder() {
    const char* old = std::getenv("XDG_PICTURES_DIR");
    if (old != nullptr)
      old_ = old;
    ::setenv("XDG_PICTURES_DIR", folder_.path().c_str(), 1);
  }
  ~PicturesFolder() {
    if (old_)
      ::setenv("XDG_PICTURES_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_PICTURES_DIR");
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      out.push_back(entry.path());
    return out;
  }

 private:
  TempFolder folder_{"morvex-pictures"};
  std::optional<std::string> old_;
};
#endif

// --- Frame ---

TEST(EventHandler, EveryEventAsksTheLoopToPoll) {
  AppDriver d;
  ControlFlow flow = ControlFlow::Wait;
  handle_event(d.app(), NewEventsEvent{}, flow);
  EXPECT_EQ(flow, ControlFlow::Poll);
  flow = ControlFlow::Wait;
  handle_event(d.app(), WindowEvent{CursorMovedEvent{.x = 3, .y = 4}}, flow);
  EXPECT_EQ(flow, ControlFlow::Poll);
  flow = ControlFlow::Wait;
  handle_event(d.app(), MainEventsClearedEvent{}, flow);
  EXPECT_EQ(flow, ControlFlow::Poll);
  EXPECT_EQ(d.app().input.cursor_position, glm::dvec2(3.0, 4.0));
}

// A click on "Create Box" adds a statement, marks the project edited, and autorun brings the
// box into the scene maps with its GPU copy and the success notification.
TEST(EventHandler, CreateBoxClickRunsAndShowsTheBox) {
  AppDriver d;
  d.frames(2);
  LogCapture log("morvex");
  d.click("Create Box");
  App& app = d.app();
  ASSERT_EQ(app.session->stmts().size(), 1u);
  EXPECT_TRUE(app.project.unsaved_changes);
  EXPECT_EQ(app.window.title(), "Morvex - *unsaved project");
  EXPECT_TRUE(contains(d.notification_texts(),
                       "Added new operation to the Operation pipeline: Create Box."));

  ASSERT_TRUE(d.frames_until([&] { return !app.scene.scene_meshes.empty(); }));
  const SceneMeshKey key{app.session->stmts()[0].var_decl.ident, 0};
  ASSERT_EQ(app.scene.scene_meshes.size(), 1u);
  ASSERT_EQ(app.scene.gpu_meshes.size(), 1u);
  EXPECT_FALSE(app.scene.scene_meshes.at(key).used);
  EXPECT_TRUE(app.renderer->has_scene_mesh(app.scene.gpu_meshes.at(key).id));
  EXPECT_EQ(app.scene.scene_meshes.at(key).mesh->faces().size(), 12u);
  EXPECT_TRUE(contains(d.notification_texts(),
                       "Execution of the Operation pipeline finished successfully."));
  // Logged once the results are in the scene (scripts/large_project waits for it).
  EXPECT_TRUE(contains(log.lines(), "info The scene shows the results of the run"));
  // The result is drawn in every viewport mode without a validation message.
  for (ViewportMode mode : {ViewportMode::Wireframes, ViewportMode::Shaded,
                            ViewportMode::ShadedWithEdges, ViewportMode::XRay}) {
    app.viewport_mode = mode;
    d.frame();
  }
}

// --- Closing and unsaved changes ---

TEST(EventHandler, CloseWithoutUnsavedChangesExits) {
  AppDriver d;
  d.frame();
  d.send(CloseRequestedEvent{});
  d.frame();
  EXPECT_EQ(d.control_flow(), ControlFlow::Exit);
}

TEST(EventHandler, CloseWithUnsavedChangesAsksThenDiscardExits) {
  AppDriver d;
  d.frames(2);
  d.add_box();
  d.send(CloseRequestedEvent{});
  d.frame();
  EXPECT_EQ(d.control_flow(), ControlFlow::Poll);
  EXPECT_EQ(d.app().project.pending_action, PendingAction::Exit);
  EXPECT_TRUE(d.frames_until([] {
    return AppDriver::shows("To preserve unsaved changes in the pipeline please save the project.");
  }));
  d.click("Discard changes");
  EXPECT_EQ(d.control_flow(), ControlFlow::Exit);
}

TEST(EventHandler, CloseWithUnsavedChangesCancelKeepsRunning) {
  AppDriver d;
  d.frames(2);
  d.add_box();
  d.send(CloseRequestedEvent{});
  ASSERT_TRUE(d.frames_until([] { return AppDriver::shows("Discard changes"); }));
  d.click("Cancel");
  EXPECT_EQ(d.control_flow(), ControlFlow::Poll);
  EXPECT_FALSE(d.app().project.pending_action.has_value());
  EXPECT_TRUE(d.app().project.unsaved_changes);
  EXPECT_EQ(d.app().session->stmts().size(), 1u);
}

// "Save" without a project path asks for one; a cancelled dialog keeps the program open with
// the edits, a chosen path saves and then exits.
TEST(EventHandler, CloseWithUnsavedChangesSaveAsksForAPath) {
  TempFolder folder;
  AppDriver d;
  d.frames(2);
  d.add_box();
  // The modal's "Save" lies over the Menu's; wait until the modal shows.
  const auto modal_shows = [] { return AppDriver::shows("Discard changes"); };
  d.send(CloseRequestedEvent{});
  ASSERT_TRUE(d.frames_until(modal_shows));
  d.click("Save");
  EXPECT_EQ(d.control_flow(), ControlFlow::Poll);
  EXPECT_FALSE(d.app().project.pending_action.has_value());
  EXPECT_TRUE(d.app().project.unsaved_changes);

  const std::string chosen = (folder.path() / "closing").string();
  std::vector<std::string> asked;
  d.app().dialogs.save_file = [&](std::string_view title, std::string_view default_path,
                                  std::span<const std::string_view> patterns,
                                  std::string_view description) {
    asked.push_back(std::string(title) + "|" + std::string(default_path) + "|" +
                    std::string(patterns[0]) + "|" + std::string(description));
    return std::optional<std::string>(chosen);
  };
  d.send(CloseRequestedEvent{});
  ASSERT_TRUE(d.frames_until(modal_shows));
  d.click("Save");
  EXPECT_EQ(
      asked,
      (std::vector<std::string>{"Save|new_project.morvex|*.morvex|Morvex project (.morvex)"}));
  EXPECT_EQ(d.control_flow(), ControlFlow::Exit);
  const auto project = interpreter::open_project(chosen + ".morvex");
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->stmts, d.app().session->stmts());
}

// A failed save keeps the program open, logs the error and shows it in the "Error" modal.
TEST(EventHandler, CloseWithUnsavedChangesFailedSaveKeepsRunning) {
  TempFolder folder;
  AppDriver d;
  d.frames(2);
  d.add_box();
  d.app().project.path = (folder.path() / "missing" / "box.morvex").string();
  LogCapture log("morvex");
  d.send(CloseRequestedEvent{});
  ASSERT_TRUE(d.frames_until([] { return AppDriver::shows("Discard changes"); }));
  d.click("Save");
  EXPECT_EQ(d.control_flow(), ControlFlow::Poll);
  EXPECT_FALSE(d.app().project.pending_action.has_value());
  ASSERT_TRUE(d.app().project.error.has_value());
  EXPECT_EQ(d.app().project.error->kind, interpreter::ProjectError::Kind::FileNotFound);
  EXPECT_TRUE(contains(log.lines(), "error Project save failed: File was not found."));
  EXPECT_TRUE(d.frames_until([] { return AppDriver::shows("File was not found."); }));
}

// Closing while another modal shows: "Screenshot" and "About" close and "Unsaved changes"
// shows instead; "Error" stays until "OK", then "Unsaved changes" shows. Its buttons work.
TEST(EventHandler, CloseWhileAnotherModalShowsAsksAboutUnsavedChanges) {
  const std::string question =
      "To preserve unsaved changes in the pipeline please save the project.";
  struct Case {
    const char* name;
    std::function<void(AppDriver&)> open;
    const char* shown;  // a text of the open modal
    bool waits;         // the modal stays until dismissed
  };
  const Case cases[] = {
      {"Screenshot", [](AppDriver& d) { d.press_key(GLFW_KEY_P); }, "Take Screenshot", false},
      {"About", [](AppDriver& d) { d.click("About"); }, "CREDITS", false},
      {"Error",
       [](AppDriver& d) { save_project_from_menu(d.app(), "/nonexistent-folder/box.morvex"); },
       "File was not found.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppDriver d;
    d.frames(2);
    d.add_box();
    c.open(d);
    ASSERT_TRUE(d.frames_until([&] { return AppDriver::shows(c.shown); }));
    d.send(CloseRequestedEvent{});
    d.frame();
    if (c.waits) {
      d.frames(3);
      EXPECT_TRUE(AppDriver::shows(c.shown));
      EXPECT_FALSE(AppDriver::shows(question));
      d.click("OK");
    }
    ASSERT_TRUE(
        d.frames_until([&] { return AppDriver::shows(question); }, std::chrono::seconds(5)));
    EXPECT_FALSE(AppDriver::shows(c.shown));
    EXPECT_FALSE(d.app().screenshot_window_open);
    EXPECT_FALSE(d.app().about_window_open);

    // Cancel keeps the program and the edits; asking again shows the question again.
    d.click("Cancel");
    EXPECT_EQ(d.control_flow(), ControlFlow::Poll);
    EXPECT_FALSE(d.app().project.pending_action.has_value());
    d.frames(2);
    EXPECT_FALSE(AppDriver::shows(question));
    d.send(CloseRequestedEvent{});
    ASSERT_TRUE(
        d.frames_until([&] { return AppDriver::shows(question); }, std::chrono::seconds(5)));
    d.click("Discard changes");
    EXPECT_EQ(d.control_flow(), ControlFlow::Exit);
  }
}

// New with unsaved changes asks; "Discard changes" makes the next frame's Menu start the new
// project, which clears the scene.
TEST(EventHandler, NewWithUnsavedChangesDiscardStartsANewProject) {
  AppDriver d;
  d.frames(2);
  d.add_box();
  ASSERT_EQ(d.app().scene.scene_meshes.size(), 1u);
  d.click("New");
  EXPECT_EQ(d.app().project.pending_action, PendingAction::NewProject);
  EXPECT_EQ(d.app().session->stmts().size(), 1u);
  ASSERT_TRUE(d.frames_until([] { return AppDriver::shows("Discard changes"); }));
  d.click("Discard changes");
  d.frame();
  App& app = d.app();
  EXPECT_TRUE(app.session->stmts().empty());
  EXPECT_TRUE(app.scene.scene_meshes.empty());
  EXPECT_TRUE(app.scene.gpu_meshes.empty());
  EXPECT_FALSE(app.project.pending_action.has_value());
  EXPECT_FALSE(app.project.unsaved_changes);
  EXPECT_EQ(app.window.title(), "Morvex - unsaved project");
  EXPECT_EQ(app.session->autorun_delay(), std::optional<session::Duration>(autorun_delay));
}

// --- Save and Open ---

TEST(EventHandler, SaveThenOpenRoundTrip) {
  TempFolder folder;
  AppDriver d;
  d.frames(2);
  d.add_box();
  App& app = d.app();
  const std::string path = (folder.path() / "box").string();
  LogCapture log("morvex");
  save_project_from_menu(app, path);
  const std::string written = path + ".morvex";
  EXPECT_EQ(app.project.path, written);
  EXPECT_FALSE(app.project.unsaved_changes);
  EXPECT_EQ(app.window.title(), "Morvex - box.morvex");
  EXPECT_TRUE(contains(d.notification_texts(), "Project saved as " + written));
  EXPECT_TRUE(contains(log.lines(), "info Saving project at " + path));
  const interpreter::Prog saved_stmts = app.session->stmts();

  new_project(app);
  EXPECT_TRUE(app.session->stmts().empty());
  EXPECT_FALSE(app.project.path.has_value());

  open_project_from_menu(app, written);
  EXPECT_TRUE(contains(log.lines(), "info Opening new project at " + written));
  EXPECT_EQ(app.session->stmts(), saved_stmts);
  EXPECT_EQ(app.project.path, written);
  EXPECT_FALSE(app.project.unsaved_changes);
  EXPECT_EQ(app.window.title(), "Morvex - box.morvex");
  EXPECT_TRUE(contains(d.notification_texts(), "Opened project " + written));
  // Autorun interprets the opened program.
  EXPECT_TRUE(d.frames_until([&] { return app.scene.scene_meshes.size() == 1; }));
}

TEST(EventHandler, OpeningAFileThatIsNotAProjectKeepsThePipeline) {
  TempFolder folder;
  AppDriver d;
  d.frames(2);
  d.add_box();
  const std::filesystem::path file = folder.write("not_a_project.morvex", "hello");
  LogCapture log("morvex");
  open_project_from_menu(d.app(), file.string());
  ASSERT_TRUE(d.app().project.error.has_value());
  EXPECT_EQ(d.app().project.error->kind, interpreter::ProjectError::Kind::Deserialization);
  EXPECT_EQ(d.app().session->stmts().size(), 1u);
  EXPECT_EQ(d.app().scene.scene_meshes.size(), 1u);
  EXPECT_TRUE(contains(log.lines(), "error " + interpreter::to_string(*d.app().project.error)));
  // The "Error" modal shows it until "OK".
  d.frames(2);
  EXPECT_TRUE(AppDriver::shows("OK"));
  d.click("OK");
  EXPECT_FALSE(d.app().project.error.has_value());
}

// A project may name the largest variable identifier; the next added operation still gets
// one and runs.
TEST(EventHandler, OperationAddedAfterTheLargestIdentifierRuns) {
  TempFolder folder;
  const std::filesystem::path file = folder.write(
      "largest.morvex",
      "Project(version: 1, stmts: [VarDecl(VarDeclStmt(ident: VarIdent(18446744073709551615), "
      "init_expr: CallExpr(ident: FuncIdent(1), args: [Lit(Float3((0, 0, 0))), "
      "Lit(Float3((0, 0, 0))), Lit(Float3((1, 1, 1))), Lit(Boolean(true)), "
      "Lit(Boolean(false))])))])");
  AppDriver d;
  d.frames(2);
  App& app = d.app();
  open_project_from_menu(app, file.string());
  ASSERT_FALSE(app.project.error.has_value());
  ASSERT_TRUE(d.frames_until([&] { return app.scene.scene_meshes.size() == 1; }));
  d.click("Create Box");
  ASSERT_EQ(app.session->stmts().size(), 2u);
  EXPECT_EQ(app.session->stmts()[1].var_decl.ident, interpreter::VarIdent{0});
  EXPECT_TRUE(app.project.unsaved_changes);
  EXPECT_TRUE(d.frames_until([&] { return app.scene.scene_meshes.size() == 2; }));
}

// --- A server thread that a stop ended ---

// An operation whose call stops, which ends the server thread that runs it.
class StoppingFunc final : public interpreter::Func {
 public:
  const interpreter::FuncInfo& info() const override { return info_; }
  bool pure() const override { return true; }
  std::span<const interpreter::ParamInfo> param_info() const override { return {}; }
  interpreter::Ty return_ty() const override { return interpreter::Ty::Mesh; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value>,
                                                          LogSink&) override {
    stop("Broken on purpose");
  }

 private:
  static constexpr interpreter::FuncInfo info_{
      .name = "Stop", .description = "", .return_value_name = "Stop"};
};

// Puts a session into `app` whose server thread has been ended by a stop.
void end_the_server_thread(AppDriver& d) {
  App& app = d.app();
  app.session = std::make_unique<session::Session>(session::Session::with_funcs([] {
    interpreter::FuncTable funcs;
    funcs.emplace(interpreter::FuncIdent{1}, std::make_unique<StoppingFunc>());
    return funcs;
  }));
  app.session->set_autorun_delay(autorun_delay);
  app.session->push_prog_stmt(
      app.frame_time, interpreter::Stmt{{interpreter::VarIdent{0},
                                         interpreter::CallExpr{interpreter::FuncIdent{1}, {}}}});
  ASSERT_TRUE(d.frames_until([&] { return app.session->has_server_ended(); }));
  d.frame();
  EXPECT_TRUE(contains(d.notification_texts(),
                       "Execution of the Operation pipeline finished with error: The interpreter "
                       "stopped unexpectedly. Save the project and restart the program."));
}

// New and Open replace the session whose server ended with a fresh one that works.
TEST(EventHandler, NewAndOpenAfterTheServerEndedBringAFreshInterpreter) {
  TempFolder folder;
  AppDriver d;
  d.frames(2);
  d.add_box();
  App& app = d.app();
  const std::string saved = (folder.path() / "box.morvex").string();
  save_project_from_menu(app, saved);

  struct Case {
    const char* name;
    std::function<void()> replace;
    size_t stmt_count;
  };
  const Case cases[] = {
      {"New", [&] { new_project(app); }, 0},
      {"Open", [&] { open_project_from_menu(app, saved); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end_the_server_thread(d);
    c.replace();
    ASSERT_FALSE(app.session->has_server_ended());
    EXPECT_EQ(app.session->stmts().size(), c.stmt_count);
    EXPECT_EQ(app.session->autorun_delay(), std::optional<session::Duration>(autorun_delay));
    d.add_box();
    EXPECT_TRUE(d.frames_until([&] { return app.scene.scene_meshes.size() == c.stmt_count + 1; }));
  }
  // The program's exit reports the stop that ended a server, as every stop is reported.
  end_the_server_thread(d);
  MV_EXPECT_STOP(app.session->shut_down(), "Interpreter thread panicked before joining");
}

// --- Editing with autorun on ---

// Frames for `duration` of the real clock: what a user's pause between keystrokes gives.
void frames_for(AppDriver& d, session::Duration duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until)
    d.frame();
}

// Adds "Create Box" and "Transform" and waits until both ran; returns the Transform's "Move".
glm::vec3 add_box_and_transform(AppDriver& d) {
  d.add_box();
  d.click("Transform");
  App& app = d.app();
  EXPECT_TRUE(d.frames_until(
      [&] { return !app.session->has_pending_edit() && !app.session->is_interpreting(); }));
  return app.session->stmts().at(1).var_decl.init_expr.args.at(1).get_lit().get_float3();
}

glm::vec3 transform_move(const App& app) {
  return app.session->stmts().at(1).var_decl.init_expr.args.at(1).get_lit().get_float3();
}

// A user types "0.6" into the Transform's Move X, pausing between keys, then Enter; and drags
// Move Y by 60 pixels, holding still halfway. With autorun on, no run starts during either
// edit, and both end with the values they end with when autorun is off.
TEST(EventHandler, AutorunNeverCutsTypingOrDragging) {
  const char* pipeline = "Operation pipeline";
  std::vector<glm::vec3> results;
  for (const bool autorun : {true, false}) {
    SCOPED_TRACE(autorun ? "autorun on" : "autorun off");
    AppDriver d({}, {1280, 1000});
    App& app = d.app();
    d.frames(2);
    ASSERT_EQ(add_box_and_transform(d), glm::vec3(0, 0, 0));
    if (!autorun)
      app.session->set_autorun_delay(std::nullopt);
    // `applied`: the edit has changed the statement already (a drag), so a run would have
    // taken the pending edit.
    const auto edit_is_never_cut = [&](bool applied) {
      EXPECT_FALSE(app.session->is_interpreting());
      EXPECT_TRUE(app.session->edit_in_progress());
      EXPECT_EQ(app.session->has_pending_edit(), applied);
    };

    // Typing: ctrl+click turns the drag into a text field.
    const ImGuiID x = ui::testing_support::component_id(pipeline, "Move##1-1", 0);
    const std::optional<ImVec2> at_x = d.find_item_in_row(pipeline, x, "Move");
    ASSERT_TRUE(at_x.has_value());
    d.send(CursorMovedEvent{.x = at_x->x, .y = at_x->y});
    d.send(ModifiersChangedEvent{.modifiers = {.control = true}});
    d.send(MouseButtonEvent{.button = GLFW_MOUSE_BUTTON_LEFT, .pressed = true});
    d.frame();
    d.send(MouseButtonEvent{.button = GLFW_MOUSE_BUTTON_LEFT, .pressed = false});
    d.send(ModifiersChangedEvent{.modifiers = {}});
    d.frame();
    for (const char c : std::string_view("0.6")) {
      d.send(CharEvent{.codepoint = static_cast<uint32_t>(c)});
      frames_for(d, 3 * autorun_delay);
      edit_is_never_cut(false);
      EXPECT_EQ(transform_move(app), glm::vec3(0, 0, 0)) << "applied only once the field is left";
    }
    d.press_key(GLFW_KEY_ENTER);
    d.frame();
    EXPECT_EQ(transform_move(app), glm::vec3(0.6f, 0, 0));

    // Dragging, held still halfway for longer than the autorun delay.
    const ImGuiID y = ui::testing_support::component_id(pipeline, "Move##1-1", 1);
    const std::optional<ImVec2> at_y = d.find_item_in_row(pipeline, y, "Move");
    ASSERT_TRUE(at_y.has_value());
    d.send(CursorMovedEvent{.x = at_y->x, .y = at_y->y});
    d.send(MouseButtonEvent{.button = GLFW_MOUSE_BUTTON_LEFT, .pressed = true});
    d.frame();
    for (int step = 1; step <= 6; ++step) {
      d.send(CursorMovedEvent{.x = at_y->x + 10.0 * step, .y = at_y->y});
      d.frame();
      if (step == 3) {
        frames_for(d, 3 * autorun_delay);
        edit_is_never_cut(true);
      }
    }
    d.send(MouseButtonEvent{.button = GLFW_MOUSE_BUTTON_LEFT, .pressed = false});
    d.frame();
    EXPECT_FALSE(app.session->edit_in_progress());
    if (autorun) {
      // The run follows the edits.
      ASSERT_TRUE(d.frames_until(
          [&] { return !app.session->has_pending_edit() && !app.session->is_interpreting(); }));
      EXPECT_FALSE(app.session->last_error().has_value());
    }
    results.push_back(transform_move(app));
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NEAR(results[0].x, 0.6f, 1e-6f);
  EXPECT_NEAR(results[0].y, 0.6f, 1e-6f);
}

// --- OBJ paths of a project ---

// The process's current folder set to `folder` while it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A tetrahedron:
//   4
//   |\ 3
//   | \/
//   1--2
constexpr std::string_view tetrahedron_obj =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";

std::string import_obj_project(std::string_view path) {
  return fmt::format(
      "Project(version: 1, stmts: [VarDecl(VarDeclStmt(ident: VarIdent(0), init_expr: "
      "CallExpr(ident: FuncIdent(2000), args: [Lit(String(\"{}\")), Lit(Boolean(true)), "
      "Lit(Boolean(true)), Lit(Boolean(false))])))])",
      path);
}

// One project opened by programs started in different folders: an OBJ path relative to the
// project's folder is found from anywhere; one that only resolves from the folder the program
// runs in (as older projects stored them) still resolves from there.
TEST(EventHandler, ProjectsFindTheirObjFilesFromAnyStartFolder) {
  TempFolder folder;
  const std::filesystem::path root = folder.path();
  for (const char* sub : {"project", "start/models", "elsewhere"})
    std::filesystem::create_directories(root / sub);
  folder.write("project/tetra.obj", tetrahedron_obj);
  folder.write("start/models/old.obj", tetrahedron_obj);
  folder.write("project/new.morvex", import_obj_project("tetra.obj"));
  folder.write("project/old.morvex", import_obj_project("models/old.obj"));
  struct Case {
    const char* name;
    const char* project;
    const char* start;
  };
  const Case cases[] = {
      {"next to the project, started in its folder", "project/new.morvex", "project"},
      {"next to the project, started elsewhere", "project/new.morvex", "elsewhere"},
      {"next to the project, opened by a relative path", "../project/new.morvex", "elsewhere"},
      {"relative to the start folder", "project/old.morvex", "start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurrentFolder current(root / c.start);
    AppDriver d;
    d.frames(2);
    App& app = d.app();
    const std::string path =
        std::string_view(c.project).starts_with("..") ? c.project : (root / c.project).string();
    open_project_from_menu(app, path);
    ASSERT_FALSE(app.project.error.has_value());
    ASSERT_TRUE(d.frames_until(
        [&] { return !app.session->has_pending_edit() && !app.session->is_interpreting(); }));
    EXPECT_FALSE(app.session->last_error().has_value())
        << interpreter::to_string(*app.session->last_error());
    ASSERT_EQ(app.scene.scene_meshes.size(), 1u);
    EXPECT_EQ(app.scene.scene_meshes.begin()->second.mesh->faces().size(), 4u);
  }
}

// Saved from a program started elsewhere, an OBJ next to the project is stored by its name.
TEST(EventHandler, SavedObjPathsAreRelativeToTheProjectFolder) {
  TempFolder folder;
  const std::filesystem::path root = folder.path();
  for (const char* sub : {"project", "elsewhere"})
    std::filesystem::create_directories(root / sub);
  folder.write("project/tetra.obj", tetrahedron_obj);
  const CurrentFolder current(root / "elsewhere");
  AppDriver d;
  d.frames(2);
  App& app = d.app();
  // As the path field stores a chosen file: relative to the current folder.
  using interpreter::LitExpr;
  app.session->push_prog_stmt(
      app.frame_time,
      interpreter::Stmt{
          {interpreter::VarIdent{0},
           interpreter::CallExpr{
               interpreter::FuncIdent{2000},
               {LitExpr::make_string("../project/tetra.obj"), LitExpr::make_boolean(true),
                LitExpr::make_boolean(true), LitExpr::make_boolean(false)}}}});
  const std::filesystem::path project_file = root / "project" / "saved.morvex";
  save_project_from_menu(app, project_file.string());
  ASSERT_FALSE(app.project.error.has_value());
  const auto saved = interpreter::open_project(project_file);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->stmts.at(0).var_decl.init_expr.args.at(0),
            interpreter::Expr(LitExpr::make_string("tetra.obj")));
  // The session keeps its own form of the path.
  EXPECT_EQ(app.session->stmts().at(0).var_decl.init_expr.args.at(0),
            interpreter::Expr(LitExpr::make_string("../project/tetra.obj")));
}

// --- Resize ---

TEST(EventHandler, ResizeBelowSixteenPixelsIsIgnored) {
  AppDriver d;
  d.frame();
  LogCapture log("morvex");
  d.send(ResizedEvent{10, 600});
  d.frame();
  EXPECT_TRUE(contains(log.lines(), "warning Ignoring new window physical size 10x600"));
  EXPECT_EQ(d.app().screenshot.width, 1280u);
  EXPECT_EQ(d.app().screenshot.height, 720u);
  EXPECT_EQ(d.app().renderer->width(), 1280u);
  EXPECT_FLOAT_EQ(d.app().camera.aspect, 1280.0f / 720.0f);

  d.send(ResizedEvent{0, 0});  // minimised
  d.send(ResizedEvent{800, 600});
  d.frame();
  EXPECT_EQ(d.app().screenshot.width, 800u);
  EXPECT_EQ(d.app().screenshot.height, 600u);
  EXPECT_EQ(d.app().renderer->width(), 800u);
  EXPECT_EQ(d.app().renderer->height(), 600u);
  EXPECT_FLOAT_EQ(d.app().camera.aspect, 800.0f / 600.0f);
}

// --- Keys ---

TEST(EventHandler, RunKeyCountsOnlyWithAutorunOff) {
  AppDriver d;
  d.frames(2);
  d.add_box();
  App& app = d.app();
  d.press_key(GLFW_KEY_ENTER);
  d.frame();
  EXPECT_FALSE(app.session->is_interpreting()) << "autorun is on: the run key does nothing";

  app.session->set_autorun_delay(std::nullopt);
  d.press_key(GLFW_KEY_KP_ENTER);
  d.frame();
  EXPECT_TRUE(app.session->is_interpreting());
  // Pressed again while the run is in flight: nothing more happens (no stop).
  d.press_key(GLFW_KEY_ENTER);
  d.frame();
  ASSERT_TRUE(d.frames_until([&] { return !app.session->is_interpreting(); }));
}

TEST(EventHandler, DeleteKeyRemovesTheLastStatementOnlyWhenIdle) {
  AppDriver d;
  d.frames(2);
  d.add_box();
  d.add_box();
  App& app = d.app();
  app.session->set_autorun_delay(std::nullopt);

  // Run and Delete in one frame: the run starts, and Delete is ignored while it is in flight.
  d.press_key(GLFW_KEY_ENTER);
  d.press_key(GLFW_KEY_DELETE);
  d.frame();
  EXPECT_TRUE(app.session->is_interpreting());
  EXPECT_EQ(app.session->stmts().size(), 2u);
  ASSERT_TRUE(d.frames_until([&] { return !app.session->is_interpreting(); }));

  // With a modifier held, Delete does nothing.
  d.send(ModifiersChangedEvent{{.control = true}});
  d.press_key(GLFW_KEY_DELETE);
  d.frame();
  EXPECT_EQ(app.session->stmts().size(), 2u);
  d.send(ModifiersChangedEvent{{}});

  // Idle: the last statement goes, and the removal counts as an unsaved change.
  app.project.unsaved_changes = false;
  update_window_title(app.window, app.project);
  d.press_key(GLFW_KEY_DELETE);
  d.frame();
  EXPECT_EQ(app.session->stmts().size(), 1u);
  EXPECT_TRUE(app.project.unsaved_changes);
  EXPECT_EQ(app.window.title(), "Morvex - *unsaved project");

  d.press_key(GLFW_KEY_DELETE);
  d.frame();
  EXPECT_TRUE(app.session->stmts().empty());
  // An empty program: nothing is removed and nothing is marked.
  app.project.unsaved_changes = false;
  update_window_title(app.window, app.project);
  d.press_key(GLFW_KEY_DELETE);
  d.frame();
  EXPECT_TRUE(app.session->stmts().empty());
  EXPECT_FALSE(app.project.unsaved_changes);
  EXPECT_EQ(app.window.title(), "Morvex - unsaved project");
}

// A project saved, then its last operation removed with Del: New asks before it drops the
// removal.
TEST(EventHandler, NewAfterTheDeleteKeyAsksFirst) {
  TempFolder folder;
  AppDriver d;
  d.frames(2);
  d.add_box();
  d.add_box();
  App& app = d.app();
  save_project_from_menu(app, (folder.path() / "two").string());
  ASSERT_FALSE(app.project.unsaved_changes);
  d.press_key(GLFW_KEY_DELETE);
  d.frame();
  ASSERT_EQ(app.session->stmts().size(), 1u);
  EXPECT_EQ(app.window.title(), "Morvex - *two.morvex");
  d.click("New");
  EXPECT_EQ(app.project.pending_action, PendingAction::NewProject);
  EXPECT_EQ(app.session->stmts().size(), 1u);
  EXPECT_TRUE(d.frames_until([] { return AppDriver::shows("Discard changes"); }));
}

TEST(EventHandler, ResetKeyStartsACameraFit) {
  AppDriver d;
  d.frame();
  d.press_key(GLFW_KEY_A);
  d.frame();
  ASSERT_TRUE(d.app().camera_animation.has_value());
  EXPECT_EQ(d.app().camera_animation->end_size, std::sqrt(3.0f));
}

// --- Screenshot ---

TEST(EventHandler, ScreenshotIsWrittenToThePicturesFolder) {
  PicturesFolder pictures;
  AppDriver d;
  d.frames(2);
  d.add_box();
  LogCapture log("morvex");
  d.press_key(GLFW_KEY_P);
  d.frame();
  EXPECT_TRUE(d.app().screenshot_window_open);
  d.app().screenshot = {.width = 96, .height = 64, .transparent = true};
  d.app().viewport_mode = ViewportMode::XRay;
  d.frames(2);
  d.click("Take Screenshot");
  EXPECT_FALSE(d.app().screenshot_window_open);
  EXPECT_TRUE(contains(log.lines(),
                       "info Capturing screenshot with dimensions 96x64 and transparency true"));
  const std::vector<std::filesystem::path> files = pictures.files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("morvex-"));
  std::ifstream in(files[0], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const DecodedImage image = decode_image(bytes);
  EXPECT_EQ(image.width, 96u);
  EXPECT_EQ(image.height, 64u);
  // Transparent background in the corner; the box in the middle is opaque.
  EXPECT_EQ(image.rgba[3], 0);
  EXPECT_EQ(image.rgba[(size_t{32} * 96 + 48) * 4 + 3], 255);
  EXPECT_TRUE(contains(d.notification_texts(), "Screenshot saved in " + files[0].string()));
}

// Sizes the program cannot picture are refused before a target is made, with a warning.
TEST(EventHandler, ScreenshotOfAnUnusableSizeIsRefused) {
  PicturesFolder pictures;
  AppDriver d({}, {320, 240});
  d.frames(2);
  const uint32_t too_large = d.app().renderer->max_texture_dimension() + 1;
  struct Case {
    const char* name;
    uint32_t width;
    uint32_t height;
    std::string text;
  };
  const Case cases[] = {
      {"no width", 0, 600,
       "Can't take a screenshot of 0x600 pixels: width and height must be at "
       "least 1"},
      {"past the GPU's limit", too_large, 10,
       "Can't take a screenshot of " + std::to_string(too_large) +
           "x10 pixels: the GPU allows at most " + std::to_string(too_large - 1) +
           " pixels per side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.press_key(GLFW_KEY_P);
    d.frames(2);
    d.app().screenshot = {.width = c.width, .height = c.height, .transparent = false};
    d.frame();
    d.click("Take Screenshot");
    EXPECT_TRUE(contains(d.notification_texts(), c.text));
    EXPECT_EQ(d.app().notifications.queue().back().level, ui::NotificationLevel::Warning);
    EXPECT_TRUE(pictures.files().empty());
    // The modal closes in the next frame; until then it has the keyboard.
    d.frames(2);
  }
}

}  // namespace
}  // namespace morvex
