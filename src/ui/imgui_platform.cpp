/*
 * Translates window events into Dear ImGui input and applies the cursor shape it asks for. Between
 * frames, events either go straight into ImGuiIO or are gathered in two arrays each for keys and
 * buttons: held now, and pressed since the last frame. prepare_frame merges these into ImGuiIO
 * before NewFrame and clears the pressed flags; prepare_render runs after the windows are built,
 * when the wanted cursor is known. Cursor positions and framebuffer size are divided by the same
 * scale factor, which keeps them in one coordinate system. The context given at construction must
 * be current in these calls.
 */
#include "ui/imgui_platform.h"

#include <GLFW/glfw3.h>

#include <cfloat>
#include <type_traits>
#include <variant>

namespace morvex::ui {
namespace {

// ImGui 1.86 reads named keys through io.KeyMap, as indices into io.KeysDown; we index
// io.KeysDown by GLFW key code (all codes are below 512).
void map_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  // These letters serve the text field shortcuts: select all, copy, paste, cut, redo and undo.
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

// `user_data` is io.ClipboardUserData, which the constructor sets to the window. The returned text
// belongs to GLFW and must not be freed.
const char* get_clipboard(void* user_data) {
  return glfwGetClipboardString(static_cast<GLFWwindow*>(user_data));
}

void set_clipboard(void* user_data, const char* text) {
  glfwSetClipboardString(static_cast<GLFWwindow*>(user_data), text);
}

// GLFW 3.3 has six standard shapes; the others fall back to the arrow.
int glfw_cursor_shape(ImGuiMouseCursor cursor) {
  switch (cursor) {
    case ImGuiMouseCursor_TextInput:
      return GLFW_IBEAM_CURSOR;
    case ImGuiMouseCursor_ResizeNS:
      return GLFW_VRESIZE_CURSOR;
    case ImGuiMouseCursor_ResizeEW:
      return GLFW_HRESIZE_CURSOR;
    case ImGuiMouseCursor_Hand:
      return GLFW_HAND_CURSOR;
    // Among others, the diagonal resize shapes end here. Each such shape still gets a cursor
    // object of its own in cursors_.
    default:
      return GLFW_ARROW_CURSOR;
  }
}

}  // namespace

// The scale factor is settled in order: the window's content scale, then the caller's value if
// given, then 1 when the result is not positive.
ImguiPlatform::ImguiPlatform(ImGuiContext& context, GLFWwindow* window,
                             std::optional<double> scale_factor)
    : context_(&context), window_(window) {
  // GetIO works on the current context, so with another one current the settings below would land
  // in the wrong place.
  IM_ASSERT(ImGui::GetCurrentContext() == context_ && "attach to the current context");
  ImGuiIO& io = ImGui::GetIO();
  io.BackendPlatformName = "morvex_glfw";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  map_keys(io);

  if (window_ != nullptr) {
    float x_scale = 1.0f;
    float y_scale = 1.0f;
    glfwGetWindowContentScale(window_, &x_scale, &y_scale);
    // The horizontal scale alone is kept and serves both axes.
    scale_factor_ = x_scale;
    io.ClipboardUserData = window_;
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;
    // ImGuiMouseCursor_None is -1 and thus outside this loop and the array; prepare_render treats
    // it separately.
    for (ImGuiMouseCursor cursor = 0; cursor < ImGuiMouseCursor_COUNT; ++cursor)
      cursors_[cursor] = glfwCreateStandardCursor(glfw_cursor_shape(cursor));
  }
  // Replaces the content scale. The negated comparison that follows also catches NaN, which a
  // plain `<= 0` would let through.
  if (scale_factor)
    scale_factor_ = *scale_factor;
  // A factor of 0 or below would make every logical size infinite.
  if (!(scale_factor_ > 0.0))
    scale_factor_ = 1.0;
  io.DisplayFramebufferScale =
      ImVec2(static_cast<float>(scale_factor_), static_cast<float>(scale_factor_));
}

// GLFW must still be initialised here, so this object has to go before glfwTerminate.
ImguiPlatform::~ImguiPlatform() {
  for (GLFWcursor* cursor : cursors_)
    if (cursor != nullptr)
      glfwDestroyCursor(cursor);
  // With another context current, GetIO would clear that context's settings, and with none there
  // is no io to clear.
  if (ImGui::GetCurrentContext() == context_) {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = nullptr;
    io.BackendFlags &= ~ImGuiBackendFlags_HasMouseCursors;
    io.ClipboardUserData = nullptr;
    io.GetClipboardTextFn = nullptr;
    io.SetClipboardTextFn = nullptr;
  }
}

void ImguiPlatform::handle_event(const WindowEvent& event) {
  IM_ASSERT(ImGui::GetCurrentContext() == context_);
  ImGuiIO& io = ImGui::GetIO();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, KeyEvent>) {
          // GLFW reports unknown keys as -1, which must not be used as an index.
          if (e.key >= 0 && e.key < static_cast<int>(key_held_.size())) {
            key_held_[e.key] = e.pressed;
            if (e.pressed) {
              key_pressed_[e.key] = true;
              io.KeysDown[e.key] = true;
            } else if (!key_pressed_[e.key]) {
              // A release goes through at once only if a frame has already seen the press. For a
              // press and release between two frames, the pressed flag holds the key down for the
              // next frame, and the frame after that sees it up.
              io.KeysDown[e.key] = false;
            }
          }
        } else if constexpr (std::is_same_v<E, CharEvent>) {
          io.AddInputCharacter(e.codepoint);
        } else if constexpr (std::is_same_v<E, ModifiersChangedEvent>) {
          io.KeyShift = e.modifiers.shift;
          io.KeyCtrl = e.modifiers.control;
          io.KeyAlt = e.modifiers.alt;
          io.KeySuper = e.modifiers.logo;
        } else if constexpr (std::is_same_v<E, CursorMovedEvent>) {
          // Physical to logical pixels: at a factor of 1.5, x = 300 becomes 200.
          io.MousePos = ImVec2(static_cast<float>(e.x / scale_factor_),
                               static_cast<float>(e.y / scale_factor_));
        } else if constexpr (std::is_same_v<E, CursorEnteredEvent>) {
          // While a button is held GLFW keeps reporting positions outside the window, which
          // a drag still needs.
          bool any_held = false;
          for (bool held : mouse_held_)
            any_held = any_held || held;
          // -FLT_MAX is Dear ImGui's value for no mouse position, so nothing stays hovered after
          // the cursor has left.
          if (!e.entered && !any_held)
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        } else if constexpr (std::is_same_v<E, MouseWheelEvent>) {
          // Added up because several wheel events can arrive before one frame; Dear ImGui zeroes
          // the sums when the frame ends.
          io.MouseWheelH += static_cast<float>(e.x);
          io.MouseWheel += static_cast<float>(e.y);
        } else if constexpr (std::is_same_v<E, MouseButtonEvent>) {
          if (e.button >= 0 && e.button < static_cast<int>(mouse_held_.size())) {
            mouse_held_[e.button] = e.pressed;
            if (e.pressed)
              mouse_pressed_[e.button] = true;
          }
        } else if constexpr (std::is_same_v<E, FocusEvent>) {
          io.AddFocusEvent(e.focused);
          // A release that happens while another window has the focus never reaches us.
          if (!e.focused) {
            // The pressed flags are kept, so a click or key press made just before the focus was
            // lost still counts in the next frame.
            mouse_held_ = {};
            key_held_ = {};
          }
        } else if constexpr (std::is_same_v<E, ScaleFactorChangedEvent>) {
          if (e.scale_factor > 0.0)
            scale_factor_ = e.scale_factor;
        }
      },
      event);
}

// Both refusals come before any state is touched, so waiting presses survive until a call
// succeeds.
bool ImguiPlatform::prepare_frame() {
  if (ImGui::GetCurrentContext() != context_)
    return false;
  ImGuiIO& io = ImGui::GetIO();
  if (!io.Fonts->IsBuilt())
    return false;

  const float f = static_cast<float>(scale_factor_);
  io.DisplayFramebufferScale = ImVec2(f, f);
  if (window_ != nullptr) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    // A 1920 x 1080 framebuffer at a factor of 1.5 gives a display size of 1280 x 720.
    io.DisplaySize = ImVec2(static_cast<float>(width) / f, static_cast<float>(height) / f);
  }
  for (size_t button = 0; button < mouse_held_.size(); ++button) {
    io.MouseDown[button] = mouse_held_[button] || mouse_pressed_[button];
    mouse_pressed_[button] = false;
  }
  // A key pressed since the previous frame is down in this one, even when it was released
  // again (at a low frame rate a typed Backspace or Enter comes and goes between two frames);
  // its release reaches Dear ImGui with the next frame.
  for (size_t key = 0; key < key_held_.size(); ++key) {
    // Rewrites all 512 entries, which also lifts the keys that losing the focus cleared from
    // key_held_.
    io.KeysDown[key] = key_held_[key] || key_pressed_[key];
    key_pressed_[key] = false;
  }
  // ImGui refuses a zero step after its first frame; two iterations of the loop can fall on
  // the same clock reading.
  if (!(io.DeltaTime > 0.0f))
    io.DeltaTime = 1e-6f;
  return true;
}

void ImguiPlatform::prepare_render() {
  IM_ASSERT(ImGui::GetCurrentContext() == context_);
  if (window_ == nullptr)
    return;
  const ImGuiIO& io = ImGui::GetIO();
  // A disabled cursor is left to whoever disabled it. Returning before last_cursor_ is updated
  // means a shape change made meanwhile is applied once the mode is left.
  if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0 ||
      glfwGetInputMode(window_, GLFW_CURSOR) == GLFW_CURSOR_DISABLED)
    return;
  // When Dear ImGui draws the cursor itself, the system cursor is hidden to avoid showing two.
  const ImGuiMouseCursor cursor =
      io.MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
  if (cursor == last_cursor_)
    return;
  last_cursor_ = cursor;
  if (cursor == ImGuiMouseCursor_None) {
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
  } else {
    // A shape that could not be created falls back to the arrow; if that is null too, GLFW shows
    // its default cursor.
    glfwSetCursor(
        window_, cursors_[cursor] != nullptr ? cursors_[cursor] : cursors_[ImGuiMouseCursor_Arrow]);
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  }
}

bool ImguiPlatform::wants_keyboard() const {
  IM_ASSERT(ImGui::GetCurrentContext() == context_);
  return ImGui::GetIO().WantCaptureKeyboard;
}

bool ImguiPlatform::wants_mouse() const {
  IM_ASSERT(ImGui::GetCurrentContext() == context_);
  return ImGui::GetIO().WantCaptureMouse;
}

}  // namespace morvex::ui
