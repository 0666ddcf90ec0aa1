/*
 * Declares the operation that relaxes one mesh into a new one.
 */
#pragma once
// "Relax": a mesh relaxed by Laplacian smoothing.

#include "interpreter/func.h"

namespace morvex::interpreter_funcs {

class FuncLaplacianSmoothing final : public interpreter::Func {
 public:
  const interpreter::FuncInfo& info() const override;
  // The class has no data members, so one call leaves nothing behind in the object for the next.
  bool pure() const override { return true; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  interpreter::Ty return_ty() const override { return interpreter::Ty::Mesh; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;
};

}  // namespace morvex::interpreter_funcs
