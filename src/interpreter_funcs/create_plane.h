#pragma once
// "Create Plane": a new two-triangle rectangle from centre, rotation and size.

#include "interpreter/func.h"

namespace morvex::interpreter_funcs {

class FuncCreatePlane final : public interpreter::Func {
 public:
  const interpreter::FuncInfo& info() const override;
  bool pure() const override { return true; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  interpreter::Ty return_ty() const override { return interpreter::Ty::Mesh; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;
};

}  // namespace morvex::interpreter_funcs
