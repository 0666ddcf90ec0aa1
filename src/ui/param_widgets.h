#pragma once
// The editing widget of one statement argument, chosen by the parameter's refinement, and the
// limits and clamping rules behind it.
//
// Limits bind the widgets only: a drag keeps a dragged value within them, a typed value is
// clamped afterwards by the rules below (Float2 and Float3 are only raised to their minimum).

#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "session/session.h"
#include "ui/ui.h"

#include <imgui.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace morvex::ui {

// The largest finite single-precision value (3.4028235e38).
inline constexpr float float_max = std::numeric_limits<float>::max();

// Limits handed to a drag widget.
struct IntDragLimits {
  int32_t min;
  int32_t max;
};

struct FloatDragLimits {
  float min;
  float max;
};

// `min` or -2147483648, `max` or 2147483647.
IntDragLimits drag_limits(const interpreter::RefinementInt& refinement);
// `min` or 0, `max` or 2147483647; a set bound that does not fit a signed 32-bit integer stops
// with "Expected N to fit in i32" (parameter tables are the program's own data).
IntDragLimits drag_limits(const interpreter::RefinementUint& refinement);
// `min` or -F, `max` or F, F = float_max.
FloatDragLimits drag_limits(const interpreter::RefinementFloat& refinement);
FloatDragLimits drag_limits(const interpreter::RefinementFloat2& refinement);
FloatDragLimits drag_limits(const interpreter::RefinementFloat3& refinement);

// Slider flags of the float drags: a logarithmic curve on a finite range, which gives finer
// steps near the low end; a linear drag on an unbounded range, where a curve has no meaning.
ImGuiSliderFlags drag_float_flags(FloatDragLimits limits);

// What a Uint drag shows: min(literal, 2147483647).
int32_t shown_uint(uint32_t literal);

// The new literal after a change: raised to `min` if below it, else lowered to `max` if above
// it, only by the bounds that are set.
int32_t clamp_int(int32_t value, const interpreter::RefinementInt& refinement);
// A negative value becomes 0, then it is clamped like clamp_int (unsigned comparison).
uint32_t clamp_uint(int32_t value, const interpreter::RefinementUint& refinement);
float clamp_float(float value, const interpreter::RefinementFloat& refinement);
// Each component raised to `min` if it is set; components are never lowered to `max`.
glm::vec2 raise_to_min(glm::vec2 value, std::optional<float> min);
glm::vec3 raise_to_min(glm::vec3 value, std::optional<float> min);

// Whether the widget of `refinement` can show `arg`: a literal of the parameter's kind, or,
// for a mesh or mesh group parameter, any argument (the combo shows nothing selected for one
// it cannot offer).
bool arg_fits(const interpreter::ParamRefinement& refinement, const interpreter::Expr& arg);

// A change a parameter widget reported in one frame.
struct ParamChange {
  interpreter::Expr arg;  // the new argument
  // Typed into a field that is still being edited (a text field, or a drag widget turned into
  // a text field by Ctrl+click, double-click or Tab): the text so far, to be applied only once
  // the field is left or Enter is pressed. Drags and clicks apply at once.
  bool typing = false;
};

// Draws the widget of argument `arg` (which must fit) of statement `stmt_index` under
// `label`. Returns the change when the widget reports one in this frame. While
// `interpreting`, text fields are read-only (other widgets still react; the caller drops the
// change). Uses the shared text buffer for String parameters and leaves it empty.
std::optional<ParamChange> param_widget(const UiFrame& frame, const session::Session& session,
                                        size_t stmt_index, const interpreter::ParamInfo& param,
                                        const interpreter::Expr& arg, const std::string& label,
                                        bool interpreting);

}  // namespace morvex::ui
