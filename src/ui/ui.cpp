/*
 * Sets up and tears down the Dear ImGui context and supplies small drawing helpers for the
 * windows. init_ui builds things in a fixed order: context, style sizes, theme colours, palette,
 * platform glue, then fonts, because the palette reads the finished style and the font sizes need
 * the glue's scale factor. The resulting Ui owns the context and the glue, and its destructor
 * releases them in reverse. The helpers work on whichever context is current and leave the style
 * stacks as they found them, DisabledStyle by means of its destructor.
 */
#include "ui/ui.h"

#include "ui/imgui_platform.h"

#include <algorithm>
#include <cstddef>

// Declared outside the namespace so that they name global symbols. The bytes must outlive every
// context, because the atlas reads them without owning a copy.
extern const unsigned char mv_font_space_mono_regular[];
extern const std::size_t mv_font_space_mono_regular_size;
extern const unsigned char mv_font_space_mono_bold[];
extern const std::size_t mv_font_space_mono_bold_size;

namespace morvex::ui {
namespace {

// Maps 8-bit channels to 0..1 without clamping: an alpha of 204 becomes 0.8, and 255 becomes
// exactly 1.
ImVec4 rgba8(int r, int g, int b, int a) {
  return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f);
}

void set_style_sizes(ImGuiStyle& style) {
  style.WindowPadding = ImVec2(4, 4);
  style.FramePadding = ImVec2(4, 2);
  style.ItemSpacing = ImVec2(2, 2);
  style.ItemInnerSpacing = ImVec2(2, 2);
  style.IndentSpacing = 8;
  style.ScrollbarSize = 8;
  style.GrabMinSize = 4;
  style.WindowRounding = 3;
  style.FrameRounding = 3;
  style.ScrollbarRounding = 3;
  style.GrabRounding = 3;
}

// Must run after set_style_sizes, whose four roundings of 3 it resets to 0. Colours not assigned
// here keep the context's defaults.
void set_funky_style(ImGuiStyle& style) {
  style.WindowRounding = 0;
  style.FrameRounding = 0;
  style.ScrollbarRounding = 0;
  style.GrabRounding = 0;

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = rgba8(208, 93, 32, 255);
  c[ImGuiCol_TextDisabled] = rgba8(242, 172, 121, 255);
  c[ImGuiCol_WindowBg] = rgba8(255, 255, 255, 204);
  c[ImGuiCol_PopupBg] = rgba8(242, 128, 55, 255);
  c[ImGuiCol_Border] = rgba8(0, 0, 0, 0);
  // Alpha 64 is about a quarter opaque, so these surfaces only tint what lies behind them.
  for (ImGuiCol col :
       {ImGuiCol_FrameBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed,
        ImGuiCol_MenuBarBg, ImGuiCol_ScrollbarBg, ImGuiCol_Button, ImGuiCol_Header,
        ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_Tab, ImGuiCol_TabActive,
        ImGuiCol_TabUnfocused, ImGuiCol_TabUnfocusedActive, ImGuiCol_NavHighlight})
    c[col] = rgba8(234, 231, 225, 64);
  for (ImGuiCol col : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered,
                       ImGuiCol_TabHovered, ImGuiCol_TextSelectedBg})
    c[col] = rgba8(242, 172, 121, 64);
  c[ImGuiCol_ButtonActive] = rgba8(208, 93, 32, 64);
  c[ImGuiCol_ScrollbarGrab] = rgba8(208, 93, 32, 255);
  for (ImGuiCol col : {ImGuiCol_ScrollbarGrabHovered, ImGuiCol_CheckMark, ImGuiCol_SliderGrab,
                       ImGuiCol_Separator, ImGuiCol_SeparatorHovered, ImGuiCol_SeparatorActive,
                       ImGuiCol_ResizeGrip, ImGuiCol_PlotLines})
    c[col] = rgba8(242, 128, 55, 255);
  for (ImGuiCol col : {ImGuiCol_ScrollbarGrabActive, ImGuiCol_SliderGrabActive,
                       ImGuiCol_ResizeGripHovered, ImGuiCol_ResizeGripActive})
    c[col] = rgba8(242, 172, 121, 255);
}

// `pixels` is the rasterised height, already multiplied by the scale factor; the size drawn on
// screen also depends on FontGlobalScale.
ImFont* add_font(ImGuiIO& io, const unsigned char* data, std::size_t size, float pixels) {
  ImFontConfig config;
  // The data is static; the atlas must neither free nor keep ownership of it.
  config.FontDataOwnedByAtlas = false;
  // The atlas only reads the bytes; its interface just lacks the const.
  ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(data),
                                                static_cast<int>(size), pixels, &config);
  IM_ASSERT(font != nullptr && "built-in font did not load");
  return font;
}

}  // namespace

// Funky uses fixed colours and ignores `style`; its idle combo header has the RGB values of the
// style's header, but opaque instead of at alpha 64. The other branch copies text and header
// colours from `style`, so later style changes do not reach a palette already made. The designated
// initialisers must keep the field order of UiPalette.
UiPalette make_palette(Theme theme, const ImGuiStyle& style) {
  const ImVec4* c = style.Colors;
  if (theme == Theme::Funky) {
    return UiPalette{
        .button_text = ImVec4(1, 1, 1, 1),
        .button = ImVec4(0.4f, 0.8f, 0.5f, 1),
        .button_hovered = ImVec4(0.1f, 0.5f, 0.2f, 1),
        .button_active = ImVec4(0.1f, 0.5f, 0.2f, 0.4f),
        .combo_header = rgba8(234, 231, 225, 255),
        .combo_header_hovered = rgba8(242, 172, 121, 255),
        .combo_header_active = rgba8(208, 93, 32, 255),
        .info_text = ImVec4(0.3f, 0.3f, 0.3f, 1),
        .warning_text = ImVec4(0, 0, 0, 1),
        .error_text = ImVec4(1, 0, 0, 1),
        .error_header = ImVec4(1, 0, 0, 0.4f),
        .error_header_hovered = ImVec4(1, 0, 0, 1),
        .tooltip_text = ImVec4(1, 1, 1, 1),
        .notifications_background = ImVec4(1, 1, 1, 0.8f),
        .popup_background = ImVec4(1, 1, 1, 0.8f),
        .transparent = ImVec4(0, 0, 0, 0),
    };
  }
  return UiPalette{
      .button_text = c[ImGuiCol_Text],
      .button = ImVec4(0.2f, 0.7f, 0.3f, 1),
      .button_hovered = ImVec4(0.4f, 0.8f, 0.5f, 1),
      .button_active = ImVec4(0.1f, 0.5f, 0.2f, 1),
      .combo_header = c[ImGuiCol_Header],
      .combo_header_hovered = c[ImGuiCol_HeaderHovered],
      .combo_header_active = c[ImGuiCol_HeaderActive],
      .info_text = ImVec4(0.3f, 0.3f, 0.3f, 1),
      .warning_text = ImVec4(0.8f, 0.8f, 0.05f, 1),
      .error_text = ImVec4(1, 0.15f, 0.05f, 1),
      .error_header = ImVec4(0.85f, 0.15f, 0.05f, 0.4f),
      .error_header_hovered = ImVec4(1, 0.15f, 0.05f, 0.4f),
      .tooltip_text = ImVec4(1, 1, 1, 1),
      .notifications_background = ImVec4(0, 0, 0, 0.1f),
      .popup_background = ImVec4(0, 0, 0, 0.4f),
      .transparent = ImVec4(0, 0, 0, 0),
  };
}

// Also runs for a half-built Ui when init_ui throws, hence the null checks. The context is made
// current first because another one may be current by now.
Ui::~Ui() {
  // The glue detaches from the context, so it goes first.
  if (context_ != nullptr)
    ImGui::SetCurrentContext(context_);
  platform_.reset();
  if (context_ != nullptr)
    ImGui::DestroyContext(context_);
}

// The constructor is private, so std::make_unique cannot reach it and this friend calls new
// itself. From here on the unique_ptr cleans up if a later step throws.
std::unique_ptr<Ui> init_ui(GLFWwindow* window, Theme theme, std::optional<double> scale_factor) {
  std::unique_ptr<Ui> ui(new Ui());

  // The context, without a settings file: no window layout is read or written.
  ui->context_ = ImGui::CreateContext();
  // CreateContext leaves an already current context in place, so the switch is explicit; GetIO and
  // GetStyle below would otherwise return the other context's data.
  ImGui::SetCurrentContext(ui->context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;

  // Style: the dark defaults with our sizes; the Funky theme adds its colours.
  ImGuiStyle& style = ImGui::GetStyle();
  set_style_sizes(style);
  if (theme == Theme::Funky)
    set_funky_style(style);
  ui->palette = make_palette(theme, style);

  // Platform glue and the window's scale factor f.
  ui->platform_ = std::make_unique<ImguiPlatform>(*ui->context_, window, scale_factor);
  const double f = ui->platform_->scale_factor();

  // Fonts rasterised at the physical resolution and drawn at 15 (22.5) logical pixels.
  const float size = static_cast<float>(15.0 * f);
  // The first font added is Dear ImGui's default, so text without a pushed font uses the regular
  // one. With f = 2 the fonts are rasterised at 30, 30 and 45 pixels.
  ui->regular_font =
      add_font(io, mv_font_space_mono_regular, mv_font_space_mono_regular_size, size);
  ui->bold_font = add_font(io, mv_font_space_mono_bold, mv_font_space_mono_bold_size, size);
  ui->heading_font =
      add_font(io, mv_font_space_mono_bold, mv_font_space_mono_bold_size, size * 1.5f);
  // Undoes the factor in the font sizes: with f = 2, 30 pixels times 0.5 is drawn as 15 logical
  // pixels.
  io.FontGlobalScale = static_cast<float>(1.0 / f);

  // The shared cells.
  ui->shared.text_buffer.reserve(text_buffer_capacity);
  ui->shared.console_line_counts.clear();
  ui->shared.shown_notification_count = 0;
  ui->shared.scroll_pipeline_to_bottom = false;
  return ui;
}

// --- Disabled look and tooltip ---

DisabledStyle::DisabledStyle(bool active) : active_(active) {
  // An inactive token pushes nothing, so a caller can create one unconditionally and pass the
  // condition.
  if (!active_)
    return;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Copied by value, because PushStyleColor writes into the same array that `style` refers to.
  const ImVec4 button = style.Colors[ImGuiCol_Button];
  const ImVec4 text_disabled = style.Colors[ImGuiCol_TextDisabled];
  ImGui::PushStyleColor(ImGuiCol_Text, text_disabled);
  // Hovered and pressed look like idle, so the widget gives no feedback.
  ImGui::PushStyleColor(ImGuiCol_Button, button);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, button);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, button);
  // Replaces the current alpha rather than multiplying it, so nested tokens do not fade further.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
}

DisabledStyle::~DisabledStyle() {
  if (!active_)
    return;
  ImGui::PopStyleVar();
  // The count must match the four colours pushed by the constructor.
  ImGui::PopStyleColor(4);
}

void keep_window_inside_display() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // On a display 800 wide, a window 300 wide at x = 600 has the limit 500 and moves there. The
  // inner max keeps the upper limit from going below 0, since std::clamp requires ordered bounds;
  // an oversized window thus lands at 0.
  const ImVec2 inside(std::clamp(pos.x, 0.0f, std::max(0.0f, display.x - size.x)),
                      std::clamp(pos.y, 0.0f, std::max(0.0f, display.y - size.y)));
  if (inside.x != pos.x || inside.y != pos.y)
    ImGui::SetWindowPos(inside);
}

void show_tooltip(const UiFrame& frame, std::string_view text, std::string_view warning) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(400.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, frame.palette.tooltip_text);
  // Passing the end pointer lets the view lack a terminating zero, and unformatted output prints a
  // percent sign as it is.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (!warning.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, frame.palette.warning_text);
    ImGui::TextUnformatted(warning.data(), warning.data() + warning.size());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace morvex::ui
