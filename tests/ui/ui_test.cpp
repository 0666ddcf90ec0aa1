/*
 * Tests what init_ui sets up (palette, style, fonts and shared state), then the greyed style and
 * the tooltip, and last the platform glue that turns window events into ImGui input. A UiHarness
 * replaces the window and the renderer. Events change ImGui's input state when they are sent,
 * while widgets react only when a frame runs, so the order of send and run matters in the input
 * tests. Text is located in the draw data of the latest frame, which is why tests run a frame or
 * two before they look for a label.
 */
#include "ui/ui.h"

#include "ui/imgui_platform.h"
#include "ui/ui_harness.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>

namespace morvex::ui {
namespace {

using testing_support::UiHarness;

// Turns channels from 0 to 255 into ImGui's range from 0 to 1; an alpha of 204, for example,
// becomes 0.8.
ImVec4 rgba8(int r, int g, int b, int a) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// Compares the four channels one by one with a tolerance of a few float steps, since values such
// as 234 / 255 are rounded. The name goes into the trace because the failing line is the same for
// all colours.
void expect_color(const ImVec4& actual, const ImVec4& expected, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_FLOAT_EQ(actual.x, expected.x);
  EXPECT_FLOAT_EQ(actual.y, expected.y);
  EXPECT_FLOAT_EQ(actual.z, expected.z);
  EXPECT_FLOAT_EQ(actual.w, expected.w);
}

struct NamedColor {
  const char* name;
  // A pointer to a member of UiPalette, so that one loop can read a different colour for each row
  // as `p.*c.entry`.
  ImVec4 UiPalette::*entry;
  ImVec4 expected;
};

TEST(InitUi, FunkyPalette) {
  UiHarness h(Theme::Funky);
  // Refers into the Ui owned by the harness, so it is valid only as long as `h` lives.
  const UiPalette& p = h.ui().palette;
  const NamedColor table[] = {
      {"button_text", &UiPalette::button_text, ImVec4(1, 1, 1, 1)},
      {"button", &UiPalette::button, ImVec4(0.4f, 0.8f, 0.5f, 1)},
      {"button_hovered", &UiPalette::button_hovered, ImVec4(0.1f, 0.5f, 0.2f, 1)},
      {"button_active", &UiPalette::button_active, ImVec4(0.1f, 0.5f, 0.2f, 0.4f)},
      {"combo_header", &UiPalette::combo_header, rgba8(234, 231, 225, 255)},
      {"combo_header_hovered", &UiPalette::combo_header_hovered, rgba8(242, 172, 121, 255)},
      {"combo_header_active", &UiPalette::combo_header_active, rgba8(208, 93, 32, 255)},
      {"info_text", &UiPalette::info_text, ImVec4(0.3f, 0.3f, 0.3f, 1)},
      {"warning_text", &UiPalette::warning_text, ImVec4(0, 0, 0, 1)},
      {"error_text", &UiPalette::error_text, ImVec4(1, 0, 0, 1)},
      {"error_header", &UiPalette::error_header, ImVec4(1, 0, 0, 0.4f)},
      {"error_header_hovered", &UiPalette::error_header_hovered, ImVec4(1, 0, 0, 1)},
      {"tooltip_text", &UiPalette::tooltip_text, ImVec4(1, 1, 1, 1)},
      {"notifications_background", &UiPalette::notifications_background, ImVec4(1, 1, 1, 0.8f)},
      {"popup_background", &UiPalette::popup_background, ImVec4(1, 1, 1, 0.8f)},
      {"transparent", &UiPalette::transparent, ImVec4(0, 0, 0, 0)},
  };
  for (const NamedColor& c : table)
    expect_color(p.*c.entry, c.expected, c.name);
}

TEST(InitUi, DarkPaletteTakesTheDarkStyleDefaults) {
  UiHarness h(Theme::Dark);
  const UiPalette& p = h.ui().palette;
  // The three combo header colours equal the header colours of ImGui's dark style; the button,
  // text and popup colours are specific to the application.
  const NamedColor table[] = {
      {"button_text", &UiPalette::button_text, ImVec4(1, 1, 1, 1)},
      {"button", &UiPalette::button, ImVec4(0.2f, 0.7f, 0.3f, 1)},
      {"button_hovered", &UiPalette::button_hovered, ImVec4(0.4f, 0.8f, 0.5f, 1)},
      {"button_active", &UiPalette::button_active, ImVec4(0.1f, 0.5f, 0.2f, 1)},
      {"combo_header", &UiPalette::combo_header, ImVec4(0.26f, 0.59f, 0.98f, 0.31f)},
      {"combo_header_hovered", &UiPalette::combo_header_hovered,
       ImVec4(0.26f, 0.59f, 0.98f, 0.80f)},
      {"combo_header_active", &UiPalette::combo_header_active, ImVec4(0.26f, 0.59f, 0.98f, 1.00f)},
      {"info_text", &UiPalette::info_text, ImVec4(0.3f, 0.3f, 0.3f, 1)},
      {"warning_text", &UiPalette::warning_text, ImVec4(0.8f, 0.8f, 0.05f, 1)},
      {"error_text", &UiPalette::error_text, ImVec4(1, 0.15f, 0.05f, 1)},
      {"error_header", &UiPalette::error_header, ImVec4(0.85f, 0.15f, 0.05f, 0.4f)},
      {"error_header_hovered", &UiPalette::error_header_hovered, ImVec4(1, 0.15f, 0.05f, 0.4f)},
      {"tooltip_text", &UiPalette::tooltip_text, ImVec4(1, 1, 1, 1)},
      {"notifications_background", &UiPalette::notifications_background, ImVec4(0, 0, 0, 0.1f)},
      {"popup_background", &UiPalette::popup_background, ImVec4(0, 0, 0, 0.4f)},
      {"transparent", &UiPalette::transparent, ImVec4(0, 0, 0, 0)},
  };
  for (const NamedColor& c : table)
    expect_color(p.*c.entry, c.expected, c.name);
}

TEST(InitUi, StyleSizesForBothThemesAndRoundingsOnlyWithDark) {
  for (Theme theme : {Theme::Dark, Theme::Funky}) {
    SCOPED_TRACE(theme == Theme::Dark ? "Dark" : "Funky");
    // Built inside the loop, so each theme starts from a newly initialised Ui and cannot inherit
    // sizes or roundings from the one before.
    UiHarness h(theme);
    // Fetched after the harness is built, because GetStyle returns the style of the current ImGui
    // context.
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowPadding.x, 4);
    EXPECT_EQ(s.WindowPadding.y, 4);
    EXPECT_EQ(s.FramePadding.x, 4);
    EXPECT_EQ(s.FramePadding.y, 2);
    EXPECT_EQ(s.ItemSpacing.x, 2);
    EXPECT_EQ(s.ItemSpacing.y, 2);
    EXPECT_EQ(s.ItemInnerSpacing.x, 2);
    EXPECT_EQ(s.ItemInnerSpacing.y, 2);
    EXPECT_EQ(s.IndentSpacing, 8);
    EXPECT_EQ(s.ScrollbarSize, 8);
    EXPECT_EQ(s.GrabMinSize, 4);
    // The sizes above are shared by both themes; only the dark one rounds its corners.
    const float rounding = theme == Theme::Dark ? 3.0f : 0.0f;
    EXPECT_EQ(s.WindowRounding, rounding);
    EXPECT_EQ(s.FrameRounding, rounding);
    EXPECT_EQ(s.ScrollbarRounding, rounding);
    EXPECT_EQ(s.GrabRounding, rounding);
    // With a null file name ImGui neither loads nor saves window positions, so earlier runs cannot
    // affect the layout.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  }
}

TEST(InitUi, FunkyStyleColours) {
  UiHarness h(Theme::Funky);
  // The style's colour array, indexed by ImGuiCol values.
  const ImVec4* c = ImGui::GetStyle().Colors;
  struct Expected {
    ImGuiCol col;
    ImVec4 value;
  };
  // An alpha of 64 is about a quarter opaque, so these tints let the window background show
  // through.
  const ImVec4 pale = rgba8(234, 231, 225, 64);
  const ImVec4 peach = rgba8(242, 172, 121, 64);
  const ImVec4 orange = rgba8(242, 128, 55, 255);
  // The same red, green and blue as `peach`, but fully opaque.
  const ImVec4 light = rgba8(242, 172, 121, 255);
  const Expected table[] = {
      {ImGuiCol_Text, rgba8(208, 93, 32, 255)},
      {ImGuiCol_TextDisabled, rgba8(242, 172, 121, 255)},
      {ImGuiCol_WindowBg, rgba8(255, 255, 255, 204)},
      {ImGuiCol_PopupBg, rgba8(242, 128, 55, 255)},
      {ImGuiCol_Border, rgba8(0, 0, 0, 0)},
      {ImGuiCol_FrameBg, pale},
      {ImGuiCol_TitleBg, pale},
      {ImGuiCol_TitleBgActive, pale},
      {ImGuiCol_TitleBgCollapsed, pale},
      {ImGuiCol_MenuBarBg, pale},
      {ImGuiCol_ScrollbarBg, pale},
      {ImGuiCol_Button, pale},
      {ImGuiCol_Header, pale},
      {ImGuiCol_HeaderHovered, pale},
      {ImGuiCol_HeaderActive, pale},
      {ImGuiCol_Tab, pale},
      {ImGuiCol_TabActive, pale},
      {ImGuiCol_TabUnfocused, pale},
      {ImGuiCol_TabUnfocusedActive, pale},
      {ImGuiCol_NavHighlight, pale},
      {ImGuiCol_FrameBgHovered, peach},
      {ImGuiCol_FrameBgActive, peach},
      {ImGuiCol_ButtonHovered, peach},
      {ImGuiCol_TabHovered, peach},
      {ImGuiCol_TextSelectedBg, peach},
      {ImGuiCol_ButtonActive, rgba8(208, 93, 32, 64)},
      {ImGuiCol_ScrollbarGrab, rgba8(208, 93, 32, 255)},
      {ImGuiCol_ScrollbarGrabHovered, orange},
      {ImGuiCol_CheckMark, orange},
      {ImGuiCol_SliderGrab, orange},
      {ImGuiCol_Separator, orange},
      {ImGuiCol_SeparatorHovered, orange},
      {ImGuiCol_SeparatorActive, orange},
      {ImGuiCol_ResizeGrip, orange},
      {ImGuiCol_PlotLines, orange},
      {ImGuiCol_ScrollbarGrabActive, light},
      {ImGuiCol_SliderGrabActive, light},
      {ImGuiCol_ResizeGripHovered, light},
      {ImGuiCol_ResizeGripActive, light},
  };
  for (const Expected& e : table)
    expect_color(c[e.col], e.value, ImGui::GetStyleColorName(e.col));
  // Colours outside the table keep the dark defaults.
  ImGuiStyle dark;
  // With an argument, StyleColorsDark fills that style and leaves the current one alone, so `dark`
  // serves as a reference for comparison.
  ImGui::StyleColorsDark(&dark);
  expect_color(c[ImGuiCol_ChildBg], dark.Colors[ImGuiCol_ChildBg], "ChildBg");
  expect_color(c[ImGuiCol_ModalWindowDimBg], dark.Colors[ImGuiCol_ModalWindowDimBg],
               "ModalWindowDimBg");
}

TEST(InitUi, DarkStyleColoursStayDefault) {
  UiHarness h(Theme::Dark);
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  // Walks the whole colour array, so a single changed entry in the dark theme would fail the test
  // under its own name.
  for (int col = 0; col < ImGuiCol_COUNT; ++col)
    expect_color(ImGui::GetStyle().Colors[col], dark.Colors[col], ImGui::GetStyleColorName(col));
}

TEST(InitUi, FontsAreRasterisedAtTheScaleFactorAndDrawnAtLogicalSize) {
  struct Case {
    double scale;
    float regular;
    float heading;
  };
  // The font sizes grow with the scale factor: 15 x 2 = 30 for text and 22.5 x 2 = 45 for
  // headings. The global font scale of 1 / 2 then brings the drawn sizes back to 15 and 22.5, with
  // the glyphs kept sharp on a dense display.
  for (const Case& c : {Case{1.0, 15.0f, 22.5f}, Case{2.0, 30.0f, 45.0f}}) {
    SCOPED_TRACE(c.scale);
    UiHarness h(Theme::Funky, ImVec2(1280, 720), c.scale);
    Ui& ui = h.ui();
    EXPECT_EQ(ui.platform().scale_factor(), c.scale);
    ImGuiIO& io = ImGui::GetIO();
    // An assertion, because the next line reads the first element. The three fonts are regular,
    // bold and heading.
    ASSERT_EQ(io.Fonts->Fonts.Size, 3);
    EXPECT_EQ(io.Fonts->Fonts[0], ui.regular_font);  // the default font
    EXPECT_EQ(ui.regular_font->FontSize, c.regular);
    EXPECT_EQ(ui.bold_font->FontSize, c.regular);
    EXPECT_EQ(ui.heading_font->FontSize, c.heading);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, static_cast<float>(1.0 / c.scale));
    // Both have the same size, so this comparison is what tells them apart.
    EXPECT_NE(ui.regular_font, ui.bold_font);

    // Drawn at 15 and 22.5 logical pixels.
    float drawn_regular = 0;
    // Filled in during the frame and compared after it, since GetFontSize describes the font in
    // use while drawing.
    float drawn_heading = 0;
    h.run([&](const UiFrame& frame) {
      drawn_regular = ImGui::GetFontSize();
      // The pushed font has to be popped before the frame ends, as ImGui expects its font stack to
      // be balanced.
      ImGui::PushFont(frame.heading_font);
      drawn_heading = ImGui::GetFontSize();
      ImGui::PopFont();
    });
    EXPECT_FLOAT_EQ(drawn_regular, 15.0f);
    EXPECT_FLOAT_EQ(drawn_heading, 22.5f);
    // Tells the renderer how many framebuffer pixels make up one logical pixel.
    EXPECT_EQ(io.DisplayFramebufferScale.x, static_cast<float>(c.scale));
  }
}

TEST(InitUi, SharedCellsStartEmpty) {
  UiHarness h;
  const UiShared& s = h.ui().shared;
  EXPECT_FALSE(s.scroll_pipeline_to_bottom);
  EXPECT_EQ(s.shown_notification_count, 0u);
  EXPECT_TRUE(s.console_line_counts.empty());
  EXPECT_TRUE(s.text_buffer.empty());
  // The buffer is empty but already has its storage. At least, not exactly, because a string may
  // reserve more than it was asked for.
  EXPECT_GE(s.text_buffer.capacity(), text_buffer_capacity);
}

TEST(DisabledStyle, GreysTheButtonAndRestoresAllFive) {
  UiHarness h;
  h.run([&](const UiFrame&) {
    // A reference to the live style, so later reads see what DisabledStyle changes. The values to
    // compare with are copied first.
    const ImGuiStyle& s = ImGui::GetStyle();
    const ImVec4 text = s.Colors[ImGuiCol_Text];
    const ImVec4 button = s.Colors[ImGuiCol_Button];
    const ImVec4 hovered = s.Colors[ImGuiCol_ButtonHovered];
    const ImVec4 active = s.Colors[ImGuiCol_ButtonActive];
    const float alpha = s.Alpha;
    {
      // The constructor applies the greyed look and the end of the block takes it back, so the
      // block decides which widgets are grey.
      DisabledStyle disabled;
      expect_color(s.Colors[ImGuiCol_Text], s.Colors[ImGuiCol_TextDisabled], "Text");
      // Hovered and active both take the normal button colour, so a greyed button does not light
      // up under the mouse.
      expect_color(s.Colors[ImGuiCol_ButtonHovered], button, "ButtonHovered");
      expect_color(s.Colors[ImGuiCol_ButtonActive], button, "ButtonActive");
      expect_color(s.Colors[ImGuiCol_Button], button, "Button");
      EXPECT_EQ(s.Alpha, 0.5f);
    }
    expect_color(s.Colors[ImGuiCol_Text], text, "Text after");
    expect_color(s.Colors[ImGuiCol_ButtonHovered], hovered, "ButtonHovered after");
    expect_color(s.Colors[ImGuiCol_ButtonActive], active, "ButtonActive after");
    EXPECT_EQ(s.Alpha, alpha);
    {
      // With false the object changes nothing, so a caller can declare it unconditionally and pass
      // the condition in.
      DisabledStyle inactive(false);
      expect_color(s.Colors[ImGuiCol_Text], text, "Text when inactive");
    }
  });
}

TEST(DisabledStyle, DoesNotBlockClicks) {
  UiHarness h;
  int clicks = 0;
  const auto draw = [&](const UiFrame&) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("Greyed");
    {
      // The block ends before ImGui::End, so the style is restored while the same window is still
      // current.
      DisabledStyle disabled;
      // The greyed look is only visual: the button still returns true when clicked. Code that must
      // not act on a disabled button has to check its own condition as well.
      if (ImGui::Button("Greyed button"))
        ++clicks;
    }
    ImGui::End();
  };
  h.click("Greyed button", draw);
  EXPECT_EQ(clicks, 1);
}

TEST(ShowTooltip, ShowsTextThenWarningBelowIt) {
  UiHarness h;
  const auto draw = [&](const UiFrame& frame) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("Tips");
    ImGui::Button("Hover me");
    // The tooltip is requested anew in each frame in which the button is hovered, and nothing
    // keeps it open otherwise.
    if (ImGui::IsItemHovered())
      show_tooltip(frame, "MAIN TEXT", "WARNING TEXT");
    ImGui::End();
  };
  // The first frame of a new window draws nothing, so the label can be found only after the
  // second.
  h.run_frames(2, draw);
  ASSERT_TRUE(UiHarness::find_text("Hover me"));
  h.move_to(*UiHarness::find_text("Hover me"));
  // The tooltip is a new window too and needs frames of its own before its text shows.
  h.run_frames(3, draw);
  const auto main_text = UiHarness::find_text("MAIN TEXT");
  const auto warning = UiHarness::find_text("WARNING TEXT");
  ASSERT_TRUE(main_text);
  ASSERT_TRUE(warning);
  // Screen coordinates grow downwards, so the larger y is the lower text.
  EXPECT_GT(warning->y, main_text->y);

  // Far from the button; one frame without the request is enough for the tooltip to disappear.
  h.move_to(ImVec2(1000, 600));
  h.run(draw);
  EXPECT_FALSE(UiHarness::find_text("MAIN TEXT"));
}

TEST(ShowTooltip, WrapsLongTextAt400Pixels) {
  UiHarness h;
  std::string long_text;
  // 80 times five characters make 400 characters, far too many for one line of 400 pixels.
  for (int i = 0; i < 80; ++i)
    long_text += "word ";
  const auto draw = [&](const UiFrame& frame) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("Tips");
    ImGui::Button("Hover me");
    if (ImGui::IsItemHovered())
      show_tooltip(frame, long_text);
    ImGui::End();
  };
  h.run_frames(2, draw);
  h.move_to(*UiHarness::find_text("Hover me"));
  h.run_frames(3, draw);
  // The name ImGui itself gives to the first tooltip window. Looking the window up gives access to
  // its size, which the drawn text does not tell.
  const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active);
  // The wrap width applies to the text, so the padding on both sides comes on top: 400 + 2 x 4 =
  // 408.
  EXPECT_LE(tooltip->Size.x, 400 + 2 * ImGui::GetStyle().WindowPadding.x);
  // More than 5 x 15 = 75 pixels high, which a single line could not reach.
  EXPECT_GT(tooltip->Size.y, 5 * ImGui::GetFontSize());  // several lines
}

// --- Platform glue ---

TEST(ImguiPlatform, NamesItselfAndMapsKeysToGlfwCodes) {
  UiHarness h;
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_STREQ(io.BackendPlatformName, "morvex_glfw");
  // The map tells ImGui which index of KeysDown belongs to each of its own keys. As the glue
  // stores keys under their GLFW codes, both sides have to use the same numbers.
  EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], GLFW_KEY_ENTER);
  EXPECT_EQ(io.KeyMap[ImGuiKey_KeyPadEnter], GLFW_KEY_KP_ENTER);
  EXPECT_EQ(io.KeyMap[ImGuiKey_Backspace], GLFW_KEY_BACKSPACE);
  EXPECT_EQ(io.KeyMap[ImGuiKey_A], GLFW_KEY_A);

  // The state changes when the event is sent, before a frame runs.
  h.send(KeyEvent{.key = GLFW_KEY_DELETE, .pressed = true});
  EXPECT_TRUE(io.KeysDown[GLFW_KEY_DELETE]);
  // A key that is held stays down across frames. As a frame has now seen it, the release below
  // takes effect at once; a release in the same frame as the press is delayed instead.
  h.run([](const UiFrame&) {});
  EXPECT_TRUE(io.KeysDown[GLFW_KEY_DELETE]);
  h.send(KeyEvent{.key = GLFW_KEY_DELETE, .pressed = false});
  EXPECT_FALSE(io.KeysDown[GLFW_KEY_DELETE]);
  // This code is -1, which would index in front of the KeysDown array.
  h.send(KeyEvent{.key = GLFW_KEY_UNKNOWN, .pressed = true});  // ignored

  // The event carries the full set of modifiers, not a change to it. The next one names only alt
  // and logo, and thereby clears shift and control.
  h.send(ModifiersChangedEvent{.modifiers = {.shift = true, .control = true}});
  EXPECT_TRUE(io.KeyShift);
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_FALSE(io.KeyAlt);
  EXPECT_FALSE(io.KeySuper);
  h.send(ModifiersChangedEvent{.modifiers = {.alt = true, .logo = true}});
  EXPECT_FALSE(io.KeyShift);
  EXPECT_TRUE(io.KeyAlt);
  EXPECT_TRUE(io.KeySuper);
}

TEST(ImguiPlatform, CursorPositionIsLogical) {
  UiHarness h(Theme::Funky, ImVec2(640, 360), 2.0);
  ImGuiIO& io = ImGui::GetIO();
  // Events carry physical pixels: at a scale factor of 2, (200, 100) becomes (100, 50).
  h.send(CursorMovedEvent{.x = 200, .y = 100});
  EXPECT_EQ(io.MousePos.x, 100);
  EXPECT_EQ(io.MousePos.y, 50);
  h.send(CursorEnteredEvent{.entered = false});
  // ImGui's own value for "no mouse", so that nothing stays hovered after the cursor has left.
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);

  // Leaving while a button is held keeps the position for the drag.
  h.send(CursorMovedEvent{.x = 20, .y = 10});
  h.send(MouseButtonEvent{.button = 0, .pressed = true});
  h.send(CursorEnteredEvent{.entered = false});
  // Still 20 / 2 from the last move.
  EXPECT_EQ(io.MousePos.x, 10);
}

TEST(ImguiPlatform, WheelAccumulatesWithinAFrame) {
  UiHarness h;
  ImGuiIO& io = ImGui::GetIO();
  // Several wheel events can arrive before a frame, so they are added up: 1 + 2 = 3 vertically and
  // 0.5 + 0 horizontally. Overwriting would lose all but the last.
  h.send(MouseWheelEvent{.x = 0.5, .y = 1});
  h.send(MouseWheelEvent{.x = 0, .y = 2});
  EXPECT_EQ(io.MouseWheel, 3);
  EXPECT_EQ(io.MouseWheelH, 0.5f);
  h.run([](const UiFrame&) {});
  // The frame has used up the movement; if it stayed, the next frame would scroll again.
  EXPECT_EQ(io.MouseWheel, 0);
}

TEST(ImguiPlatform, PressAndReleaseInOneFrameStillClicks) {
  UiHarness h;
  int clicks = 0;
  const auto draw = [&](const UiFrame&) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("Quick");
    if (ImGui::Button("Quick click"))
      ++clicks;
    ImGui::End();
  };
  h.run_frames(2, draw);
  const auto p = UiHarness::find_text("Quick click");
  ASSERT_TRUE(p);
  h.move_to(*p);
  h.run(draw);
  // Both events arrive before a frame. Were the release applied at once, the button would already
  // be up when the frame starts and the click would be lost.
  h.send(MouseButtonEvent{.button = 0, .pressed = true});
  h.send(MouseButtonEvent{.button = 0, .pressed = false});
  h.run(draw);  // down for this frame
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  h.run(draw);  // released
  // An ImGui button reports its click on release, so the count rises in the second frame, and it
  // rises once.
  EXPECT_EQ(clicks, 1);
}

TEST(ImguiPlatform, CharactersReachATextFieldAndImguiWantsTheKeyboard) {
  UiHarness h;
  std::string text;
  // InputText edits this array in place, so it has to outlive the frames and start as a terminated
  // string.
  char buffer[64] = "";
  const auto draw = [&](const UiFrame&) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Typing");
    ImGui::InputText("Field", buffer, sizeof buffer);
    ImGui::End();
  };
  h.run_frames(2, draw);
  // The window is on screen, but no field is active yet, so keys still belong to the rest of the
  // program.
  EXPECT_FALSE(h.ui().platform().wants_keyboard());
  const auto label = UiHarness::find_text("Field");
  // Checked first because the click position is computed from it.
  ASSERT_TRUE(label);
  h.click_at(ImVec2(label->x - 100, label->y), draw);  // the field is left of its label
  h.type("abc", draw);
  EXPECT_STREQ(buffer, "abc");
  // The active text field claims the keyboard, which lets the program keep typed letters away from
  // its shortcuts.
  EXPECT_TRUE(h.ui().platform().wants_keyboard());
  EXPECT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
}

// At a low frame rate a key comes and goes between two frames; it still counts once.
TEST(ImguiPlatform, KeysPressedAndReleasedInOneFrameReachATextField) {
  UiHarness h;
  char buffer[64] = "";
  int entered = 0;
  const auto draw = [&](const UiFrame&) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Typing");
    // With this flag InputText returns true for Enter instead of for each edit, so `entered`
    // counts key presses and not typed characters.
    if (ImGui::InputText("Field", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue))
      ++entered;
    ImGui::End();
  };
  // Sends press and release with no frame between them, then runs the one frame that has to see
  // the key as down.
  const auto quick_key = [&](int key) {
    h.send(KeyEvent{.key = key, .pressed = true});
    h.send(KeyEvent{.key = key, .pressed = false});
    h.run(draw);
  };
  h.run_frames(2, draw);
  const auto label = UiHarness::find_text("Field");
  ASSERT_TRUE(label);
  h.click_at(ImVec2(label->x - 100, label->y), draw);
  h.type("abc", draw);
  quick_key(GLFW_KEY_BACKSPACE);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_BACKSPACE]) << "down for the frame it came in";
  h.run(draw);
  EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_BACKSPACE]) << "released with the next frame";
  EXPECT_STREQ(buffer, "ab") << "counted once";
  quick_key(GLFW_KEY_ENTER);
  EXPECT_EQ(entered, 1);
  // The release arrives with this frame, and Enter must not count a second time.
  h.run(draw);
  EXPECT_EQ(entered, 1);
}

TEST(ImguiPlatform, FocusLossReleasesHeldButtons) {
  UiHarness h;
  h.send(MouseButtonEvent{.button = 1, .pressed = true});
  // Without this frame the test would not show a held button, only a press that had not yet been
  // seen.
  h.run([](const UiFrame&) {});
  EXPECT_TRUE(ImGui::GetIO().MouseDown[1]);
  // Once another window has the focus, the release may not be reported here, so the glue lets go
  // of the button itself. Otherwise it would stay down and a drag would go on.
  h.send(FocusEvent{.focused = false});
  h.run([](const UiFrame&) {});
  EXPECT_FALSE(ImGui::GetIO().MouseDown[1]);
}

TEST(ImguiPlatform, FrameCannotStartWithoutTheFontAtlas) {
  // Made without UiHarness, whose constructor builds the font atlas and would hide the case under
  // test.
  std::unique_ptr<Ui> ui = init_ui(nullptr, Theme::Dark);
  ImGui::GetIO().DisplaySize = ImVec2(100, 100);
  // The return value is the warning: the caller must not go on to ImGui::NewFrame, which needs a
  // built atlas.
  EXPECT_FALSE(ui->platform().prepare_frame());
  ImGui::GetIO().Fonts->Build();
  // The refusal is not permanent; the same Ui can start a frame as soon as the atlas is built.
  EXPECT_TRUE(ui->platform().prepare_frame());
}

}  // namespace
}  // namespace morvex::ui
