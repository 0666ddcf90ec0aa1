#pragma once
// "Disjoint Mesh": the edge-connected parts of a mesh, as a mesh group.

#include "interpreter/func.h"

namespace morvex::interpreter_funcs {

class FuncDisjointMesh final : public interpreter::Func {
 public:
  const interpreter::FuncInfo& info() const override;
  bool pure() const override { return false; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  interpreter::Ty return_ty() const override { return interpreter::Ty::MeshArray; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;
};

}  // namespace morvex::interpreter_funcs
