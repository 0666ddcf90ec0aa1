#pragma once
// The application state and start-up.
//
// `run` installs the logger, opens the window, starts the session with its interpreter
// server, sets up the user interface and the renderer, uploads the stored pictures and the
// ground plane, and hands the App to the event loop, whose handler (handle_event,
// event_handler.h) owns it until the program ends. Main thread only.

#include "lib/app_types.h"
#include "lib/camera.h"
#include "lib/camera_animation.h"
#include "lib/event_loop.h"
#include "lib/input_manager.h"
#include "lib/options.h"
#include "lib/scene_bookkeeping.h"
#include "renderer/renderer.h"
#include "renderer/renderer_options.h"
#include "renderer/scene_renderer.h"
#include "session/session.h"
#include "ui/menu_window.h"
#include "ui/notifications.h"
#include "ui/ui.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace morvex {

// Delay after the newest edit before autorun interprets (also what "Run automatically" sets).
inline constexpr session::Duration autorun_delay = std::chrono::milliseconds(100);

// The whole application state. Members are declared so that they go in a safe order: the
// session (joining its interpreter server) before the scene and the renderer, the renderer
// before the user interface context and the window it draws into.
struct App {
  Options options;  // the settings; its theme chooses the "About" logo strip
  Window window;
  std::unique_ptr<ui::Ui> ui;  // Dear ImGui context, platform glue, style, palette, fonts
  std::unique_ptr<renderer::Renderer> renderer;
  // scene_meshes, gpu_meshes, scene_box and the ground plane
  SceneState scene;
  // Replaced by New and Open: the new session is made first, then the old one dropped.
  std::unique_ptr<session::Session> session;
  ui::Notifications notifications;  // 5 s per notification
  InputManager input;
  ProjectState project;
  UiPicture logo;
  UiPicture about_logo_funky;
  UiPicture about_logo_dark;
  UiPicture about_illustration;
  session::TimePoint frame_time;  // start of the current loop iteration
  std::optional<CameraAnimation> camera_animation;
  std::array<double, 4> clear_color{1.0, 1.0, 1.0, 1.0};
  Camera camera;
  ScreenshotSettings screenshot;  // starts at the window's client size, transparent
  EasingCurve easing = camera_fit_easing;
  bool draw_used_geometry = true;
  bool screenshot_window_open = false;
  bool about_window_open = false;
  ViewportMode viewport_mode = ViewportMode::ShadedWithEdges;
  bool ui_wants_keyboard = false;
  bool ui_wants_mouse = false;

  // The project dialogs (Menu and "Unsaved changes"); tests put their own.
  ui::MenuDialogs dialogs;
  // The frame's draw list of gpu_meshes; kept to reuse its memory.
  std::vector<renderer::SceneGpuMesh> draw_list;
};

// How create_app makes its window.
struct AppWindowDesc {
  // The loop the window belongs to; none: a headless window (tests), whose renderer draws
  // into offscreen window images and whose user interface display size is the client size.
  EventLoop* loop = nullptr;
  ClientSize headless_size{1280, 720};
  bool visible = true;  // a real window may be created hidden (tests)
};

// The renderer's settings for `options`: ground plane colour (0, 0, 0, 0.1), opacity of
// consumed geometry 0.5 with the Dark theme and 0.15 with Funky, and the multisampling,
// vertical sync and GPU choices of the settings.
renderer::RendererOptions renderer_options(const Options& options);

// The viewport's clear colour: (0.1, 0.1, 0.1, 1) with Dark, (1, 1, 1, 1) with Funky.
std::array<double, 4> clear_color_for(Theme theme);

// Start-up after the logger and the event loop: decodes the stored pictures, creates the
// window "Morvex" (1280 × 720 logical pixels, maximised, with the icon), starts the session
// (autorun after 100 ms), sets up the notifications, the user interface and the project state
// (title "Morvex - unsaved project"), the renderer, the four user interface pictures and the
// ground plane, and gives every other field its start value. Stops with the messages of the
// failing step ("Failed to decode image.", "Failed to create icon.", "Failed to create
// window", the renderer's own, "Failed to add ground plane mesh: ...").
std::unique_ptr<App> create_app(const Options& options, const AppWindowDesc& window_desc = {});

// The title: "Morvex", then " - *" with unsaved changes or " - " without, then the file name
// of the project's path (with its extension) or "unsaved project": "Morvex - *box.morvex".
// A path without a file name stops with "Failed to parse file name of the project.", a file
// name that is not UTF-8 with "Project file name isn't valid UTF-8.".
std::string window_title(const ProjectState& project);
void update_window_title(Window& window, const ProjectState& project);

// Hands `app` to the loop with handle_event as its handler; returns when the handler asked to
// exit, after the session's interpreter server was shut down and the App dropped and the
// window system is closed. Stops with "Interpreter thread panicked before joining" when a
// stop had ended the server thread.
void run_event_loop(EventLoop loop, std::unique_ptr<App> app);

// The program after the settings: init_logger, the event loop, create_app, run_event_loop;
// then the process ends with exit code 0.
[[noreturn]] void run(const Options& options);

}  // namespace morvex
