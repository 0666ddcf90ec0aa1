/*
 * Draws the editor for one statement argument with Dear ImGui and, in a frame where the user edits
 * it, hands back a replacement argument. The dispatcher visits the refinement, unpacks the literal
 * into a local value, lets the widget alter that copy, then clamps it and wraps it in a new
 * literal. The caller decides whether and when to apply the result. arg_fits must hold beforehand,
 * since the literal branches unpack the argument without testing it. String fields borrow the
 * frame's shared text buffer for the length of one call.
 */
#include "ui/param_widgets.h"

#include "base/u32.h"
#include "ui/path_input.h"
#include "ui/var_combo.h"

#include <imgui_internal.h>

#include <type_traits>
#include <utility>
#include <variant>

namespace morvex::ui {

using interpreter::Expr;
using interpreter::LitExpr;
using interpreter::ParamInfo;
using interpreter::ParamRefinement;
using interpreter::RefinementBoolean;
using interpreter::RefinementFloat;
using interpreter::RefinementFloat2;
using interpreter::RefinementFloat3;
using interpreter::RefinementInt;
using interpreter::RefinementMesh;
using interpreter::RefinementMeshArray;
using interpreter::RefinementString;
using interpreter::RefinementUint;
using interpreter::Ty;

namespace {

constexpr int32_t int_min = std::numeric_limits<int32_t>::min();
constexpr int32_t int_max = std::numeric_limits<int32_t>::max();
// Value change per pixel of mouse travel, so an integer drag moves by 1 in about 100 pixels at
// normal speed.
constexpr float drag_speed = 0.01f;
constexpr const char* float_format = "%.3f";

// With min 1 and no max, -5 gives 1 and 500 stays 500. A float NaN fails both comparisons and
// comes back unchanged. The value and both bounds must share T, which is why clamp_uint converts
// before calling.
template <typename T>
T clamp_by_set_bounds(T value, std::optional<T> min, std::optional<T> max) {
  if (min && value < *min)
    return *min;
  if (max && value > *max)
    return *max;
  return value;
}

// Whether the last item (or a component of the last group) is a text field being typed into:
// active, and for a drag widget in its text entry mode.
bool typing_into_last_item(bool is_text_field) {
  // The id of a drag's text entry mode is found only in the internal context, hence
  // imgui_internal.h. IsItemActive is tested first because with nothing active both ids can be 0
  // and would compare equal.
  const ImGuiContext& g = *GImGui;
  return ImGui::IsItemActive() && (is_text_field || g.TempInputId == g.ActiveId);
}

// Must run straight after the drag widget, before another item is drawn, because
// typing_into_last_item asks about the most recent item. Callers build `arg` in every frame; an
// unchanged one is dropped here, so a literal outside its bounds is not rewritten merely by being
// shown.
std::optional<ParamChange> drag_change(bool changed, Expr arg) {
  if (!changed)
    return std::nullopt;
  return ParamChange{std::move(arg), typing_into_last_item(false)};
}

// The shared text buffer holds the literal while its field is drawn, and nothing afterwards.
std::optional<ParamChange> string_widget(const UiFrame& frame, const RefinementString& refinement,
                                         const LitExpr& lit, const std::string& label,
                                         bool interpreting) {
  std::string& buffer = frame.shared.text_buffer;
  buffer.assign(lit.get_string());
  bool changed = false;
  if (refinement.file_path) {
    changed = path_input(frame, label, refinement.file_filter_patterns,
                         refinement.file_filter_description, buffer);
  } else {
    changed =
        input_text_buffer(label.c_str(), buffer, interpreting ? ImGuiInputTextFlags_ReadOnly : 0);
  }
  // Built before the clear below, as the new literal takes its text from the buffer.
  std::optional<ParamChange> result;
  if (changed) {
    // A chosen path applies at once; the path field itself is read-only.
    result = ParamChange{Expr(LitExpr::make_string(buffer)),
                         !refinement.file_path && typing_into_last_item(true)};
  }
  buffer.clear();
  return result;
}

}  // namespace

IntDragLimits drag_limits(const RefinementInt& refinement) {
  return {refinement.min.value_or(int_min), refinement.max.value_or(int_max)};
}

// The drag works on a signed int even for an unsigned parameter: with min 1 and no max it spans 1
// to 2147483647.
IntDragLimits drag_limits(const RefinementUint& refinement) {
  return {refinement.min ? to_i32(*refinement.min) : 0,
          refinement.max ? to_i32(*refinement.max) : int_max};
}

// The default lower limit is -float_max because numeric_limits<float>::min() is the smallest
// positive normal value, not the lowest one.
FloatDragLimits drag_limits(const RefinementFloat& refinement) {
  return {refinement.min.value_or(-float_max), refinement.max.value_or(float_max)};
}

FloatDragLimits drag_limits(const RefinementFloat2& refinement) {
  return {refinement.min.value_or(-float_max), refinement.max.value_or(float_max)};
}

FloatDragLimits drag_limits(const RefinementFloat3& refinement) {
  return {refinement.min.value_or(-float_max), refinement.max.value_or(float_max)};
}

ImGuiSliderFlags drag_float_flags(FloatDragLimits limits) {
  // Dear ImGui applies a curve over the whole range; on a range as wide as the float type
  // one pixel would jump by astronomical amounts.
  const float range = limits.max - limits.min;
  // Limits 0 and 10 give a range of 10 and the curve. With both bounds unset the subtraction
  // overflows to infinity, and 0 to float_max gives float_max itself; neither is below float_max,
  // so both stay linear. Dear ImGui takes min >= max as no bounds, so that case gets no curve
  // either.
  if (limits.min < limits.max && range < float_max)
    return ImGuiSliderFlags_Logarithmic;
  return ImGuiSliderFlags_None;
}

// Comparing before the cast keeps a literal such as 3000000000 from turning negative; it shows as
// 2147483647 and stays as it is until the field is edited.
int32_t shown_uint(uint32_t literal) {
  return literal > static_cast<uint32_t>(int_max) ? int_max : static_cast<int32_t>(literal);
}

int32_t clamp_int(int32_t value, const RefinementInt& refinement) {
  return clamp_by_set_bounds(value, refinement.min, refinement.max);
}

// The sign is handled first, because casting -1 directly would give 4294967295, which would then
// be lowered to max instead of raised to min. With min 2, -1 becomes 0 and then 2.
uint32_t clamp_uint(int32_t value, const RefinementUint& refinement) {
  const uint32_t unsigned_value = value < 0 ? 0u : static_cast<uint32_t>(value);
  return clamp_by_set_bounds(unsigned_value, refinement.min, refinement.max);
}

float clamp_float(float value, const RefinementFloat& refinement) {
  return clamp_by_set_bounds(value, refinement.min, refinement.max);
}

// With min 0, (-1, 5) becomes (0, 5).
glm::vec2 raise_to_min(glm::vec2 value, std::optional<float> min) {
  if (min) {
    for (int k = 0; k < 2; ++k)
      value[k] = value[k] < *min ? *min : value[k];
  }
  return value;
}

glm::vec3 raise_to_min(glm::vec3 value, std::optional<float> min) {
  if (min) {
    for (int k = 0; k < 3; ++k)
      value[k] = value[k] < *min ? *min : value[k];
  }
  return value;
}

// Guards the literal branches of param_widget, which call get_lit and a typed getter
// unconditionally. An int literal does not fit a float parameter, for instance.
bool arg_fits(const ParamRefinement& refinement, const Expr& arg) {
  const Ty ty = interpreter::required_ty(refinement);
  if (ty == Ty::Mesh || ty == Ty::MeshArray)
    return true;
  const LitExpr* lit = arg.as_lit();
  return lit && lit->ty() == ty;
}

std::optional<ParamChange> param_widget(const UiFrame& frame, const session::Session& session,
                                        size_t stmt_index, const ParamInfo& param, const Expr& arg,
                                        const std::string& label, bool interpreting) {
  const char* id = label.c_str();
  // The visitor is instantiated once per refinement type, and `if constexpr` drops the branches
  // that do not match. With a plain `if`, each instantiation would have to compile calls such as
  // drag_limits for types that have no overload.
  return std::visit(
      [&](const auto& refinement) -> std::optional<ParamChange> {
        using R = std::decay_t<decltype(refinement)>;
        if constexpr (std::is_same_v<R, RefinementMesh> || std::is_same_v<R, RefinementMeshArray>) {
          const Ty ty = std::is_same_v<R, RefinementMesh> ? Ty::Mesh : Ty::MeshArray;
          if (std::optional<Expr> chosen = var_combo(frame, session, stmt_index, arg, ty, label))
            return ParamChange{std::move(*chosen)};
          return std::nullopt;
        } else {
          const LitExpr& lit = arg.get_lit();
          if constexpr (std::is_same_v<R, RefinementBoolean>) {
            bool value = lit.get_boolean();
            if (ImGui::Checkbox(id, &value))
              return ParamChange{Expr(LitExpr::make_boolean(value))};
          } else if constexpr (std::is_same_v<R, RefinementInt>) {
            int value = lit.get_int();
            const IntDragLimits limits = drag_limits(refinement);
            const bool changed =
                ImGui::DragInt(id, &value, drag_speed, limits.min, limits.max, "%d");
            // Text typed into a drag can pass the widget's limits, so the result is clamped again:
            // with max 10, a typed 50 becomes 10.
            return drag_change(changed, LitExpr::make_int(clamp_int(value, refinement)));
          } else if constexpr (std::is_same_v<R, RefinementUint>) {
            int value = shown_uint(lit.get_uint());
            const IntDragLimits limits = drag_limits(refinement);
            const bool changed =
                ImGui::DragInt(id, &value, drag_speed, limits.min, limits.max, "%d");
            return drag_change(changed, LitExpr::make_uint(clamp_uint(value, refinement)));
          } else if constexpr (std::is_same_v<R, RefinementFloat>) {
            float value = lit.get_float();
            const FloatDragLimits limits = drag_limits(refinement);
            const bool changed = ImGui::DragFloat(id, &value, drag_speed, limits.min, limits.max,
                                                  float_format, drag_float_flags(limits));
            return drag_change(changed, LitExpr::make_float(clamp_float(value, refinement)));
          } else if constexpr (std::is_same_v<R, RefinementFloat2>) {
            glm::vec2 value = lit.get_float2();
            const FloatDragLimits limits = drag_limits(refinement);
            // Passing &value.x treats the vector as an array of two floats, which relies on glm
            // keeping the components adjacent.
            const bool changed = ImGui::DragFloat2(id, &value.x, drag_speed, limits.min, limits.max,
                                                   float_format, drag_float_flags(limits));
            return drag_change(changed, LitExpr::make_float2(raise_to_min(value, refinement.min)));
          } else if constexpr (std::is_same_v<R, RefinementFloat3>) {
            glm::vec3 value = lit.get_float3();
            const FloatDragLimits limits = drag_limits(refinement);
            const bool changed = ImGui::DragFloat3(id, &value.x, drag_speed, limits.min, limits.max,
                                                   float_format, drag_float_flags(limits));
            return drag_change(changed, LitExpr::make_float3(raise_to_min(value, refinement.min)));
          } else if constexpr (std::is_same_v<R, RefinementString>) {
            return string_widget(frame, refinement, lit, label, interpreting);
          }
          // Reached by a checkbox that was not clicked; the drag and string branches return on
          // their own.
          return std::nullopt;
        }
      },
      param.refinement);
}

}  // namespace morvex::ui
