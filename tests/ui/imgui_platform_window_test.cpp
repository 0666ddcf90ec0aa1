// The platform glue attached to a real GLFW window (needs an X display; scripts/test starts
// Xvfb).

#include "ui/imgui_platform.h"

#include "ui/ui.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace morvex::ui {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so the empty WindowPtr of a failed
// creation never reaches glfwDestroyWindow.
struct WindowDeleter {
  void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowDeleter>;

WindowPtr create_window() {
  // GLFW counts a repeated glfwInit as success, so each test can come through here without a
  // shared set-up.
  if (glfwInit() != GLFW_TRUE) {
    ADD_FAILURE() << "GLFW could not start: the window tests need an X display (scripts/test "
                     "starts Xvfb)";
    return nullptr;
  }
  // GLFW_NO_API creates no OpenGL context; the tests only need the window's sizes, scale and
  // clipboard.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(320, 200, "Morvex ui test", nullptr, nullptr);
  if (window == nullptr)
    ADD_FAILURE() << "no test window";
  // ASSERT macros need a void function, so failures are recorded with ADD_FAILURE and the caller
  // must check the result before use.
  return WindowPtr(window);
}

TEST(ImguiPlatformWithWindow, UsesTheWindowsScaleFactorAndFramebufferSize) {
  WindowPtr window = create_window();
  ASSERT_TRUE(window);
  float x_scale = 0;
  float y_scale = 0;
  glfwGetWindowContentScale(window.get(), &x_scale, &y_scale);
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window.get(), &width, &height);

  // Declared after the window, so the Ui is destroyed first, while its window still exists.
  std::unique_ptr<Ui> ui = init_ui(window.get(), Theme::Funky);
  EXPECT_EQ(ui->platform().scale_factor(), static_cast<double>(x_scale));

  ImGuiIO& io = ImGui::GetIO();
  // No renderer uploads the font atlas here, and ImGui needs it built before NewFrame.
  io.Fonts->Build();
  EXPECT_EQ(ui->regular_font->FontSize, static_cast<float>(15.0 * x_scale));
  io.DeltaTime = 1.0f / 60.0f;
  ASSERT_TRUE(ui->platform().prepare_frame());
  // DisplaySize is in logical units: a 640 pixel wide framebuffer at scale 2 gives 320. The x
  // scale divides both axes.
  EXPECT_FLOAT_EQ(io.DisplaySize.x, static_cast<float>(width) / x_scale);
  EXPECT_FLOAT_EQ(io.DisplaySize.y, static_cast<float>(height) / x_scale);
  EXPECT_EQ(io.DisplayFramebufferScale.x, x_scale);

  ImGui::NewFrame();
  ImGui::SetClipboardText("copied text");
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), "copied text");
  ui->platform().prepare_render();
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();
  EXPECT_FLOAT_EQ(data->DisplaySize.x * data->FramebufferScale.x, static_cast<float>(width));
}

TEST(ImguiPlatformWithWindow, AGivenScaleFactorReplacesTheWindows) {
  WindowPtr window = create_window();
  ASSERT_TRUE(window);
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window.get(), &width, &height);

  std::unique_ptr<Ui> ui = init_ui(window.get(), Theme::Dark, 2.0);
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Build();
  ASSERT_TRUE(ui->platform().prepare_frame());
  EXPECT_FLOAT_EQ(io.DisplaySize.x, static_cast<float>(width) / 2.0f);
  EXPECT_FLOAT_EQ(io.DisplaySize.y, static_cast<float>(height) / 2.0f);

  // The cursor arrives in physical pixels.
  ui->platform().handle_event(CursorMovedEvent{.x = 100, .y = 60});
  // 100 / 2 = 50 and 60 / 2 = 30.
  EXPECT_EQ(io.MousePos.x, 50);
  EXPECT_EQ(io.MousePos.y, 30);
}

}  // namespace
}  // namespace morvex::ui
