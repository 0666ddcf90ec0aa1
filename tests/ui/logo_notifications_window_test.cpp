/*
 * Draws the logo window and the notification list through UiHarness, then reads back ImGui's
 * window records, draw lists and text to check place, size, colour and scrolling. The logo test
 * stands alone and inspects the vertices of the drawn image. The notification tests share a
 * fixture whose draw() shows one queue, so a push or an expire takes effect in the frames run
 * after it. The number of shown lines is kept between frames in the Ui's shared state.
 */
#include "ui/logo_window.h"
#include "ui/notifications_window.h"

#include "ui/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvex::ui {
namespace {

using testing_support::DrawFn;
using testing_support::UiHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(LogoWindow, SitsAtTheBottomRightAndDrawsTheLogo100Wide) {
  UiHarness h(Theme::Funky, ImVec2(1280, 720));
  const UiPicture logo{.texture_id = {3}, .width = 300, .height = 59};
  const DrawFn draw = [&](const UiFrame& frame) { logo_window(frame, logo); };
  h.run_frames(2, draw);

  // For 59 / 300 the height e is about 19.67, so x is 1160 and y is floor(700 - 15.73) = 684.
  const float e = (59.0f / 300.0f) * 100.0f;
  const ImGuiWindow* window = ImGui::FindWindowByName("Logo");
  ASSERT_NE(window, nullptr);
  EXPECT_FLOAT_EQ(window->Pos.x, 1280 - 20 - 100);
  // ImGui places windows on whole pixels and keeps them at least WindowMinSize high.
  EXPECT_FLOAT_EQ(window->Pos.y, std::floor((720 - 20) + e * -0.8f));
  EXPECT_FLOAT_EQ(window->SizeFull.x, 110);
  EXPECT_FLOAT_EQ(window->Size.y, std::max(e, ImGui::GetStyle().WindowMinSize.y));
  EXPECT_FALSE(window->ScrollbarY);
  EXPECT_EQ(window->Flags & ImGuiWindowFlags_NoTitleBar, ImGuiWindowFlags_NoTitleBar);

  // The image: 100 x e, full texture, white tint.
  const ImDrawList* list = window->DrawList;
  // Without this flag the loop would pass when no command uses the logo's texture.
  bool drawn = false;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (cmd.TextureId != renderer::to_imgui(logo.texture_id) || cmd.ElemCount == 0)
      continue;
    // ImGui writes a rectangle's first triangle as top left, top right, bottom right, so indices 0
    // and 2 give opposite corners.
    const ImDrawVert& first = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset]];
    const ImDrawVert& third = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + 2]];
    EXPECT_FLOAT_EQ(third.pos.x - first.pos.x, 100);
    EXPECT_NEAR(third.pos.y - first.pos.y, e, 1e-4);
    EXPECT_EQ(first.uv.x, 0);
    EXPECT_EQ(third.uv.y, 1);
    EXPECT_EQ(first.col, IM_COL32_WHITE);
    drawn = true;
  }
  EXPECT_TRUE(drawn);
  // Transparent background: the window draws no background quad before the image.
  EXPECT_EQ(list->CmdBuffer[0].TextureId, renderer::to_imgui(logo.texture_id));
}

class NotificationsWindow : public ::testing::Test {
 protected:
  UiHarness h;
  Notifications notifications;
  // One base time for pushes and expiry, so lifetimes are tested without waiting.
  Clock::time_point t = Clock::now();

  DrawFn draw() {
    return [this](const UiFrame& frame) { notifications_window(frame, notifications); };
  }
  uint32_t shown() { return h.ui().shared.shown_notification_count; }
};

TEST_F(NotificationsWindow, ExistsOnlyWithNotificationsAndCountsWhatItScrolledTo) {
  h.run_frames(2, draw());
  // ImGui keeps a record of a window from its first Begin, so null shows that none was begun.
  EXPECT_EQ(ImGui::FindWindowByName("Notifications"), nullptr);
  EXPECT_EQ(shown(), 0u);

  notifications.push(t, "first line", NotificationLevel::Info);
  h.run_frames(2, draw());
  EXPECT_EQ(shown(), 1u);
  EXPECT_TRUE(UiHarness::find_text("first line"));
  const ImGuiWindow* window = ImGui::FindWindowByName("Notifications");
  ASSERT_NE(window, nullptr);
  // In numbers: x 670, y 650 and height 60, which leaves 10 pixels free to the right and below.
  EXPECT_FLOAT_EQ(window->Pos.x, ((1280 - 20) + 10) - 600);
  EXPECT_FLOAT_EQ(window->Pos.y, (720 - 20) * 0.9f + 20);
  EXPECT_FLOAT_EQ(window->Size.x, 600);
  EXPECT_FLOAT_EQ(window->Size.y, (720 - 20) * 0.1f - 10);

  notifications.push(t + 1s, "second line", NotificationLevel::Warning);
  h.run_frames(2, draw());
  EXPECT_EQ(shown(), 2u);

  // Empty again: the window goes and the count resets, so the next one scrolls again.
  notifications.expire(t + 10s);
  h.run_frames(2, draw());
  EXPECT_EQ(shown(), 0u);
  EXPECT_FALSE(UiHarness::find_text("first line"));
  // The record outlives the window's last frame, so the old pointer stays usable and Active tells
  // whether it was drawn.
  EXPECT_FALSE(window->Active);
  notifications.push(t + 11s, "third line", NotificationLevel::Info);
  h.run_frames(2, draw());
  EXPECT_EQ(shown(), 1u);
}

TEST_F(NotificationsWindow, ColoursByLevelOldestFirst) {
  notifications.push(t, "info line", NotificationLevel::Info);
  notifications.push(t, "warning line", NotificationLevel::Warning);
  notifications.push(t, "error line", NotificationLevel::Error);
  h.run_frames(2, draw());
  const UiPalette& p = h.ui().palette;
  const auto info = UiHarness::find_all_text("info line");
  const auto warning = UiHarness::find_all_text("warning line");
  const auto error = UiHarness::find_all_text("error line");
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(warning.size(), 1u);
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(info[0].color, ImGui::ColorConvertFloat4ToU32(p.info_text));
  EXPECT_EQ(warning[0].color, ImGui::ColorConvertFloat4ToU32(p.warning_text));
  EXPECT_EQ(error[0].color, ImGui::ColorConvertFloat4ToU32(p.error_text));
  EXPECT_LT(info[0].center.y, warning[0].center.y);
  EXPECT_LT(warning[0].center.y, error[0].center.y);
}

TEST_F(NotificationsWindow, ScrollsToTheNewestLineWhenTheCountChanges) {
  for (int i = 0; i < 20; ++i)
    notifications.push(t, "line " + std::to_string(i), NotificationLevel::Info);
  h.run_frames(3, draw());
  const ImGuiWindow* window = ImGui::FindWindowByName("Notifications");
  ASSERT_NE(window, nullptr);
  EXPECT_GT(window->Scroll.y, 0);
  EXPECT_TRUE(UiHarness::find_text("line 19"));
  EXPECT_FALSE(UiHarness::find_text("line 0"));
}

}  // namespace
}  // namespace morvex::ui
