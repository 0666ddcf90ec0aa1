// The "Unsaved changes", "Error" and "About" modals, and what holds for all four.

#include "ui/about_window.h"
#include "ui/error_window.h"
#include "ui/screenshot_window.h"
#include "ui/unsaved_changes_window.h"

#include "ui/ui_harness.h"
#include "ui/window_probe.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <vector>

namespace morvex::ui {
namespace {

using testing_support::count_of;
using testing_support::DrawFn;
using testing_support::frame_text;
using testing_support::UiHarness;

// --- Unsaved changes ---

TEST(UnsavedChangesWindow, ReturnsEachChoiceOnceAndCloses) {
  struct Case {
    const char* label;
    UnsavedChangesChoice choice;
  };
  for (const Case& c : {Case{"Save", UnsavedChangesChoice::Save},
                        Case{"Discard changes", UnsavedChangesChoice::DiscardChanges},
                        Case{"Cancel", UnsavedChangesChoice::Cancel}}) {
    SCOPED_TRACE(c.label);
    // A new harness per choice, so a popup left open by one case cannot affect the next.
    UiHarness h;
    bool pending = true;  // the frame calls the modal while an action is pending
    std::vector<std::optional<UnsavedChangesChoice>> choices;
    // Stops calling the modal at the first choice, so the frame after the click must find the
    // popup closed without another call to it.
    const DrawFn draw = [&](const UiFrame& frame) {
      if (!pending)
        return;
      const auto choice = unsaved_changes_window(frame);
      choices.push_back(choice);
      if (choice)
        pending = false;
    };
    h.run_frames(3, draw);
    EXPECT_TRUE(UiHarness::find_text(
        "To preserve unsaved changes in the pipeline please save the project."));
    h.click(c.label, draw);
    int count = 0;
    for (const auto& choice : choices)
      if (choice) {
        ++count;
        EXPECT_EQ(*choice, c.choice);
      }
    EXPECT_EQ(count, 1);
    h.run(draw);
    EXPECT_EQ(UiHarness::open_popup_count(), 0);
  }
}

TEST(UnsavedChangesWindow, ButtonsShareTheLineInThirds) {
  UiHarness h;
  const DrawFn draw = [&](const UiFrame& frame) { (void)unsaved_changes_window(frame); };
  h.run_frames(3, draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("Unsaved changes");
  ASSERT_NE(window, nullptr);
  // Three buttons of 3 u and two gaps of 1 u make 11 u. For a width of 440, u is 40 and the
  // centres lie at 60, 220 and 380.
  const float u = window->Size.x / 11;
  const auto save = UiHarness::find_text("Save");
  const auto discard = UiHarness::find_text("Discard changes");
  const auto cancel = UiHarness::find_text("Cancel");
  ASSERT_TRUE(save && discard && cancel);
  // Labels are centred in buttons of width 3 u starting at 0, 4 u and 8 u.
  const float x0 = window->DC.CursorStartPos.x;
  // The first button starts at the content's left edge, the other two at offsets from the window's
  // edge, hence the different origins. Three pixels allow for rounding and label placement.
  EXPECT_NEAR(save->x, x0 + 1.5f * u, 3.0f);
  EXPECT_NEAR(discard->x, window->Pos.x + 5.5f * u, 3.0f);
  EXPECT_NEAR(cancel->x, window->Pos.x + 9.5f * u, 3.0f);
}

TEST(UnsavedChangesWindow, OnlyItsButtonsCloseIt) {
  UiHarness h;
  int choices = 0;
  const DrawFn draw = [&](const UiFrame& frame) {
    if (unsaved_changes_window(frame))
      ++choices;
  };
  h.run_frames(3, draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("Unsaved changes");
  ASSERT_NE(window, nullptr);
  // A plain ImGui popup closes on a click outside; a modal must not.
  h.click_at(ImVec2(5, 5), draw);  // outside
  // Press and release go into separate frames so that ImGui sees the key held for one of them.
  h.send(KeyEvent{.key = GLFW_KEY_ESCAPE, .pressed = true});
  h.run(draw);
  h.send(KeyEvent{.key = GLFW_KEY_ESCAPE, .pressed = false});
  h.run(draw);
  EXPECT_EQ(UiHarness::open_popup_count(), 1);
  EXPECT_EQ(choices, 0);
  // No close button in the title bar.
  const ImRect title = window->TitleBarRect();
  // Aims at the spot near the right end of the title bar where ImGui would put a close button. The
  // popup must survive the click and give no choice.
  h.click_at(ImVec2(title.Max.x - 11, title.GetCenter().y), draw);
  EXPECT_EQ(UiHarness::open_popup_count(), 1);
  EXPECT_EQ(choices, 0);
}

// --- Error ---

TEST(ErrorWindow, ShowsTheProjectErrorAndReturnsTrueOnOk) {
  UiHarness h;
  const interpreter::ProjectError error{.kind = interpreter::ProjectError::Kind::FileNotFound};
  // Plays the caller's part: the error stays set until the modal returns true, then the reset
  // stops further calls.
  std::optional<interpreter::ProjectError> shown = error;
  int dismissed = 0;
  const DrawFn draw = [&](const UiFrame& frame) {
    if (shown && error_window(frame, *shown)) {
      ++dismissed;
      shown.reset();
    }
  };
  h.run_frames(3, draw);
  EXPECT_TRUE(UiHarness::find_text("File was not found."));
  h.click("OK", draw);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(shown);
  h.run(draw);
  EXPECT_FALSE(UiHarness::find_text("File was not found."));
}

TEST(ErrorWindow, UsesTheStylesPopupColour) {
  UiHarness h;
  const interpreter::ProjectError error{.kind = interpreter::ProjectError::Kind::PermissionDenied};
  h.run_frames(3, [&](const UiFrame& frame) { (void)error_window(frame, error); });
  EXPECT_TRUE(UiHarness::find_text("Permission denied while accessing the file."));
  const ImGuiWindow* window = ImGui::FindWindowByName("Error");
  ASSERT_NE(window, nullptr);
  // ImGui draws the window background before its contents, so vertex 0 carries the background
  // colour.
  const ImDrawVert& background = window->DrawList->VtxBuffer[0];
  EXPECT_EQ(background.col, ImGui::GetColorU32(ImGuiCol_PopupBg));
}

// --- About ---

constexpr UiPicture illustration{.texture_id = {7}, .width = 1931, .height = 1080};
constexpr UiPicture logo_strip{.texture_id = {8}, .width = 1920, .height = 219};

// The rectangle drawn with texture `id` in the newest frame, if any.
std::optional<ImRect> image_rect(renderer::TextureId id) {
  // ImGui keeps the draw data valid from Render until the next NewFrame, so this must be called
  // between frames.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // An empty command would give back the inverted rectangle below instead of a real one.
      if (cmd.TextureId != renderer::to_imgui(id) || cmd.ElemCount == 0)
        continue;
      // Starts inside out, so that the first Add sets both corners to that vertex.
      ImRect rect(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
      // Indices are relative to the command's VtxOffset, so both offsets are needed to reach a
      // vertex.
      for (unsigned e = 0; e < cmd.ElemCount; ++e)
        rect.Add(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e]].pos);
      return rect;
    }
  }
  return std::nullopt;
}

TEST(AboutWindow, ShowsTitleSectionsAndBothPicturesAt95PercentWidth) {
  UiHarness h(Theme::Funky, ImVec2(1920, 1080));
  bool open = true;
  const DrawFn draw = [&](const UiFrame& frame) {
    about_window(frame, open, illustration, logo_strip);
  };
  h.run_frames(4, draw);
  for (const char* text : {"Morvex 0.1 alpha", "CREDITS", "ABOUT", "PARTNERS",
                           "SOURCE CODE LICENSE", "END-USER LICENSE AGREEMENT of Morvex"})
    EXPECT_TRUE(UiHarness::find_text(text)) << text;

  const ImGuiWindow* window = ImGui::FindWindowByName("About");
  ASSERT_NE(window, nullptr);
  // With a window 1000 wide, both pictures must be 950 wide; the illustration is then 950 * 1080 /
  // 1931, about 531.3, high.
  const float a = window->Size.x;
  for (const UiPicture& picture : {illustration, logo_strip}) {
    SCOPED_TRACE(picture.width);
    const auto rect = image_rect(picture.texture_id);
    ASSERT_TRUE(rect);
    // Clipped by the window when scrolled out of view; the first frames show the top.
    EXPECT_FLOAT_EQ(rect->GetWidth(), 0.95f * a);
    if (picture.texture_id == illustration.texture_id) {
      EXPECT_NEAR(rect->GetHeight(), 0.95f * a * 1080 / 1931, 0.01f);
    }
  }
}

// Five roles, each credited to the project as a whole.
TEST(AboutWindow, CreditsTheProjectInEachOfItsFiveRoles) {
  UiHarness h(Theme::Funky, ImVec2(1920, 1080));
  bool open = true;
  const DrawFn draw = [&](const UiFrame& frame) {
    about_window(frame, open, illustration, logo_strip);
  };
  h.run_frames(3, draw);
  const std::string text = frame_text(h, draw);
  for (const char* line :
       {"Concept and design: Morvex contributors", "Geometry and voxel kernel: Morvex contributors",
        "Operation pipeline and interpreter: Morvex contributors", "Rendering: Morvex contributors",
        "User interface and artwork: Morvex contributors"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  // The lines above prove that the five roles are there; the count proves that there is no further
  // one.
  EXPECT_EQ(count_of(text, "Morvex contributors"), 5);
}

TEST(AboutWindow, TheTitleUsesTheHeadingFont) {
  UiHarness h(Theme::Dark, ImVec2(1920, 1080));
  bool open = true;
  const DrawFn draw = [&](const UiFrame& frame) {
    about_window(frame, open, illustration, logo_strip);
  };
  h.run_frames(3, draw);
  const auto title = UiHarness::find_all_text("Morvex 0.1 alpha");
  const auto credits = UiHarness::find_all_text("CREDITS");
  ASSERT_EQ(title.size(), 1u);
  ASSERT_EQ(credits.size(), 1u);
  // Glyphs of the heading font sit in its own part of the atlas.
  const ImFont* heading = h.ui().heading_font;
  // Looks up M itself, not the font's substitute glyph, since the title begins with it.
  const ImFontGlyph* m = heading->FindGlyphNoFallback('M');
  bool found = false;
  // A glyph's quad starts at its top left texture coordinates, so one vertex with exactly those of
  // the heading's M proves that the font was used. The values are copied unchanged, hence the
  // exact comparison.
  for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l)
    for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[l]->VtxBuffer)
      found = found || (v.uv.x == m->U0 && v.uv.y == m->V0);
  EXPECT_TRUE(found);
}

TEST(AboutWindow, CloseButtonClearsTheFlagAndCloses) {
  UiHarness h(Theme::Funky, ImVec2(1920, 1080));
  bool open = false;
  const DrawFn draw = [&](const UiFrame& frame) {
    about_window(frame, open, illustration, logo_strip);
  };
  // The modal is called in each frame but must stay hidden while the flag is false.
  h.run_frames(2, draw);
  EXPECT_FALSE(UiHarness::find_text("CREDITS"));
  open = true;
  h.run_frames(3, draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("About");
  ASSERT_NE(window, nullptr);
  const ImRect title = window->TitleBarRect();
  // ImGui's close button is as wide as the font size and ends one FramePadding from the right, so
  // this is its centre.
  h.click_at(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2,
                    title.GetCenter().y),
             draw);
  // The modal itself writes false into the caller's flag; the next frame then shows that nothing
  // is left on screen.
  EXPECT_FALSE(open);
  h.run(draw);
  EXPECT_FALSE(UiHarness::find_text("CREDITS"));
}

// --- All modals ---

// A window that shrinks keeps every modal inside it (Dear ImGui centres one only when it
// appears), as far as the modal fits.
TEST(Modals, StayInsideTheWindowWhenItShrinks) {
  const interpreter::ProjectError error{.kind = interpreter::ProjectError::Kind::FileNotFound};
  // Declared before the table because the lambdas in it hold these variables by reference.
  bool screenshot_open = true;
  ScreenshotSettings settings{.width = 1920, .height = 1080};
  bool about_open = true;
  struct Case {
    const char* name;
    DrawFn draw;
  };
  const Case cases[] = {
      {"Unsaved changes", [](const UiFrame& frame) { (void)unsaved_changes_window(frame); }},
      {"Error", [&](const UiFrame& frame) { (void)error_window(frame, error); }},
      {"Screenshot",
       [&](const UiFrame& frame) {
         (void)screenshot_window(frame, screenshot_open, settings, 1920, 1080);
       }},
      {"About",
       [&](const UiFrame& frame) { about_window(frame, about_open, illustration, logo_strip); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each modal first appears at 1920 x 1080, centred around x = 960, which lies outside the 800
    // and 300 wide windows that follow.
    UiHarness h(Theme::Dark, ImVec2(1920, 1080));
    h.run_frames(3, c.draw);
    // The last size is larger again: growth after shrinking must keep the modal inside too.
    for (const ImVec2 display : {ImVec2(800, 600), ImVec2(300, 200), ImVec2(1280, 720)}) {
      SCOPED_TRACE(display.x);
      ImGui::GetIO().DisplaySize = display;
      h.run_frames(2, c.draw);
      const ImGuiWindow* window = ImGui::FindWindowByName(c.name);
      ASSERT_NE(window, nullptr);
      // ImGui also finds windows that are no longer drawn, and their stale position would prove
      // nothing.
      ASSERT_TRUE(window->Active);
      for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis);
        const float pos = axis == 0 ? window->Pos.x : window->Pos.y;
        const float size = axis == 0 ? window->Size.x : window->Size.y;
        const float limit = axis == 0 ? display.x : display.y;
        // A modal 400 wide fits in 800 and may start anywhere from 0 to 400. In 300 it does not
        // fit and must start at 0, so its left or top edge, with the title bar, stays reachable.
        if (size <= limit) {
          EXPECT_GE(pos, 0.0f);
          EXPECT_LE(pos + size, limit);
        } else {
          EXPECT_EQ(pos, 0.0f);
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvex::ui
