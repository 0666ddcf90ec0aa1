#include "lib/event_loop.h"

#include "lib/decode_image.h"
#include "lib/stored_pictures.h"
#include "support/stop.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvex {
namespace {

using namespace std::chrono_literals;

// The window tests run on the X display that scripts/test starts (Xvfb).
class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (scripts/test starts Xvfb)";
    loop_.emplace(EventLoop::create());
  }
  void TearDown() override { loop_.reset(); }

  EventLoop& loop() { return *loop_; }

 private:
  std::optional<EventLoop> loop_;
};

TEST_F(EventLoopTest, WindowHasItsSizeTitleAndIcon) {
  const DecodedImage icon = decode_image(stored_icon_bmp());
  Window window = loop().create_window(
      {.title = "Morvex", .width = 640, .height = 360, .maximized = false, .icon = &icon});
  ASSERT_NE(window.handle(), nullptr);
  // Without a window manager the client area keeps the requested size (logical = physical
  // pixels on X11).
  EXPECT_EQ(window.client_size(), (ClientSize{640, 360}));
  EXPECT_EQ(window.title(), "Morvex");
  window.set_title("Morvex - a.morvex");
  EXPECT_EQ(window.title(), "Morvex - a.morvex");
  EXPECT_EQ(window.scale_factor(), 1.0);
}

TEST_F(EventLoopTest, IconWhosePixelsDoNotMatchItsSizeStops) {
  DecodedImage icon = decode_image(stored_icon_bmp());
  icon.rgba.pop_back();
  MV_EXPECT_STOP(loop().create_window({.title = "Morvex", .visible = false, .icon = &icon}),
                 "Failed to create icon.");
}

// Every iteration is NewEvents, its window events, MainEventsCleared; the loop ends on the
// first event after which the handler leaves Exit, with LoopDestroyed last. A window resize
// arrives as a Resized event in physical pixels.
TEST_F(EventLoopTest, RunDeliversIterationsInOrderUntilExit) {
  Window window =
      loop().create_window({.title = "Morvex", .width = 320, .height = 240, .maximized = false});
  std::vector<std::string> kinds;
  std::optional<ResizedEvent> resized;
  int iteration = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  loop().run([&](const Event& event, ControlFlow& flow) {
    flow = ControlFlow::Poll;
    if (std::holds_alternative<NewEventsEvent>(event)) {
      kinds.push_back("new");
      if (++iteration == 2)
        glfwSetWindowSize(window.handle(), 400, 300);
    } else if (const auto* window_event = std::get_if<WindowEvent>(&event)) {
      if (const auto* r = std::get_if<ResizedEvent>(window_event)) {
        resized = *r;
        kinds.push_back("resized");
      }
    } else if (std::holds_alternative<MainEventsClearedEvent>(event)) {
      kinds.push_back("cleared");
      if (resized || std::chrono::steady_clock::now() > deadline)
        flow = ControlFlow::Exit;
    } else if (std::holds_alternative<LoopDestroyedEvent>(event)) {
      kinds.push_back("destroyed");
    }
  });
  ASSERT_TRUE(resized.has_value()) << "no resize within 10 s";
  EXPECT_EQ(resized->width, 400u);
  EXPECT_EQ(resized->height, 300u);
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(kinds[0], "new");
  EXPECT_EQ(kinds[1], "cleared");
  EXPECT_EQ(kinds[kinds.size() - 3], "resized");
  EXPECT_EQ(kinds[kinds.size() - 2], "cleared");
  EXPECT_EQ(kinds.back(), "destroyed");
  for (size_t i = 0; i + 1 < kinds.size(); ++i) {
    if (kinds[i] == "cleared") {
      EXPECT_TRUE(kinds[i + 1] == "new" || kinds[i + 1] == "destroyed");
    }
  }
}

// An Exit left after a window event ends the loop at once; the rest of the iteration is not
// delivered.
TEST_F(EventLoopTest, ExitAfterAnEventEndsTheLoopAtOnce) {
  std::vector<std::string> kinds;
  loop().run([&](const Event& event, ControlFlow& flow) {
    if (std::holds_alternative<NewEventsEvent>(event)) {
      kinds.push_back("new");
      flow = ControlFlow::Exit;
    } else if (std::holds_alternative<LoopDestroyedEvent>(event)) {
      kinds.push_back("destroyed");
    } else {
      kinds.push_back("other");
    }
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"new", "destroyed"}));
}

TEST(Window, HeadlessWindowKeepsItsSizeAndTitle) {
  Window window = Window::headless({800, 600}, "Morvex");
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_EQ(window.client_size(), (ClientSize{800, 600}));
  window.set_title("Morvex - *unsaved project");
  EXPECT_EQ(window.title(), "Morvex - *unsaved project");
  EXPECT_EQ(window.scale_factor(), 1.0);
}

}  // namespace
}  // namespace morvex
