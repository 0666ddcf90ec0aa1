#pragma once
// "Import OBJ as Group": one mesh per model of an OBJ file, as a mesh group.

#include "interpreter/func.h"

#include <memory>

namespace morvex::importer {
class ObjImporter;
}  // namespace morvex::importer

namespace morvex::interpreter_funcs {

class FuncImportObjMesh final : public interpreter::Func {
 public:
  // Owns `importer`, the import cache of this operation alone.
  explicit FuncImportObjMesh(std::unique_ptr<importer::ObjImporter> importer);
  ~FuncImportObjMesh() override;

  // The import cache, for inspection.
  const importer::ObjImporter& obj_importer() const { return *importer_; }

  const interpreter::FuncInfo& info() const override;
  bool pure() const override { return false; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  interpreter::Ty return_ty() const override { return interpreter::Ty::MeshArray; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;

 private:
  std::unique_ptr<importer::ObjImporter> importer_;
};

}  // namespace morvex::interpreter_funcs
