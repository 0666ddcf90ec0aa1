#pragma once
// "Import OBJ": all models of an OBJ file joined into one mesh.

#include "interpreter/func.h"

#include <memory>

namespace morvex::importer {
class ObjImporter;
}  // namespace morvex::importer

namespace morvex::interpreter_funcs {

class FuncImportObjJoin final : public interpreter::Func {
 public:
  // Owns `importer`, the import cache of this operation alone.
  explicit FuncImportObjJoin(std::unique_ptr<importer::ObjImporter> importer);
  ~FuncImportObjJoin() override;

  // The import cache, for inspection.
  const importer::ObjImporter& obj_importer() const { return *importer_; }

  const interpreter::FuncInfo& info() const override;
  bool pure() const override { return false; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  interpreter::Ty return_ty() const override { return interpreter::Ty::Mesh; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;

 private:
  std::unique_ptr<importer::ObjImporter> importer_;
};

}  // namespace morvex::interpreter_funcs
