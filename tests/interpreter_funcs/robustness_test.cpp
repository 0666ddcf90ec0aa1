// Every operation, with parameters at their limits and beyond, NaN and infinities, returns a
// value of its result type or an error with its one "Error: " line; it never stops.

#include "base/invariant.h"
#include "interpreter_funcs/func_call.h"
#include "support/shapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Func;
using interpreter::ParamInfo;
using interpreter::Value;
using mesh::Mesh;
using mesh::TriangleFace;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float max_float = std::numeric_limits<float>::max();
// For floats, min() is the smallest positive normal value, not the most negative one; -max_float
// stands for that end.
constexpr float min_normal = std::numeric_limits<float>::min();
constexpr float min_subnormal = std::numeric_limits<float>::denorm_min();

// The operations whose calls are built here.
constexpr uint64_t covered_idents[] = {0, 1, 2, 4000, 4001, 4002};

// One triangle whose corners are given; its one normal is (0, 0, 0) scaled, so NaN for
// degenerate corners.
Value triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 normal) {
  // The single face uses normal 0 at all three corners, so the normal list needs just one entry.
  return Value::make_mesh(mesh::share(Mesh::from_triangle_faces_with_vertices_and_normals(
      {TriangleFace{{0, 1, 2}, {0, 0, 0}}}, {a, b, c}, {normal})));
}

// The well-formed closed box has to stay first: the one-at-a-time test takes front() as the
// ordinary mesh for parameters without a default.
std::vector<Value> meshes() {
  return {
      Value::make_mesh(mesh::share(shapes::closed_box())),
      Value::make_mesh(mesh::share(shapes::open_box(mesh::NormalStrategy::Smooth))),
      // All corners on one point: zero extent, NaN normal.
      triangle({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}),
      triangle({nan, 0, 0}, {0, nan, 0}, {0, 0, nan}, {nan, nan, nan}),
      triangle({inf, 0, 0}, {-inf, 1, 0}, {0, 0, inf}, {0, 0, 1}),
      triangle({max_float, max_float, 0}, {-max_float, 0, 0}, {0, -max_float, max_float},
               {0, 0, 1}),
  };
}

// The fifteen fixed values are not clipped to the declared range, so out-of-range input is covered
// too; the bounds themselves are added when the parameter declares them.
std::vector<float> floats(std::optional<float> min, std::optional<float> max) {
  std::vector<float> values = {0.0f,        -0.0f,         1.0f,   -1.0f, max_float,
                               -max_float,  inf,           -inf,   nan,   min_normal,
                               -min_normal, min_subnormal, 1e-30f, 1e30f, 123456.789f};
  if (min)
    values.push_back(*min);
  if (max)
    values.push_back(*max);
  return values;
}

// Extreme values for a parameter; mesh parameters get the meshes above.
std::vector<Value> extremes(const ParamInfo& param) {
  using namespace interpreter;
  // The lambda is instantiated for each refinement type, and the static_assert in its last branch
  // turns a newly added type into a compile error instead of a silently empty list.
  return std::visit(
      [](const auto& r) -> std::vector<Value> {
        using R = std::decay_t<decltype(r)>;
        std::vector<Value> values;
        if constexpr (std::is_same_v<R, RefinementBoolean>) {
          values = {Value::make_boolean(false), Value::make_boolean(true)};
        } else if constexpr (std::is_same_v<R, RefinementUint>) {
          for (uint32_t v : {0u, 1u, 2u, 3u, 17u, std::numeric_limits<uint32_t>::max()})
            values.push_back(Value::make_uint(v));
          // A bound may repeat a fixed value; that only runs the same call again.
          if (r.min)
            values.push_back(Value::make_uint(*r.min));
          if (r.max)
            values.push_back(Value::make_uint(*r.max));
        } else if constexpr (std::is_same_v<R, RefinementFloat>) {
          for (float v : floats(r.min, r.max))
            values.push_back(Value::make_float(v));
        } else if constexpr (std::is_same_v<R, RefinementFloat2>) {
          for (float v : floats(r.min, r.max))
            values.push_back(Value::make_float2({v, v}));
          // The loop above gives both components the same value, so these two add vectors in which
          // just one component is not finite.
          values.push_back(Value::make_float2({nan, 1}));
          values.push_back(Value::make_float2({0, inf}));
        } else if constexpr (std::is_same_v<R, RefinementFloat3>) {
          for (float v : floats(r.min, r.max))
            values.push_back(Value::make_float3({v, v, v}));
          values.push_back(Value::make_float3({nan, 1, inf}));
          values.push_back(Value::make_float3({0, 1, 0}));
          values.push_back(Value::make_float3({-max_float, 0, max_float}));
        } else if constexpr (std::is_same_v<R, RefinementString>) {
          values = {Value::make_string(""), Value::make_string("/nonexistent/file.obj")};
        } else if constexpr (std::is_same_v<R, RefinementMesh>) {
          values = meshes();
        } else {
          static_assert(std::is_same_v<R, RefinementMeshArray> || std::is_same_v<R, RefinementInt>);
          // An Int parameter ends up with an empty list. A covered operation must not have one,
          // because the tests below take front() of the list or a remainder by its size.
          if constexpr (std::is_same_v<R, RefinementMeshArray>) {
            // Groups have one member here, so a bad mesh is not hidden behind a good one.
            for (const Value& m : meshes())
              values.push_back(Value::make_mesh_array(
                  std::make_shared<const MeshArray>(MeshArray{m.get_shared_mesh()})));
          }
        }
        return values;
      },
      param.refinement);
}

// Calls `f` and checks the outcome's shape; a stop fails the test with its message.
void expect_value_or_error(Func& f, const std::vector<Value>& args) {
  // Only InvariantError is turned into a failure here; another exception type would leave this
  // function and end the test.
  try {
    const testing::FuncCall c = testing::call(f, args);
    if (c.ok()) {
      EXPECT_EQ(c.result->ty(), f.return_ty());
      // A successful call may write report lines, but none at error level.
      for (const LogMessage& line : c.lines)
        EXPECT_NE(line.level, LogMessageLevel::Error) << line.message;
    } else {
      // Has to be fatal, since lines[0] is read next; it leaves only this helper, so the caller's
      // loops go on with the next arguments.
      ASSERT_EQ(c.lines.size(), 1u);
      EXPECT_EQ(c.lines[0].level, LogMessageLevel::Error);
      EXPECT_EQ(c.lines[0].message, "Error: " + c.result.error().message());
    }
  } catch (const InvariantError& error) {
    ADD_FAILURE() << "stopped with \"" << error.what() << "\"";
  }
}

// Changes one parameter at a time against a fixed set of ordinary arguments, so a failure points
// to a single parameter and value.
TEST(Robustness, EveryParameterAtItsExtremes) {
  interpreter::FuncTable table = build_func_table();
  for (uint64_t ident : covered_idents) {
    Func& f = testing::func(table, ident);
    SCOPED_TRACE(f.info().name);
    const std::span<const ParamInfo> params = f.param_info();
    // Defaults with real meshes and every report on.
    std::vector<Value> base;
    for (const ParamInfo& param : params) {
      base.push_back(testing::default_arg(param));
      // The replacement depends on the parameter: a Boolean becomes true whatever its default, and
      // a nil default becomes the first extreme, such as the closed box for a mesh.
      if (std::holds_alternative<interpreter::RefinementBoolean>(param.refinement))
        base.back() = Value::make_boolean(true);
      else if (base.back().is_nil())
        base.back() = extremes(param).front();
    }
    for (size_t i = 0; i < params.size(); ++i) {
      SCOPED_TRACE(params[i].name);
      for (const Value& v : extremes(params[i])) {
        SCOPED_TRACE(interpreter::to_string(v));
        // A fresh copy per value keeps the previous extreme from leaking into the next call.
        std::vector<Value> args = base;
        args[i] = v;
        expect_value_or_error(f, args);
      }
    }
  }
}

// Gives all parameters extreme values together, which reaches clashes between parameters that the
// test above cannot. It walks diagonally through the lists rather than trying all combinations, so
// the number of calls is the length of the longest list.
TEST(Robustness, AllParametersAtExtremesAtOnce) {
  interpreter::FuncTable table = build_func_table();
  for (uint64_t ident : covered_idents) {
    Func& f = testing::func(table, ident);
    SCOPED_TRACE(f.info().name);
    const std::span<const ParamInfo> params = f.param_info();
    std::vector<std::vector<Value>> values;
    size_t longest = 0;
    for (const ParamInfo& param : params) {
      values.push_back(extremes(param));
      longest = std::max(longest, values.back().size());
    }
    // Running to the longest list means that shorter lists wrap around and all their values are
    // used at least once.
    for (size_t k = 0; k < longest; ++k) {
      std::vector<Value> args;
      std::string trace;
      for (const std::vector<Value>& choices : values) {
        // args.size() is still the position of the parameter being filled, which shifts neighbours
        // against each other. With k = 1, a Boolean at position 1 takes choice (1 + 1) % 2 = 0,
        // while position 0 takes choice 1.
        args.push_back(choices[(k + args.size()) % choices.size()]);
        trace += interpreter::to_string(args.back()) + " ";
      }
      SCOPED_TRACE(trace);
      expect_value_or_error(f, args);
    }
  }
}

}  // namespace
}  // namespace morvex::interpreter_funcs
