#pragma once
// Drives the whole application in the test process: an App on a headless window (the renderer
// draws into offscreen window images on lavapipe, the validation layer on), frames run by
// feeding loop events to handle_event, and input sent as the window would send it.
//
//   AppDriver d;
//   d.click("Create Box");
//   d.frames_until([&] { return !d.app().scene.scene_meshes.empty(); });

#include "lib/app.h"
#include "lib/event_handler.h"
#include "renderer/gpu/device.h"
#include "ui/ui_harness.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::testing_support {

class AppDriver {
 public:
  explicit AppDriver(Options options = {}, ClientSize size = {1280, 720}) {
    renderer::gpu::set_validation_mode(renderer::gpu::ValidationMode::Required);
    renderer::gpu::take_validation_messages();
    app_ = create_app(options, {.loop = nullptr, .headless_size = size});
    // No system dialogs in tests: every dialog is cancelled unless a test says otherwise.
    app_->dialogs.open_file = [](auto, auto, auto, auto) { return std::optional<std::string>(); };
    app_->dialogs.save_file = [](auto, auto, auto, auto) { return std::optional<std::string>(); };
  }
  AppDriver(const AppDriver&) = delete;
  AppDriver& operator=(const AppDriver&) = delete;
  ~AppDriver() {
    app_.reset();
    for (const std::string& message : renderer::gpu::take_validation_messages())
      ADD_FAILURE() << "Validation message: " << message;
  }

  App& app() { return *app_; }
  ControlFlow control_flow() const { return control_flow_; }

  // Queues a window event for the next frame.
  void send(WindowEvent event) { pending_.push_back(std::move(event)); }

  // One loop iteration: NewEvents, the queued window events, MainEventsCleared.
  void frame() {
    handle_event(*app_, NewEventsEvent{}, control_flow_);
    for (const WindowEvent& event : pending_)
      handle_event(*app_, event, control_flow_);
    pending_.clear();
    handle_event(*app_, MainEventsClearedEvent{}, control_flow_);
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i)
      frame();
  }

  // Runs frames, at least one, until `done` holds; false when it still does not after
  // `timeout`.
  bool frames_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      frame();
    } while (!done());
    return true;
  }

  // Whether the newest frame shows the text `label`.
  static bool shows(std::string_view label) {
    return ui::testing_support::UiHarness::find_text(label).has_value();
  }

  // Clicks the text `label` where the newest frames show it: hover, press, release, one frame
  // each. Fails the test when it does not show within three frames.
  void click(std::string_view label) {
    std::optional<ImVec2> p = ui::testing_support::UiHarness::find_text(label);
    for (int i = 0; i < 3 && !p; ++i) {
      frame();
      p = ui::testing_support::UiHarness::find_text(label);
    }
    ASSERT_TRUE(p.has_value()) << "no text \"" << label << "\" on screen";
    send(CursorMovedEvent{.x = p->x, .y = p->y});
    frame();
    send(MouseButtonEvent{.button = GLFW_MOUSE_BUTTON_LEFT, .pressed = true});
    frame();
    send(MouseButtonEvent{.button = GLFW_MOUSE_BUTTON_LEFT, .pressed = false});
    frame();
  }

  // A point on the item `id` of the window `window_name` in the row of the text `row_label`
  // (the item's own label, drawn right of it): the cursor moves along the row from the
  // window's left edge until Dear ImGui reports the item hovered. None when it never is.
  std::optional<ImVec2> find_item_in_row(const char* window_name, ImGuiID id,
                                         std::string_view row_label) {
    frame();
    const std::optional<ImVec2> label = ui::testing_support::UiHarness::find_text(row_label);
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (!label || window == nullptr)
      return std::nullopt;
    for (float x = window->Pos.x + 4; x < label->x; x += 6) {
      send(CursorMovedEvent{.x = x, .y = label->y});
      frame();
      if (GImGui->HoveredId == id)
        return ImVec2(x + 3, label->y);  // a little further in, away from the border
    }
    return std::nullopt;
  }

  // A key pressed and released within one frame.
  void press_key(int key) {
    send(KeyEvent{.key = key, .pressed = true});
    send(KeyEvent{.key = key, .pressed = false});
  }

  // Adds "Create Box" through the Operations window and runs frames until its result is
  // shown. A run still due or going on (of an opened project, say) is waited for first: the
  // buttons take no clicks during a run.
  void add_box() {
    ASSERT_TRUE(wait_until_idle());
    const size_t before = app_->session->stmts().size();
    click("Create Box");
    ASSERT_EQ(app_->session->stmts().size(), before + 1);
    ASSERT_TRUE(wait_until_idle());
  }

  // Runs frames until no edit waits for its run and no run goes on.
  bool wait_until_idle() {
    return frames_until(
        [&] { return !app_->session->has_pending_edit() && !app_->session->is_interpreting(); });
  }

  // The texts of the live notifications, oldest first.
  std::vector<std::string> notification_texts() const {
    std::vector<std::string> texts;
    for (const ui::Notification& n : app_->notifications.queue())
      texts.push_back(n.text);
    return texts;
  }

 private:
  std::unique_ptr<App> app_;
  std::vector<WindowEvent> pending_;
  ControlFlow control_flow_ = ControlFlow::Poll;
};

}  // namespace morvex::testing_support
