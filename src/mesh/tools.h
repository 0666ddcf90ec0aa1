#pragma once
// The mesh tools: weld, join, split, winding repair, align.

#include "mesh/align_mesh.h"
#include "mesh/join_meshes.h"
#include "mesh/split_disjoint_meshes.h"
#include "mesh/synchronize_mesh_winding.h"
#include "mesh/weld.h"
