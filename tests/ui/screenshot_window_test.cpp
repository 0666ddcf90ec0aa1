/*
 * Tests the screenshot window through its visible fields, and the rounding function behind its
 * scale fields on its own. The fixture holds the open flag, the settings and the window size; the
 * draw function passes them to the window in each frame and records what it returns. Tests change
 * those members, run frames until the layout is steady, and then click text found on screen. The
 * settings and the window size start equal, so both scales first read 1.000.
 */
#include "ui/screenshot_window.h"

#include "ui/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <vector>

namespace morvex::ui {
namespace {

using testing_support::DrawFn;
using testing_support::UiHarness;

TEST(ScaledScreenshotDimension, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    uint32_t window;
    float scale;
    uint32_t expected;
  };
  // A product that rounds to zero or less gives 0, as does one too large for a signed 32-bit
  // integer: 1920 x 2000000 is 3840000000. The last two rows use neighbouring floats, 128 apart,
  // on either side of that limit.
  const Case cases[] = {
      {1920, 0.5f, 960},
      {1080, 0.5f, 540},
      {3, 0.5f, 2},  // 1.5 -> 2
      {5, 0.5f, 3},  // 2.5 -> 3
      {1920, 1.0f, 1920},
      {1920, 0.0f, 0},
      {1920, -1.0f, 0},
      {1, -0.4f, 0},
      {1920, 2000000.0f, 0},            // beyond 2147483647
      {1, 2147483520.0f, 2147483520u},  // the largest float below the limit
      {1, 2147483648.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << " x " << c.scale);
    EXPECT_EQ(scaled_screenshot_dimension(c.window, c.scale), c.expected);
  }
}

class ScreenshotWindow : public ::testing::Test {
 protected:
  UiHarness h;
  bool open = true;
  ScreenshotSettings settings{.width = 1920, .height = 1080, .transparent = true};
  uint32_t window_width = 1920;
  uint32_t window_height = 1080;
  std::vector<bool> results;  // one per frame

  DrawFn draw() {
    // The members are captured through `this` and read when a frame runs, so a test can change
    // them between frames and keep using the same kind of function.
    return [this](const UiFrame& frame) {
      results.push_back(screenshot_window(frame, open, settings, window_width, window_height));
    };
  }
  // The modal fits itself to its fields, which take part of its width, so its size settles
  // over a few frames.
  void show() { h.run_frames(30, draw()); }
  // Clicks the `index`-th text `label` (in drawing order) and selects the field's text.
  void click_field(std::string_view label, size_t index) {
    const auto hits = UiHarness::find_all_text(label);
    // A failed assertion leaves only this helper; the calling test goes on to its next line.
    ASSERT_GT(hits.size(), index) << label;
    h.click_at(hits[index].center, draw());
  }
};

TEST_F(ScreenshotWindow, NegativeDimensionIsStoredAsZero) {
  show();
  click_field("1920", 0);
  // Typing replaces the selected text. The negative number becomes 0 before it is stored as
  // unsigned, where -5 would otherwise turn into 4294967291.
  h.type("-5", draw());
  EXPECT_EQ(settings.width, 0u);
  EXPECT_EQ(settings.height, 1080u);

  click_field("1080", 0);
  h.type("-5", draw());
  EXPECT_EQ(settings.height, 0u);
}

TEST_F(ScreenshotWindow, TypedDimensionIsStored) {
  show();
  click_field("1080", 0);
  h.type("600", draw());
  EXPECT_EQ(settings.width, 1920u);
  EXPECT_EQ(settings.height, 600u);
}

TEST_F(ScreenshotWindow, ScaleSetsTheSizeFromTheWindowSize) {
  show();
  // Both scale fields read 1.000 at first, and the one for the width is drawn first.
  click_field("1.000", 0);
  h.type("0.5", draw());
  // 1920 x 0.5 = 960; the height keeps its value because each scale acts on one dimension.
  EXPECT_EQ(settings.width, 960u);
  EXPECT_EQ(settings.height, 1080u);
  h.run_frames(2, draw());  // the first field lets go; the second shows 1.000
  // The width scale now reads 0.500, so index 0 finds the height scale.
  click_field("1.000", 0);
  h.type("0.5", draw());
  EXPECT_EQ(settings.width, 960u);
  EXPECT_EQ(settings.height, 540u);
}

TEST_F(ScreenshotWindow, ScaleBeyondTheSigned32BitRangeStoresZero) {
  show();
  click_field("1.000", 0);
  h.type("2000000", draw());
  // 1920 x 2000000 is beyond 2147483647, so the result is 0 and not a clamped size.
  EXPECT_EQ(settings.width, 0u);
  EXPECT_EQ(settings.height, 1080u);
}

TEST_F(ScreenshotWindow, ShowsTheScaleOfTheSettings) {
  // The scales are worked out from the settings: 3840 / 1920 and 2160 / 1080 are both 2.
  settings.width = 3840;
  settings.height = 2160;
  show();
  EXPECT_EQ(UiHarness::find_all_text("2.000").size(), 2u);
  EXPECT_TRUE(UiHarness::find_text("3840"));
  EXPECT_TRUE(UiHarness::find_text("2160"));
}

TEST_F(ScreenshotWindow, SizesAboveTheSigned32BitRangeAreShownClamped) {
  // Both sizes are too large for a signed field, the second by just one, so both fields show
  // 2147483647.
  settings.width = 3000000000u;
  settings.height = 2147483648u;
  show();
  EXPECT_EQ(UiHarness::find_all_text("2147483647").size(), 2u);
  EXPECT_FALSE(UiHarness::find_text("3000000000"));
  EXPECT_EQ(settings.width, 3000000000u);  // showing does not change it
}

TEST_F(ScreenshotWindow, TransparentBackgroundToggles) {
  show();
  h.click("Transparent Background", draw());
  EXPECT_FALSE(settings.transparent);
}

TEST_F(ScreenshotWindow, TakeScreenshotReturnsTrueOnceAndClosesInTheNextFrame) {
  show();
  // Drops the results of the settling frames, so that the count covers the click alone.
  results.clear();
  h.click("Take Screenshot", draw());
  EXPECT_EQ(std::count(results.begin(), results.end(), true), 1);
  EXPECT_TRUE(results.back());  // the click frame is the last of the three
  EXPECT_FALSE(open);
  EXPECT_TRUE(UiHarness::find_text("Take Screenshot"));  // still drawn in the click frame

  h.run(draw());
  EXPECT_FALSE(results.back());
  EXPECT_FALSE(UiHarness::find_text("Take Screenshot"));
  // The popup must also leave ImGui's stack of open popups, or the modal would go on blocking the
  // windows behind it.
  EXPECT_EQ(UiHarness::open_popup_count(), 0);
}

TEST_F(ScreenshotWindow, CloseButtonClosesWithoutAScreenshot) {
  show();
  const ImGuiWindow* window = ImGui::FindWindowByName("Screenshot");
  ASSERT_NE(window, nullptr);
  const ImRect title = window->TitleBarRect();
  // The close button has no text to search for, so its place is worked out: a square as wide as
  // the font size, set in from the right edge by the frame padding. Half its width further left is
  // its centre.
  const float button = ImGui::GetFontSize();
  results.clear();
  h.click_at(
      ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - button / 2, title.GetCenter().y),
      draw());
  EXPECT_FALSE(open);
  EXPECT_EQ(std::count(results.begin(), results.end(), true), 0);
  h.run(draw());
  EXPECT_FALSE(UiHarness::find_text("Take Screenshot"));
}

TEST_F(ScreenshotWindow, StaysClosedWhileTheFlagIsClear) {
  open = false;
  show();
  EXPECT_FALSE(UiHarness::find_text("Take Screenshot"));
  // Setting the flag again is all it takes to open the modal; the frames run while it was clear
  // leave nothing that prevents this.
  open = true;
  show();
  EXPECT_TRUE(UiHarness::find_text("Take Screenshot"));
  EXPECT_TRUE(UiHarness::find_text("Dimensions (px)"));
  EXPECT_TRUE(UiHarness::find_text("Scale"));
}

}  // namespace
}  // namespace morvex::ui
