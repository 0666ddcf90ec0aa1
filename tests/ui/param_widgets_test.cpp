/*
 * Checks the plain functions behind the parameter widgets by calling them directly, without a
 * frame or a window. A refinement's optional bounds decide both what a typed value is clamped to
 * and which limits a drag field gets, with unset bounds replaced by the ends of the type's range.
 * Unsigned parameters pass through signed 32-bit fields, so several cases sit around 2147483647,
 * the largest value such a field can hold. The last test covers the separate question of whether
 * an argument expression can be edited as the parameter's kind.
 */
#include "ui/param_widgets.h"

#include "support/stop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace morvex::ui {
namespace {

using interpreter::Expr;
using interpreter::LitExpr;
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
using interpreter::VarExpr;
using interpreter::VarIdent;

// The largest finite float, which stands for "no bound" in the float drag limits.
constexpr float big = 3.4028235e38f;

TEST(ParamWidgets, UintTypedValuesAreClampedIntoTheLimits) {
  struct Case {
    const char* name;
    RefinementUint refinement;
    // Signed, because the field can deliver a negative number even for an unsigned parameter.
    // Converting -4 straight to uint32_t would give 4294967292, so it has to be clamped before the
    // conversion.
    int32_t typed;
    uint32_t stored;
  };
  const Case cases[] = {
      {"above max", {.default_value = 1, .min = 0, .max = 255}, 300, 255},
      {"negative without min", {.default_value = 0}, -4, 0},
      {"negative with min", {.default_value = 8, .min = 2}, -4, 2},
      {"below min", {.default_value = 8, .min = 3}, 1, 3},
      {"inside", {.min = 0, .max = 3}, 2, 2},
      {"largest shown value", {}, 2147483647, 2147483647u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_uint(c.typed, c.refinement), c.stored);
  }
}

TEST(ParamWidgets, IntAndFloatAreClampedOnlyBySetBounds) {
  const RefinementInt int_both{.min = -5, .max = 5};
  EXPECT_EQ(clamp_int(-9, int_both), -5);
  EXPECT_EQ(clamp_int(9, int_both), 5);
  // With no bounds set even the lowest int32_t comes back unchanged.
  EXPECT_EQ(clamp_int(std::numeric_limits<int32_t>::min(), RefinementInt{}),
            std::numeric_limits<int32_t>::min());
  EXPECT_EQ(clamp_int(100, RefinementInt{.min = 0}), 100);

  const RefinementFloat factor{.default_value = 0.5f, .min = 0, .max = 1};
  EXPECT_EQ(clamp_float(1.5f, factor), 1.0f);
  EXPECT_EQ(clamp_float(-0.5f, factor), 0.0f);
  EXPECT_EQ(clamp_float(0.25f, factor), 0.25f);
  // Only the lower bound is set, so a huge value passes.
  const RefinementFloat tolerance{.default_value = 0.001f, .min = 0};
  EXPECT_EQ(clamp_float(1e30f, tolerance), 1e30f);
  // NaN is passed on and not turned into a bound. It compares unequal even to itself, so EXPECT_EQ
  // could not check this.
  EXPECT_TRUE(std::isnan(clamp_float(std::nanf(""), factor)));
}

TEST(ParamWidgets, VectorComponentsAreRaisedToMinButNeverLowered) {
  // Float2 with the limits -1 and 1: 2.0 stays, -2.0 becomes -1.0.
  EXPECT_EQ(raise_to_min(glm::vec2(2.0f, -2.0f), -1.0f), glm::vec2(2.0f, -1.0f));
  // Each component is compared with the minimum on its own: 0.001 and -3.0 become 0.005, while 0.5
  // stays.
  EXPECT_EQ(raise_to_min(glm::vec3(0.001f, 0.5f, -3.0f), 0.005f), glm::vec3(0.005f, 0.5f, 0.005f));
  EXPECT_EQ(raise_to_min(glm::vec3(-7.0f, 8.0f, 9.0f), std::nullopt), glm::vec3(-7.0f, 8.0f, 9.0f));
}

TEST(ParamWidgets, DragLimitsFillUnsetBounds) {
  const IntDragLimits int_limits = drag_limits(RefinementInt{});
  // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
  // would give a wider type.
  EXPECT_EQ(int_limits.min, -2147483647 - 1);
  EXPECT_EQ(int_limits.max, 2147483647);
  const IntDragLimits uint_limits = drag_limits(RefinementUint{});
  EXPECT_EQ(uint_limits.min, 0);
  // An unset unsigned maximum becomes the largest int32_t, not the largest uint32_t, because the
  // limits are signed.
  EXPECT_EQ(uint_limits.max, 2147483647);
  const IntDragLimits iterations =
      drag_limits(RefinementUint{.default_value = 1, .min = 0, .max = 255});
  EXPECT_EQ(iterations.min, 0);
  EXPECT_EQ(iterations.max, 255);
  const FloatDragLimits float_limits = drag_limits(RefinementFloat{});
  EXPECT_EQ(float_limits.min, -big);
  EXPECT_EQ(float_limits.max, big);
  const FloatDragLimits range = drag_limits(RefinementFloat2{.min = -1, .max = 1});
  EXPECT_EQ(range.min, -1.0f);
  EXPECT_EQ(range.max, 1.0f);
  const FloatDragLimits voxel = drag_limits(RefinementFloat3{.min = 0.005f});
  EXPECT_EQ(voxel.min, 0.005f);
  EXPECT_EQ(voxel.max, big);
}

TEST(ParamWidgets, UintLimitsMustFitASignedInteger) {
  // An explicit maximum that the signed limits cannot hold stops the program; it is not lowered to
  // 2147483647 as an unset one is.
  MV_EXPECT_STOP(drag_limits(RefinementUint{.max = 3000000000u}),
                 "Expected 3000000000 to fit in i32");
}

TEST(ParamWidgets, UintLiteralsBeyondTheSignedRangeShowTheLargestValue) {
  // A plain conversion to int32_t would show 4000000000 as -294967296.
  EXPECT_EQ(shown_uint(4000000000u), 2147483647);
  // The first value past the limit, 2147483647 + 1.
  EXPECT_EQ(shown_uint(2147483648u), 2147483647);
  EXPECT_EQ(shown_uint(255), 255);
}

TEST(ParamWidgets, OnlyFiniteFloatRangesDragOnACurve) {
  EXPECT_EQ(drag_float_flags({0.0f, 1.0f}), ImGuiSliderFlags_Logarithmic);
  EXPECT_EQ(drag_float_flags({-1.0f, 1.0f}), ImGuiSliderFlags_Logarithmic);
  // One side at the largest float is enough to drop the logarithmic flag, as the next two cases
  // show.
  EXPECT_EQ(drag_float_flags({-big, big}), ImGuiSliderFlags_None);
  EXPECT_EQ(drag_float_flags({0.0f, big}), ImGuiSliderFlags_None);
  EXPECT_EQ(drag_float_flags({0.005f, big}), ImGuiSliderFlags_None);
}

TEST(ParamWidgets, ArgumentsFitByLiteralKindAndMeshParametersTakeAnything) {
  struct Case {
    const char* name;
    ParamRefinement refinement;
    Expr arg;
    bool fits;
  };
  // The literal kind has to match exactly: an int does not fit a uint, nor a float2 a float3.
  // Variables and nil fit only the mesh parameters here.
  const Case cases[] = {
      {"boolean", RefinementBoolean{}, LitExpr::make_boolean(true), true},
      {"uint given int", RefinementUint{}, LitExpr::make_int(3), false},
      {"float given nil", RefinementFloat{}, LitExpr::make_nil(), false},
      {"float3 given float2", RefinementFloat3{}, LitExpr::make_float2({1, 2}), false},
      {"string", RefinementString{}, LitExpr::make_string("a"), true},
      {"int given a variable", RefinementInt{}, VarExpr{VarIdent{0}}, false},
      {"mesh given nil", RefinementMesh{}, LitExpr::make_nil(), true},
      {"mesh given a number", RefinementMesh{}, LitExpr::make_float(1), true},
      {"mesh group given a variable", RefinementMeshArray{}, VarExpr{VarIdent{4}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arg_fits(c.refinement, c.arg), c.fits);
  }
}

}  // namespace
}  // namespace morvex::ui
