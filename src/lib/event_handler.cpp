#include "lib/event_handler.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "interpreter/project.h"
#include "lib/camera_animation.h"
#include "lib/camera_input.h"
#include "lib/obj_export.h"
#include "lib/screenshot_file.h"
#include "lib/shadow_light.h"
#include "session/project_paths.h"
#include "ui/about_window.h"
#include "ui/error_window.h"
#include "ui/imgui_platform.h"
#include "ui/logo_window.h"
#include "ui/menu_window.h"
#include "ui/notifications_window.h"
#include "ui/operation_pipeline_window.h"
#include "ui/operations_window.h"
#include "ui/screenshot_window.h"
#include "ui/unsaved_changes_window.h"

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace morvex {

namespace {

using session::TimePoint;

constexpr uint32_t min_window_size = 16;  // smaller sizes (a minimised window) are ignored

spdlog::logger& shell_log() {
  return logging::logger("morvex");
}

// The project dialogs' filter.
constexpr std::string_view project_patterns[] = {"*.morvex"};
constexpr std::string_view project_filter_description = "Morvex project (.morvex)";

std::filesystem::path current_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::filesystem::path() : folder;
}

// The session's statements as a project file at `path` stores them: file paths inside its
// folder relative to that folder.
interpreter::Project current_project(const App& app, const std::string& path) {
  const std::filesystem::path cwd = current_folder();
  return interpreter::Project{
      .version = 1,
      .stmts = session::store_project_paths(app.session->stmts(), app.session->funcs(),
                                            session::project_folder_of(path, cwd), cwd)};
}

// A new session with the old one's autorun delay; the old one goes after the new one exists,
// which shuts its interpreter server down and joins it. So New and Open also bring a fresh
// interpreter after a stop had ended the old server thread.
void replace_session(App& app) {
  auto fresh = std::make_unique<session::Session>(session::Session::new_session());
  fresh->set_autorun_delay(app.session->autorun_delay());
  app.session = std::move(fresh);
}

void clear_scene(App& app) {
  clear_scene_meshes(app.scene, *app.renderer);
  refit_scene_bounds(app.scene, *app.renderer, app.draw_used_geometry);
}

void mark_edited(App& app) {
  app.project.unsaved_changes = true;
  update_window_title(app.window, app.project);
}

// --- The "Unsaved changes" flow ---

void save_before_pending_action(App& app, ControlFlow& control_flow) {
  std::optional<std::string> path = app.project.path;
  if (!path) {
    path = app.dialogs.save_file("Save", "new_project.morvex", project_patterns,
                                 project_filter_description);
  }
  if (!path) {
    app.project.pending_action.reset();
    return;
  }
  auto saved = interpreter::save_project(*path, current_project(app, *path));
  if (!saved) {
    shell_log().error("Project save failed: {}", interpreter::to_string(saved.error()));
    app.project.error = std::move(saved.error());
    app.project.pending_action.reset();
    return;
  }
  switch (*app.project.pending_action) {
    case PendingAction::Exit:
      control_flow = ControlFlow::Exit;
      break;
    case PendingAction::NewProject:
      app.project.path = saved->string();
      app.project.unsaved_changes = false;
      app.project.new_requested = true;
      break;
    case PendingAction::OpenProject:
      app.project.path = saved->string();
      app.project.unsaved_changes = false;
      app.project.open_requested = true;
      break;
  }
  app.project.pending_action.reset();
}

void carry_out_unsaved_changes_choice(App& app, ui::UnsavedChangesChoice choice,
                                      ControlFlow& control_flow) {
  switch (choice) {
    case ui::UnsavedChangesChoice::Save:
      save_before_pending_action(app, control_flow);
      break;
    case ui::UnsavedChangesChoice::DiscardChanges:
      // The pending action stays: the next frame's Menu sees the request together with it and
      // carries the request out without asking again.
      switch (*app.project.pending_action) {
        case PendingAction::Exit:
          control_flow = ControlFlow::Exit;
          break;
        case PendingAction::NewProject:
          app.project.new_requested = true;
          break;
        case PendingAction::OpenProject:
          app.project.open_requested = true;
          break;
      }
      break;
    case ui::UnsavedChangesChoice::Cancel:
      app.project.pending_action.reset();
      break;
  }
}

// --- Recording ---

void draw_scene(App& app, renderer::RendererCommandBuffer& frame) {
  const std::span<const renderer::SceneGpuMesh> meshes = app.draw_list;
  switch (app.viewport_mode) {
    case ViewportMode::Wireframes:
      frame.draw_wireframe(meshes, app.draw_used_geometry);
      break;
    case ViewportMode::Shaded:
      frame.draw_shaded(meshes, app.draw_used_geometry);
      break;
    case ViewportMode::ShadedWithEdges:
      frame.draw_shaded_with_edges(meshes, app.draw_used_geometry);
      break;
    case ViewportMode::XRay:
      frame.draw_shaded(meshes, app.draw_used_geometry);
      frame.draw_xray_edges(meshes);
      break;
  }
}

void draw_scene_to_target(App& app, renderer::RendererCommandBuffer& frame,
                          renderer::OffscreenRenderTargetId target) {
  const std::span<const renderer::SceneGpuMesh> meshes = app.draw_list;
  switch (app.viewport_mode) {
    case ViewportMode::Wireframes:
      frame.draw_wireframe_to_target(target, meshes, app.draw_used_geometry);
      break;
    case ViewportMode::Shaded:
      frame.draw_shaded_to_target(target, meshes, app.draw_used_geometry);
      break;
    case ViewportMode::ShadedWithEdges:
      frame.draw_shaded_with_edges_to_target(target, meshes, app.draw_used_geometry);
      break;
    case ViewportMode::XRay:
      frame.draw_shaded_to_target(target, meshes, app.draw_used_geometry);
      frame.draw_xray_edges_to_target(target, meshes);
      break;
  }
}

void record_frame(App& app) {
  collect_scene_gpu_meshes(app.scene.gpu_meshes, app.draw_list);
  renderer::RendererCommandBuffer frame = app.renderer->begin_frame(app.clear_color);
  frame.set_light(
      compute_shadow_light(app.scene.ground_plane_box, app.scene.scene_box, app.camera));
  frame.set_camera_matrices(app.camera.projection_matrix(), app.camera.view_matrix());
  draw_scene(app, frame);
  frame.draw_ground_plane(app.scene.ground_plane_gpu_mesh_id);
  frame.blit();
  const ImDrawData* draw_data = ImGui::GetDrawData();
  MV_ENSURE(draw_data != nullptr, "Imgui drawing failed");
  frame.draw_ui(*draw_data);
  frame.submit();
}

// --- Screenshot ---

// Whether a screenshot of the settings' size can be made; refused sizes are logged and
// notified here (an empty size by check_screenshot_size, one past the GPU's texture limit
// here), so that no target is made for them.
bool can_take_screenshot(App& app) {
  const uint32_t width = app.screenshot.width;
  const uint32_t height = app.screenshot.height;
  if (!check_screenshot_size(width, height, app.frame_time, app.notifications))
    return false;
  const uint32_t max_dimension = app.renderer->max_texture_dimension();
  if (width > max_dimension || height > max_dimension) {
    const std::string text = fmt::format(
        "Can't take a screenshot of {}x{} pixels: the GPU allows at most {} pixels "
        "per side",
        width, height, max_dimension);
    shell_log().error("{}", text);
    app.notifications.push(app.frame_time, text, ui::NotificationLevel::Warning);
    return false;
  }
  return true;
}

void take_screenshot(App& app, renderer::OffscreenRenderTargetId target) {
  const ScreenshotSettings settings = app.screenshot;
  shell_log().info("Capturing screenshot with dimensions {}x{} and transparency {}", settings.width,
                   settings.height, settings.transparent);
  Camera picture_camera = app.camera;
  picture_camera.aspect = static_cast<float>(settings.width) / static_cast<float>(settings.height);

  const std::array<double, 4> clear =
      settings.transparent ? std::array<double, 4>{0.0, 0.0, 0.0, 0.0} : app.clear_color;
  renderer::RendererCommandBuffer frame = app.renderer->begin_frame(clear);
  // The light follows the window's camera, so the shadows match the viewport.
  frame.set_light(
      compute_shadow_light(app.scene.ground_plane_box, app.scene.scene_box, app.camera));
  frame.set_camera_matrices(picture_camera.projection_matrix(), picture_camera.view_matrix());
  draw_scene_to_target(app, frame, target);
  frame.submit();

  app.renderer->read_offscreen_render_target(target, [&](std::span<const uint8_t> rgba,
                                                         uint32_t width, uint32_t height) {
    save_screenshot_png(ScreenshotReadBack(rgba), width, height, app.frame_time, app.notifications);
  });
  app.renderer->remove_offscreen_render_target(target);
}

// --- Loop events ---

void begin_iteration(App& app) {
  const TimePoint now = session::Clock::now();
  const std::chrono::duration<double> delta = now - app.frame_time;
  // Dear ImGui refuses a frame of no time; the clock can repeat itself only in tests that feed
  // events faster than its resolution.
  ImGui::SetCurrentContext(&app.ui->context());
  ImGui::GetIO().DeltaTime = delta.count() > 0.0 ? static_cast<float>(delta.count()) : 1e-6f;
  app.frame_time = now;
  app.input.clear_frame_input();
}

void run_frame(App& app, ControlFlow& control_flow) {
  const TimePoint now = app.frame_time;
  ImGui::SetCurrentContext(&app.ui->context());

  // 1. The interpreter's results reach the program here.
  bool run_ended = false;
  app.session->poll(now, [&](session::SessionEvent&& event) {
    run_ended = run_ended || std::holds_alternative<session::InterpretFinished>(event) ||
                std::holds_alternative<session::InterpretFailed>(event);
    on_session_event(app.scene,
                     {.renderer = *app.renderer,
                      .notifications = app.notifications,
                      .frame_time = now,
                      .draw_used_geometry = app.draw_used_geometry},
                     std::move(event));
  });
  if (run_ended)
    shell_log().info("The scene shows the results of the run");

  // 2. The user interface frame. A headless window has no glue to size the display.
  if (app.window.handle() == nullptr) {
    const ClientSize size = app.window.client_size();
    ImGui::GetIO().DisplaySize = ImVec2(
        static_cast<float>(size.width) / static_cast<float>(app.ui->platform().scale_factor()),
        static_cast<float>(size.height) / static_cast<float>(app.ui->platform().scale_factor()));
  }
  MV_ENSURE(app.ui->platform().prepare_frame(), "Failed to start imgui frame");
  ImGui::NewFrame();
  const ui::UiFrame frame = ui::make_frame(*app.ui);

  // 3. Keyboard commands, only while nothing is interpreted. A run started by the run key puts
  // an interpretation in flight, so the Delete key of the same frame is then ignored too.
  if (app.input.run && !app.session->is_interpreting() && !app.session->autorun_delay())
    app.session->interpret();
  // A removal is an edit like any other: New, Open and closing ask before they drop it.
  if (app.input.remove_last && !app.session->is_interpreting() && !app.session->stmts().empty()) {
    app.session->pop_prog_stmt(now);
    mark_edited(app);
  }

  // 4.
  if (app.input.open_screenshot)
    app.screenshot_window_open = true;

  // 5.
  apply_camera_input(app.camera, app.input);

  // 6.
  const ui::MenuActions menu = ui::menu_window(
      frame, now, app.viewport_mode, app.draw_used_geometry, app.project, *app.session,
      app.notifications, app.screenshot_window_open, app.about_window_open, app.dialogs);
  ui::logo_window(frame, app.logo);

  // 7. The Menu's actions.
  if (menu.draw_used_toggled)
    refit_scene_bounds(app.scene, *app.renderer, app.draw_used_geometry);
  if (menu.pending_action)
    app.project.pending_action = menu.pending_action;
  if (menu.new_project)
    new_project(app);
  if (menu.save_path)
    save_project_from_menu(app, *menu.save_path);
  if (menu.open_path)
    open_project_from_menu(app, *menu.open_path);

  // At most one modal at a time: Dear ImGui keeps one popup per level, so two modals asking to
  // open in every frame would replace each other and neither would ever show, while both
  // block the rest of the interface. "Error" shows first (the user reads it and dismisses
  // it), then "Unsaved changes"; either closes "Screenshot" and "About", which hold nothing
  // to lose, and "Screenshot" closes "About".
  if (app.project.error || app.project.pending_action) {
    app.screenshot_window_open = false;
    app.about_window_open = false;
  }
  if (app.screenshot_window_open)
    app.about_window_open = false;

  // 8.
  if (app.project.error && ui::error_window(frame, *app.project.error))
    app.project.error.reset();

  // 9.-11.
  const ClientSize client = app.window.client_size();
  const bool screenshot_requested = ui::screenshot_window(
      frame, app.screenshot_window_open, app.screenshot, client.width, client.height);
  ui::about_window(frame, app.about_window_open, app.about_illustration,
                   app.options.theme == Theme::Funky ? app.about_logo_funky : app.about_logo_dark);
  ui::notifications_window(frame, app.notifications);

  // 12.-13.
  if (ui::operation_pipeline_window(frame, now, *app.session))
    mark_edited(app);
  if (ui::operations_window(frame, now, *app.session, app.notifications, autorun_delay))
    mark_edited(app);

  // 14. Waits while "Error" shows.
  if (app.project.pending_action && !app.project.error) {
    if (const auto choice = ui::unsaved_changes_window(frame))
      carry_out_unsaved_changes_choice(app, *choice, control_flow);
  }

  // 15.
  if (app.input.reset_viewport || menu.reset_viewport)
    app.camera_animation = start_camera_fit(app.camera, app.scene.scene_box, now);

  // 16.
  if (menu.export_obj)
    export_obj(app.project.path, app.scene.scene_meshes, *app.session, now, app.notifications);

  // 17.
  std::optional<renderer::OffscreenRenderTargetId> screenshot_target;
  if (screenshot_requested && can_take_screenshot(app)) {
    screenshot_target =
        app.renderer->add_offscreen_render_target(app.screenshot.width, app.screenshot.height);
  }

  // 18.
  if (app.input.close_requested) {
    if (app.project.unsaved_changes)
      app.project.pending_action = PendingAction::Exit;
    else
      control_flow = ControlFlow::Exit;
  }

  // 19.
  if (app.input.resized)
    resize(app, app.input.resized->width, app.input.resized->height);

  // 20.-21.
  step_camera_fit(app.camera, app.camera_animation, app.easing, now);
  app.notifications.expire(now);

  // 22.
  app.ui->platform().prepare_render();
  ImGui::Render();

  // 23.
  record_frame(app);

  // 24.
  if (screenshot_target)
    take_screenshot(app, *screenshot_target);
}

}  // namespace

// --- Project flows ---

void new_project(App& app) {
  clear_scene(app);
  replace_session(app);
  app.project.path.reset();
  app.project.unsaved_changes = false;
  update_window_title(app.window, app.project);
}

void save_project_from_menu(App& app, const std::string& path) {
  shell_log().info("Saving project at {}", path);
  auto saved = interpreter::save_project(path, current_project(app, path));
  if (!saved) {
    shell_log().error("{}", interpreter::to_string(saved.error()));
    app.project.error = std::move(saved.error());
    return;
  }
  const std::string written = saved->string();
  app.project.path = written;
  app.project.unsaved_changes = false;
  update_window_title(app.window, app.project);
  app.notifications.push(app.frame_time, fmt::format("Project saved as {}", written),
                         ui::NotificationLevel::Info);
}

void open_project_from_menu(App& app, const std::string& path) {
  shell_log().info("Opening new project at {}", path);
  auto opened = interpreter::open_project(path);
  if (!opened) {
    shell_log().error("{}", interpreter::to_string(opened.error()));
    app.project.error = std::move(opened.error());
    return;
  }
  // File paths relative to the project's folder, as the file keeps them, become paths the
  // interpreter opens as they are.
  const std::filesystem::path cwd = current_folder();
  const interpreter::Prog stmts = session::resolve_project_paths(
      std::move(opened->stmts), app.session->funcs(), session::project_folder_of(path, cwd), cwd);
  clear_scene(app);
  replace_session(app);
  for (const interpreter::Stmt& stmt : stmts)
    app.session->push_prog_stmt(app.frame_time, stmt);
  app.project.path = path;
  app.project.unsaved_changes = false;
  update_window_title(app.window, app.project);
  app.notifications.push(app.frame_time, fmt::format("Opened project {}", path),
                         ui::NotificationLevel::Info);
}

void resize(App& app, uint32_t width, uint32_t height) {
  if (width < min_window_size || height < min_window_size) {
    shell_log().warn("Ignoring new window physical size {}x{}", width, height);
    return;
  }
  app.screenshot.width = width;
  app.screenshot.height = height;
  app.camera.aspect = static_cast<float>(width) / static_cast<float>(height);
  app.renderer->set_window_size(width, height);
}

// --- The handler ---

void handle_event(App& app, const Event& event, ControlFlow& control_flow) {
  control_flow = ControlFlow::Poll;
  if (std::holds_alternative<NewEventsEvent>(event))
    begin_iteration(app);
  else if (std::holds_alternative<MainEventsClearedEvent>(event))
    run_frame(app, control_flow);

  if (const auto* window_event = std::get_if<WindowEvent>(&event)) {
    ImGui::SetCurrentContext(&app.ui->context());
    ui::ImguiPlatform& platform = app.ui->platform();
    platform.handle_event(*window_event);
    app.ui_wants_keyboard = platform.wants_keyboard();
    app.ui_wants_mouse = platform.wants_mouse();
    app.input.handle_window_event(*window_event, app.ui_wants_keyboard, app.ui_wants_mouse);
  }
}

}  // namespace morvex
