/*
 * Builds the table that maps fixed numbers to operation objects. build_func_table creates each
 * operation and passes it to the local insert, which wraps the number as a FuncIdent and moves the
 * object into the table. The two import operations are also given an importer each when they are
 * created.
 */
#include "interpreter_funcs/func_table.h"

#include "importer/obj_importer.h"
#include "interpreter_funcs/align.h"
#include "interpreter_funcs/create_box.h"
#include "interpreter_funcs/create_plane.h"
#include "interpreter_funcs/create_uv_sphere.h"
#include "interpreter_funcs/disjoint_mesh.h"
#include "interpreter_funcs/extract.h"
#include "interpreter_funcs/extract_largest.h"
#include "interpreter_funcs/import_obj_join.h"
#include "interpreter_funcs/import_obj_mesh.h"
#include "interpreter_funcs/join_group.h"
#include "interpreter_funcs/join_meshes.h"
#include "interpreter_funcs/laplacian_smoothing.h"
#include "interpreter_funcs/loop_subdivision.h"
#include "interpreter_funcs/revert_mesh_faces.h"
#include "interpreter_funcs/snap_to_ground.h"
#include "interpreter_funcs/synchronize_mesh_faces.h"
#include "interpreter_funcs/transform.h"
#include "interpreter_funcs/voxel_boolean_difference.h"
#include "interpreter_funcs/voxel_boolean_intersection.h"
#include "interpreter_funcs/voxel_boolean_union.h"
#include "interpreter_funcs/voxel_interpolated_union.h"
#include "interpreter_funcs/voxel_noise.h"
#include "interpreter_funcs/voxelize.h"
#include "interpreter_funcs/weld.h"

#include <memory>
#include <utility>

namespace morvex::interpreter_funcs {

using interpreter::Func;
using interpreter::FuncIdent;
using interpreter::FuncTable;

namespace {

// insert_or_assign replaces an existing entry without any notice. If a number were used twice,
// only the later operation would remain in the table, so each identifier passed here must be
// unique.
void insert(FuncTable& table, uint64_t ident, std::unique_ptr<Func> func) {
  table.insert_or_assign(FuncIdent{ident}, std::move(func));
}

}  // namespace

// Each call creates new objects, so two tables share neither operations nor import caches. To add
// an operation, take an unused number in its family, such as 12006 after the last topology entry,
// and leave the existing numbers as they are.
FuncTable build_func_table() {
  FuncTable table;
  // Families by thousands: create, import and group access, placement, smoothing, voxel
  // operations, morph, topology.
  insert(table, 0, std::make_unique<FuncCreatePlane>());
  insert(table, 1, std::make_unique<FuncCreateBox>());
  insert(table, 2, std::make_unique<FuncCreateUvSphere>());
  // The operation takes ownership of the importer, so this cache lives exactly as long as the
  // operation does.
  insert(table, 2000,
         std::make_unique<FuncImportObjMesh>(std::make_unique<importer::ObjImporter>()));
  insert(table, 2001, std::make_unique<FuncExtract>());
  insert(table, 2002, std::make_unique<FuncExtractLargest>());
  // A second cache: the two import operations never share entries.
  insert(table, 2003,
         std::make_unique<FuncImportObjJoin>(std::make_unique<importer::ObjImporter>()));
  insert(table, 4000, std::make_unique<FuncTransform>());
  insert(table, 4001, std::make_unique<FuncAlign>());
  insert(table, 4002, std::make_unique<FuncSnapToGround>());
  insert(table, 6000, std::make_unique<FuncLaplacianSmoothing>());
  insert(table, 6001, std::make_unique<FuncLoopSubdivision>());
  insert(table, 8000, std::make_unique<FuncVoxelize>());
  insert(table, 8001, std::make_unique<FuncVoxelBooleanIntersection>());
  insert(table, 8002, std::make_unique<FuncVoxelBooleanUnion>());
  insert(table, 8003, std::make_unique<FuncVoxelBooleanDifference>());
  insert(table, 8004, std::make_unique<FuncVoxelNoise>());
  // This is the morph family with its single member, which is why the number is 10000 and not 8005
  // in spite of the class name.
  insert(table, 10000, std::make_unique<FuncVoxelInterpolatedUnion>());
  insert(table, 12000, std::make_unique<FuncDisjointMesh>());
  insert(table, 12001, std::make_unique<FuncJoinMeshes>());
  insert(table, 12002, std::make_unique<FuncJoinGroup>());
  insert(table, 12003, std::make_unique<FuncWeld>());
  insert(table, 12004, std::make_unique<FuncRevertMeshFaces>());
  insert(table, 12005, std::make_unique<FuncSynchronizeMeshFaces>());
  return table;
}

}  // namespace morvex::interpreter_funcs
