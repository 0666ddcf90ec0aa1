/*
 * Declares an interpreter function that takes a mesh and a tolerance and yields a mesh; param_info
 * and call must agree on the argument order.
 */
#pragma once
// "Weld": a mesh whose nearby vertices are merged.

#include "interpreter/func.h"

namespace morvex::interpreter_funcs {

class FuncWeld final : public interpreter::Func {
 public:
  const interpreter::FuncInfo& info() const override;
  bool pure() const override { return false; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  // Has to match the kind of value that call returns on success.
  interpreter::Ty return_ty() const override { return interpreter::Ty::Mesh; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;
};

}  // namespace morvex::interpreter_funcs
