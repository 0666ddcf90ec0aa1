/*
 * Supplies interpreter tests with a table of tiny operations whose results are easy to predict,
 * plus short helpers that build the statements calling them. Each operation is one generic Func
 * object holding static parameter data and a captureless lambda; a call first bumps the shared
 * counter for its id, then runs the lambda. Mesh results are single triangles, either freshly
 * built or passed on from an argument.
 */
#include "support/test_funcs.h"

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace morvex::test_funcs {

namespace {

using interpreter::Func;
using interpreter::FuncError;
using interpreter::FuncInfo;
using interpreter::LogMessage;
using interpreter::LogMessageLevel;
using interpreter::LogSink;
using interpreter::ParamInfo;
using interpreter::Ty;
using interpreter::Value;

constexpr ParamInfo float_param{"Size", "Size of the mesh", interpreter::RefinementFloat{}};
constexpr ParamInfo mesh_param{"Mesh", "Input mesh", interpreter::RefinementMesh{}};

// These arrays need static storage: each operation keeps only a span over its parameters, so a
// local array would dangle once the table is returned.
constexpr std::array<ParamInfo, 1> one_float = {float_param};
constexpr std::array<ParamInfo, 2> mesh_and_float = {
    mesh_param, ParamInfo{"Lift", "Lift along Z", interpreter::RefinementFloat{}}};
// The trailing true marks the parameter as optional, which is what lets the body meet a nil
// argument.
constexpr std::array<ParamInfo, 1> optional_mesh = {
    ParamInfo{"Mesh", "Input mesh or nothing", interpreter::RefinementMesh{}, true}};
constexpr std::array<ParamInfo, 1> one_boolean = {
    ParamInfo{"Loud", "Writes a warning too", interpreter::RefinementBoolean{}}};
constexpr std::array<ParamInfo, 1> one_uint = {
    ParamInfo{"Milliseconds", "Time to sleep", interpreter::RefinementUint{}}};
// Both parameters carry the same name and description, so only their position tells them apart.
constexpr std::array<ParamInfo, 2> two_meshes = {mesh_param, mesh_param};
constexpr std::array<ParamInfo, 7> all_types = {
    ParamInfo{"B", "", interpreter::RefinementBoolean{}},
    ParamInfo{"I", "", interpreter::RefinementInt{}},
    ParamInfo{"U", "", interpreter::RefinementUint{}},
    ParamInfo{"F", "", interpreter::RefinementFloat{}},
    ParamInfo{"F2", "", interpreter::RefinementFloat2{}},
    ParamInfo{"F3", "", interpreter::RefinementFloat3{}},
    ParamInfo{"S", "", interpreter::RefinementString{}},
};

using CallBody = Result<Value, FuncError> (*)(std::span<const Value> args, LogSink& log);

// One operation from static data and a plain function.
class TestFunc final : public Func {
 public:
  // The body is a plain function pointer, so a lambda given here cannot capture; whatever it needs
  // must come through its arguments or the log.
  TestFunc(uint64_t id, FuncInfo info, bool pure, std::span<const ParamInfo> params, Ty ty,
           CallBody body, std::shared_ptr<CallCounts> counts)
      : id_(id),
        info_(info),
        pure_(pure),
        params_(params),
        ty_(ty),
        body_(body),
        counts_(std::move(counts)) {}

  const FuncInfo& info() const override { return info_; }
  bool pure() const override { return pure_; }
  std::span<const ParamInfo> param_info() const override { return params_; }
  Ty return_ty() const override { return ty_; }
  // Counts before running the body, so failing calls are counted as well. The bodies index args
  // without checking its size, so the caller must pass one value per declared parameter. The
  // counter has no lock.
  Result<Value, FuncError> call(std::span<const Value> args, LogSink& log) override {
    if (counts_)
      ++counts_->calls[id_];
    return body_(args, log);
  }

 private:
  uint64_t id_;
  FuncInfo info_;
  bool pure_;
  std::span<const ParamInfo> params_;
  Ty ty_;
  CallBody body_;
  std::shared_ptr<CallCounts> counts_;
};

}  // namespace

// Vertex 0 holds the lift in z and vertex 1 the size in x. The offset operation reads both back
// from there, so this vertex order must stay.
mesh::SharedMesh triangle(float size, float dz) {
  const std::array<mesh::VertexTriple, 1> faces = {mesh::VertexTriple{0, 1, 2}};
  return mesh::share(mesh::Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      faces, {{0, 0, dz}, {size, 0, dz}, {0, size, dz}}, mesh::NormalStrategy::Flat));
}

// The counter pointer is copied into every operation, so the table keeps the counts alive and the
// caller can read them through its own pointer. With null, calls run uncounted.
interpreter::FuncTable make_test_funcs(std::shared_ptr<CallCounts> counts) {
  interpreter::FuncTable table;
  auto add = [&](uint64_t id, std::string_view name, bool pure, std::span<const ParamInfo> params,
                 Ty ty, CallBody body) {
    table.emplace(interpreter::FuncIdent{id},
                  std::make_unique<TestFunc>(id, FuncInfo{name, "A test operation", "Result"}, pure,
                                             params, ty, body, counts));
  };
  add(make_mesh_id, "make_mesh", true, one_float, Ty::Mesh,
      [](std::span<const Value> args, LogSink&) -> Result<Value, FuncError> {
        return Value::make_mesh(triangle(args[0].get_float()));
      });
  // Has the same body as make_mesh and differs only in the pure flag, so a difference in how the
  // two are treated comes from that flag.
  add(impure_mesh_id, "impure_mesh", false, one_float, Ty::Mesh,
      [](std::span<const Value> args, LogSink&) -> Result<Value, FuncError> {
        return Value::make_mesh(triangle(args[0].get_float()));
      });
  // Recovers size and height from the input and builds a new triangle instead of editing the old
  // one. An input of size 2 at z = 0 with a lift of 0.5 gives size 2 at z = 0.5. Only inputs laid
  // out like triangle() come through with their shape kept.
  add(offset_id, "offset", true, mesh_and_float, Ty::Mesh,
      [](std::span<const Value> args, LogSink&) -> Result<Value, FuncError> {
        const mesh::Mesh& input = args[0].get_mesh();
        const float size = input.vertices()[1].x;
        return Value::make_mesh(triangle(size, input.vertices()[0].z + args[1].get_float()));
      });
  add(fail_id, "fail", true, {}, Ty::Mesh,
      [](std::span<const Value>, LogSink& log) -> Result<Value, FuncError> {
        // The logged text has the prefix "Error: ", while the returned error holds the bare
        // "Nope"; tests comparing either need the right form.
        log(LogMessage{"Error: Nope", LogMessageLevel::Error});
        return Err{FuncError("Nope")};
      });
  // Compiles because every body returns a generic Value; the mismatch with the declared mesh type
  // shows only when the value is inspected at run time.
  add(wrong_return_id, "wrong_return", true, {}, Ty::Mesh,
      [](std::span<const Value>, LogSink&) -> Result<Value, FuncError> {
        return Value::make_float(1);
      });
  add(optional_mesh_id, "optional_mesh", true, optional_mesh, Ty::Mesh,
      [](std::span<const Value> args, LogSink&) -> Result<Value, FuncError> {
        if (args[0].is_nil())
          return Value::make_mesh(triangle(1));
        // Hands on the input's shared mesh without building geometry; nil gives a unit triangle
        // instead.
        return Value::make_mesh(args[0].get_shared_mesh());
      });
  // False writes one message and true writes two, the info line first. The second text is
  // assembled at run time, the first is a literal.
  add(chatty_id, "chatty", true, one_boolean, Ty::Mesh,
      [](std::span<const Value> args, LogSink& log) -> Result<Value, FuncError> {
        log(LogMessage{"Fixed line", LogMessageLevel::Info});
        if (args[0].get_boolean()) {
          log(LogMessage{std::string("Built line ") + std::to_string(42),
                         LogMessageLevel::Warning});
        }
        return Value::make_mesh(triangle(1));
      });
  add(slow_id, "slow", true, one_uint, Ty::Mesh,
      [](std::span<const Value> args, LogSink&) -> Result<Value, FuncError> {
        // Blocks the calling thread for the whole time; nothing here can cut the sleep short.
        std::this_thread::sleep_for(std::chrono::milliseconds(args[0].get_uint()));
        return Value::make_mesh(triangle(1));
      });
  add(group_id, "group", true, two_meshes, Ty::MeshArray,
      [](std::span<const Value> args, LogSink&) -> Result<Value, FuncError> {
        // Keeps argument order, and the same mesh given twice yields two entries.
        return Value::make_mesh_array(std::make_shared<const interpreter::MeshArray>(
            interpreter::MeshArray{args[0].get_shared_mesh(), args[1].get_shared_mesh()}));
      });
  // Ignores its values: the point is a signature with seven differently typed parameters, and the
  // result is the same for any input.
  add(all_types_id, "all_types", true, all_types, Ty::Mesh,
      [](std::span<const Value>, LogSink&) -> Result<Value, FuncError> {
        return Value::make_mesh(triangle(1));
      });
  return table;
}

interpreter::Expr lit_float(float value) {
  return interpreter::LitExpr::make_float(value);
}

// Refers to a variable by number only; nothing here checks that an earlier statement declares it.
interpreter::Expr var(uint64_t ident) {
  return interpreter::VarExpr{interpreter::VarIdent{ident}};
}

// Both identifiers are bare integers, so swapping them still compiles: the variable comes first,
// then the operation. For example, stmt(5, make_mesh_id, {lit_float(2)}) declares variable 5 as a
// triangle of size 2.
interpreter::Stmt stmt(uint64_t var_ident, uint64_t func_ident,
                       std::vector<interpreter::Expr> args) {
  return interpreter::Stmt{interpreter::VarDeclStmt{
      interpreter::VarIdent{var_ident},
      interpreter::CallExpr{interpreter::FuncIdent{func_ident}, std::move(args)}}};
}

}  // namespace morvex::test_funcs
