/*
 * Checks how a Value reports its type, compares, copies and hands out its payload. Values come
 * from the make_ factories and are read back through ty(), the comparison methods or the typed
 * getters. The variant counts as part of a value: payloads that look alike in two variants are
 * unequal, and the getters tried here do not convert. Copies share string, mesh and mesh array
 * payloads, while equality still looks at the content.
 */
#include "interpreter/value.h"

#include "support/stop.h"
#include "support/test_funcs.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace morvex::interpreter {
namespace {

using test_funcs::triangle;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// Copies the pointers, not the meshes, so a group made from an existing mesh shares it and raises
// its use count.
SharedMeshArray group_of(std::initializer_list<mesh::SharedMesh> meshes) {
  return std::make_shared<const MeshArray>(meshes);
}

TEST(ValueTy, NumbersAndNames) {
  struct Case {
    Value value;
    Ty ty;
    const char* name;
  };
  const Case cases[] = {
      {Value::make_nil(), Ty::Nil, "Nil"},
      {Value::make_boolean(false), Ty::Boolean, "Boolean"},
      {Value::make_int(-1), Ty::Int, "Int"},
      {Value::make_uint(1), Ty::Uint, "Uint"},
      {Value::make_float(1), Ty::Float, "Float"},
      {Value::make_float2({1, 2}), Ty::Float2, "Float2"},
      {Value::make_float3({1, 2, 3}), Ty::Float3, "Float3"},
      {Value::make_string("s"), Ty::String, "String"},
      {Value::make_mesh(triangle(1)), Ty::Mesh, "Mesh"},
      {Value::make_mesh_array(group_of({triangle(1)})), Ty::MeshArray, "MeshArray"},
  };
  // Counts rows to check the enumerator values, so the table must stay in enumerator order without
  // gaps: Nil is 0, Boolean 1, up to MeshArray at 9. A new variant in the middle shifts the number
  // of each later row.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.ty(), c.ty);
    EXPECT_EQ(static_cast<int>(c.ty), number++);
    EXPECT_EQ(to_string(c.ty), c.name);
    EXPECT_EQ(fmt::format("{}", c.ty), c.name);
  }
}

TEST(ValueEquality, Rules) {
  // Used both alone and inside a group, so in that case the two sides lead to the same mesh and
  // only the variant can tell them apart.
  const mesh::SharedMesh shared = triangle(1);
  const Value text = Value::make_string("abc");
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  // The float rows rule out comparing bytes: 0 and -0 differ in their sign bit yet must be equal,
  // while two NaNs with the same bits must not be. One NaN component is enough to make a whole
  // Float3 unequal.
  const Case cases[] = {
      {"nil equals nil", Value::make_nil(), Value::make_nil(), true},
      {"int 1 and uint 1 differ", Value::make_int(1), Value::make_uint(1), false},
      {"booleans", Value::make_boolean(true), Value::make_boolean(true), true},
      {"booleans differ", Value::make_boolean(true), Value::make_boolean(false), false},
      {"zero equals negative zero", Value::make_float(0), Value::make_float(-0.0f), true},
      {"NaN unequal", Value::make_float(nan_value), Value::make_float(nan_value), false},
      {"Float2 by component", Value::make_float2({1, -0.0f}), Value::make_float2({1, 0}), true},
      {"Float3 with NaN", Value::make_float3({1, 2, nan_value}),
       Value::make_float3({1, 2, nan_value}), false},
      {"Float3 differs", Value::make_float3({1, 2, 3}), Value::make_float3({1, 2, 4}), false},
      {"float and float2 differ", Value::make_float(1), Value::make_float2({1, 1}), false},
      {"texts in different shares", Value::make_string("abc"), Value::make_string("abc"), true},
      {"one shared text", text, text, true},
      {"case matters", Value::make_string("a"), Value::make_string("A"), false},
      {"meshes built separately", Value::make_mesh(triangle(2)), Value::make_mesh(triangle(2)),
       true},
      {"different meshes", Value::make_mesh(triangle(2)), Value::make_mesh(triangle(3)), false},
      {"mesh and group of it", Value::make_mesh(shared), Value::make_mesh_array(group_of({shared})),
       false},
      {"groups by content", Value::make_mesh_array(group_of({triangle(1), triangle(2)})),
       Value::make_mesh_array(group_of({triangle(1), triangle(2)})), true},
      {"groups in another order", Value::make_mesh_array(group_of({triangle(1), triangle(2)})),
       Value::make_mesh_array(group_of({triangle(2), triangle(1)})), false},
      {"groups of another length", Value::make_mesh_array(group_of({triangle(1)})),
       Value::make_mesh_array(group_of({triangle(1), triangle(1)})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a.ne(c.b), !c.equal);
    // The operands are swapped here to check that equality is symmetric; the line above checks
    // that ne is the opposite of ==.
    EXPECT_EQ(c.b.eq(c.a), c.equal);
  }
}

TEST(ValueEquality, MeshComparesByContentEvenWhenShared) {
  // A mesh whose vertices hold NaN is unequal to itself, also through one share.
  const std::array<mesh::VertexTriple, 1> faces = {mesh::VertexTriple{0, 1, 2}};
  const mesh::SharedMesh with_nan =
      mesh::share(mesh::Mesh::from_triangle_faces_with_vertices_and_computed_normals(
          faces, {{0, 0, 0}, {1, 0, 0}, {0, nan_value, 0}}, mesh::NormalStrategy::Flat));
  const Value value = Value::make_mesh(with_nan);
  EXPECT_TRUE(value.ne(value));
}

TEST(ValueCopy, SharesPayloads) {
  const mesh::SharedMesh shared = triangle(1);
  const Value original = Value::make_mesh(shared);
  const Value copy = original;
  EXPECT_EQ(&copy.get_mesh(), shared.get());
  EXPECT_EQ(copy.get_shared_mesh(), shared);
  // Read before group_of copies the pointer further down, as that would push the count past 3.
  EXPECT_EQ(shared.use_count(), 3);  // shared, original and copy

  const Value text = Value::make_string("long text that does not fit a small string buffer");
  const Value text_copy = text;
  // Comparing addresses instead of text shows that the copy refers to the same string object and
  // holds none of its own.
  EXPECT_EQ(&text.get_string(), &text_copy.get_string());

  const SharedMeshArray group = group_of({shared});
  const Value group_value = Value::make_mesh_array(group);
  const Value group_copy = group_value;
  EXPECT_EQ(&group_copy.get_mesh_array(), group.get());
}

TEST(ValueAccessors, ReturnPayloadsAndStopOnOtherVariants) {
  EXPECT_EQ(Value::make_boolean(true).get_boolean(), true);
  EXPECT_EQ(Value::make_uint(7).get_uint(), 7u);
  EXPECT_EQ(Value::make_float(0.5f).get_float(), 0.5f);
  EXPECT_EQ(Value::make_float2({1, 2}).get_float2(), glm::vec2(1, 2));
  EXPECT_EQ(Value::make_float3({1, 2, 3}).get_float3(), glm::vec3(1, 2, 3));
  EXPECT_EQ(Value::make_string("x").get_string(), "x");

  // Nil carries no payload, so each getter called on it must stop; get_mesh and get_shared_mesh
  // give the same message.
  const Value nil = Value::make_nil();
  MV_EXPECT_STOP(nil.get_boolean(), "Value not boolean");
  MV_EXPECT_STOP(nil.get_uint(), "Value not uint");
  MV_EXPECT_STOP(nil.get_float(), "Value not float");
  MV_EXPECT_STOP(nil.get_float2(), "Value not float2");
  MV_EXPECT_STOP(nil.get_float3(), "Value not float3");
  MV_EXPECT_STOP(nil.get_string(), "Value not string");
  MV_EXPECT_STOP(nil.get_mesh(), "Value not mesh");
  MV_EXPECT_STOP(nil.get_shared_mesh(), "Value not mesh");
  MV_EXPECT_STOP(nil.get_mesh_array(), "Value not mesh array");
  // No conversion takes place even where one seems possible: an Int of 1 is not read as Uint, and
  // a mesh and a group of one mesh do not stand in for each other.
  MV_EXPECT_STOP(Value::make_int(1).get_uint(), "Value not uint");
  MV_EXPECT_STOP(Value::make_mesh(triangle(1)).get_mesh_array(), "Value not mesh array");
  MV_EXPECT_STOP(Value::make_mesh_array(group_of({triangle(1)})).get_mesh(), "Value not mesh");
}

}  // namespace
}  // namespace morvex::interpreter
