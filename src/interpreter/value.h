#pragma once
// Run-time values flowing between statements, and their types.
//
// Scalars are held inline; String, Mesh and MeshArray payloads are shared, immutable and
// reference counted (atomically, since values cross from the server thread to the main
// thread). Copying a Value shares its payload and never copies it.

#include "mesh/mesh.h"

#include <fmt/format.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvex::interpreter {

// The type of a value; the numbers are fixed and equal the Value variant numbers.
enum class Ty : uint8_t {
  Nil = 0,
  Boolean = 1,
  Int = 2,
  Uint = 3,
  Float = 4,
  Float2 = 5,
  Float3 = 6,
  String = 7,
  Mesh = 8,
  MeshArray = 9,
};

// "Nil", "Boolean", ... "MeshArray".
std::string_view to_string(Ty ty);

using SharedString = std::shared_ptr<const std::string>;
// A mesh group: a shared list of shared meshes.
using MeshArray = std::vector<mesh::SharedMesh>;
using SharedMeshArray = std::shared_ptr<const MeshArray>;

class Value {
 public:
  // Alternatives in Ty order.
  using Data = std::variant<std::monostate, bool, int32_t, uint32_t, float, glm::vec2, glm::vec3,
                            SharedString, mesh::SharedMesh, SharedMeshArray>;

  // Nil.
  Value() = default;

  static Value make_nil() { return Value(); }
  static Value make_boolean(bool value) { return Value(Data(std::in_place_index<1>, value)); }
  static Value make_int(int32_t value) { return Value(Data(std::in_place_index<2>, value)); }
  static Value make_uint(uint32_t value) { return Value(Data(std::in_place_index<3>, value)); }
  static Value make_float(float value) { return Value(Data(std::in_place_index<4>, value)); }
  static Value make_float2(glm::vec2 value) { return Value(Data(std::in_place_index<5>, value)); }
  static Value make_float3(glm::vec3 value) { return Value(Data(std::in_place_index<6>, value)); }
  // A new shared text holding `value`.
  static Value make_string(std::string value);
  // Shares an existing text; stops with "Value payload must not be null" for a null pointer.
  static Value make_string(SharedString value);
  // Shares a mesh; stops with "Value payload must not be null" for a null pointer.
  static Value make_mesh(mesh::SharedMesh value);
  // Shares a mesh group; stops with "Value payload must not be null" for a null pointer or a
  // null member.
  static Value make_mesh_array(SharedMeshArray value);

  Ty ty() const { return static_cast<Ty>(data_.index()); }
  bool is_nil() const { return ty() == Ty::Nil; }
  const Data& data() const { return data_; }

  // Typed accessors for operations reading checked arguments. Another variant is a broken
  // invariant and stops with the message given.
  bool get_boolean() const;                       // "Value not boolean"
  uint32_t get_uint() const;                      // "Value not uint"
  float get_float() const;                        // "Value not float"
  glm::vec2 get_float2() const;                   // "Value not float2"
  glm::vec3 get_float3() const;                   // "Value not float3"
  const std::string& get_string() const;          // "Value not string"
  const mesh::Mesh& get_mesh() const;             // "Value not mesh"
  mesh::SharedMesh get_shared_mesh() const;       // "Value not mesh"
  const MeshArray& get_mesh_array() const;        // "Value not mesh array"
  SharedMeshArray get_shared_mesh_array() const;  // "Value not mesh array"

  // Content equality: different variants are unequal; floats by IEEE equality (0 == -0, NaN
  // unequal to itself); texts byte by byte; meshes and mesh groups by mesh content, never by
  // identity.
  friend bool operator==(const Value& a, const Value& b);
  bool eq(const Value& other) const { return *this == other; }
  bool ne(const Value& other) const { return !(*this == other); }

 private:
  explicit Value(Data data) : data_(std::move(data)) {}

  Data data_;
};

// A short description for logs and test failures, such as "Float(0.5)" or "Mesh(12 faces)".
std::string to_string(const Value& value);

}  // namespace morvex::interpreter

template <>
struct fmt::formatter<morvex::interpreter::Ty> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(morvex::interpreter::Ty ty, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(morvex::interpreter::to_string(ty), ctx);
  }
};
