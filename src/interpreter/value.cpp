/*
 * Builds, reads, compares and describes the values that flow between statements. Factories for
 * shared payloads stop on null pointers, so the accessors and the comparison can dereference a
 * payload without testing it again. The alternatives are picked by number, and these numbers are
 * those of Ty, which is why a new type has to be added to the enum, the variant and the switches
 * here together. An accessor never converts: it returns the held alternative or stops.
 */
#include "interpreter/value.h"

#include "base/invariant.h"
#include "interpreter/float_text.h"

#include <fmt/format.h>

namespace morvex::interpreter {

// The switch has no default, so a type number outside the enum falls through to the stop. The
// views point at string literals and therefore stay valid for the whole run.
std::string_view to_string(Ty ty) {
  switch (ty) {
    case Ty::Nil:
      return "Nil";
    case Ty::Boolean:
      return "Boolean";
    case Ty::Int:
      return "Int";
    case Ty::Uint:
      return "Uint";
    case Ty::Float:
      return "Float";
    case Ty::Float2:
      return "Float2";
    case Ty::Float3:
      return "Float3";
    case Ty::String:
      return "String";
    case Ty::Mesh:
      return "Mesh";
    case Ty::MeshArray:
      return "MeshArray";
  }
  stop("Invalid value type {}", static_cast<int>(ty));
}

// Needs no null check, because make_shared has just created the text that the pointer refers to.
Value Value::make_string(std::string value) {
  return Value(Data(std::in_place_index<7>, std::make_shared<const std::string>(std::move(value))));
}

// The check has to come before the move, which leaves `value` null.
Value Value::make_string(SharedString value) {
  MV_ENSURE(value != nullptr, "Value payload must not be null");
  return Value(Data(std::in_place_index<7>, std::move(value)));
}

Value Value::make_mesh(mesh::SharedMesh value) {
  MV_ENSURE(value != nullptr, "Value payload must not be null");
  return Value(Data(std::in_place_index<8>, std::move(value)));
}

// The group pointer is checked first because the loop dereferences it. An empty group passes, as
// it has no members to check. Readers of a group can rely on non-null members.
Value Value::make_mesh_array(SharedMeshArray value) {
  MV_ENSURE(value != nullptr, "Value payload must not be null");
  for (const mesh::SharedMesh& member : *value) {
    MV_ENSURE(member != nullptr, "Value payload must not be null");
  }
  return Value(Data(std::in_place_index<9>, std::move(value)));
}

// get_if yields null for another alternative, so Uint(1) stops here instead of reading as true.
// The other accessors work the same way.
bool Value::get_boolean() const {
  const bool* value = std::get_if<1>(&data_);
  MV_ENSURE(value != nullptr, "Value not boolean");
  return *value;
}

uint32_t Value::get_uint() const {
  const uint32_t* value = std::get_if<3>(&data_);
  MV_ENSURE(value != nullptr, "Value not uint");
  return *value;
}

float Value::get_float() const {
  const float* value = std::get_if<4>(&data_);
  MV_ENSURE(value != nullptr, "Value not float");
  return *value;
}

glm::vec2 Value::get_float2() const {
  const glm::vec2* value = std::get_if<5>(&data_);
  MV_ENSURE(value != nullptr, "Value not float2");
  return *value;
}

glm::vec3 Value::get_float3() const {
  const glm::vec3* value = std::get_if<6>(&data_);
  MV_ENSURE(value != nullptr, "Value not float3");
  return *value;
}

// The reference points into the shared payload and is valid only while some share of that text
// lives.
const std::string& Value::get_string() const {
  const SharedString* value = std::get_if<7>(&data_);
  MV_ENSURE(value != nullptr, "Value not string");
  return **value;
}

const mesh::Mesh& Value::get_mesh() const {
  const mesh::SharedMesh* value = std::get_if<8>(&data_);
  MV_ENSURE(value != nullptr, "Value not mesh");
  return **value;
}

// Hands out a share of its own, so the mesh outlives this Value; get_mesh gives only a reference.
mesh::SharedMesh Value::get_shared_mesh() const {
  const mesh::SharedMesh* value = std::get_if<8>(&data_);
  MV_ENSURE(value != nullptr, "Value not mesh");
  return *value;
}

const MeshArray& Value::get_mesh_array() const {
  const SharedMeshArray* value = std::get_if<9>(&data_);
  MV_ENSURE(value != nullptr, "Value not mesh array");
  return **value;
}

SharedMeshArray Value::get_shared_mesh_array() const {
  const SharedMeshArray* value = std::get_if<9>(&data_);
  MV_ENSURE(value != nullptr, "Value not mesh array");
  return *value;
}

// The index test makes Int(1) and Uint(1) unequal, and it ensures that each std::get on `b` below
// names the alternative that `b` holds.
bool operator==(const Value& a, const Value& b) {
  if (a.data_.index() != b.data_.index())
    return false;
  switch (a.ty()) {
    case Ty::Nil:
      return true;
    case Ty::Boolean:
      return std::get<1>(a.data_) == std::get<1>(b.data_);
    case Ty::Int:
      return std::get<2>(a.data_) == std::get<2>(b.data_);
    case Ty::Uint:
      return std::get<3>(a.data_) == std::get<3>(b.data_);
    case Ty::Float:
      return std::get<4>(a.data_) == std::get<4>(b.data_);
    case Ty::Float2: {
      const glm::vec2 x = std::get<5>(a.data_), y = std::get<5>(b.data_);
      return x.x == y.x && x.y == y.y;
    }
    case Ty::Float3: {
      const glm::vec3 x = std::get<6>(a.data_), y = std::get<6>(b.data_);
      return x.x == y.x && x.y == y.y && x.z == y.z;
    }
    case Ty::String:
      return *std::get<7>(a.data_) == *std::get<7>(b.data_);
    case Ty::Mesh:
      // By content even for two shares of one mesh: a mesh holding NaN is unequal to itself.
      return *std::get<8>(a.data_) == *std::get<8>(b.data_);
    case Ty::MeshArray:
      return mesh::meshes_eq(*std::get<9>(a.data_), *std::get<9>(b.data_));
  }
  return false;
}

std::string to_string(const Value& value) {
  switch (value.ty()) {
    case Ty::Nil:
      return "Nil";
    case Ty::Boolean:
      return fmt::format("Boolean({})", value.get_boolean());
    case Ty::Int:
      // Value has no accessor for Int, so the number comes straight from the variant; the case has
      // already settled the alternative.
      return fmt::format("Int({})", std::get<2>(value.data()));
    case Ty::Uint:
      return fmt::format("Uint({})", value.get_uint());
    case Ty::Float:
      return fmt::format("Float({})", float_text(value.get_float()));
    case Ty::Float2: {
      const glm::vec2 v = value.get_float2();
      return fmt::format("Float2({}, {})", float_text(v.x), float_text(v.y));
    }
    case Ty::Float3: {
      const glm::vec3 v = value.get_float3();
      return fmt::format("Float3({}, {}, {})", float_text(v.x), float_text(v.y), float_text(v.z));
    }
    case Ty::String:
      // The `?` format quotes and escapes the text, so a line break inside it shows as \n and the
      // description stays on one line.
      return fmt::format("String({:?})", value.get_string());
    case Ty::Mesh:
      // Only the face count is shown, so different meshes can give the same description.
      return fmt::format("Mesh({} faces)", value.get_mesh().faces().size());
    case Ty::MeshArray:
      return fmt::format("MeshArray({} meshes)", value.get_mesh_array().size());
  }
  return "?";
}

}  // namespace morvex::interpreter
