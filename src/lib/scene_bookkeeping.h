#pragma once
// The application's record of what the viewport draws, kept in step with the session.
//
// One entry per drawn mesh in two maps with the same keys: `scene_meshes` holds the shared CPU
// mesh (the same object as in the session's value, never copied), `gpu_meshes` the id of its
// GPU copy. on_session_event, the callback the frame gives to Session::poll, uploads every
// mesh of an added value, releases every mesh of a removed value, and when an interpretation
// ends refits the scene box and the ground plane and notifies the user of the outcome.
//
// After every poll both maps have the same keys with the same `used` flag under each key,
// every id in `gpu_meshes` is held by the renderer, and the keys are exactly the meshes of the
// Mesh and MeshArray values the session shows. Main thread only.
//
//   session.poll(frame_time, [&](session::SessionEvent event) {
//     on_session_event(scene, {.renderer = renderer,
//                              .notifications = notifications,
//                              .frame_time = frame_time,
//                              .draw_used_geometry = draw_used_geometry},
//                      std::move(event));
//   });

#include "interpreter/ast.h"
#include "mesh/bounding_box.h"
#include "mesh/mesh.h"
#include "renderer/renderer.h"
#include "renderer/scene_renderer.h"
#include "session/session_event.h"
#include "ui/notifications.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace morvex {

// The key of one drawn mesh: the variable whose value holds it, and its member index: 0 for a
// value that is a single Mesh, i for member i (from 0, in the group's order) of a MeshArray.
struct SceneMeshKey {
  interpreter::VarIdent var_ident;
  uint64_t member_index = 0;
  friend bool operator==(const SceneMeshKey&, const SceneMeshKey&) = default;
};

struct SceneMeshKeyHash {
  size_t operator()(const SceneMeshKey& key) const noexcept;
};

// A drawn mesh on the CPU. `used`: its value is taken as input by a later statement (false:
// a visible result).
struct SceneMesh {
  bool used = false;
  mesh::SharedMesh mesh;
};

// A drawn mesh on the GPU: the same `used` flag and the id of its GPU copy.
using renderer::SceneGpuMesh;

using SceneMeshes = std::unordered_map<SceneMeshKey, SceneMesh, SceneMeshKeyHash>;
using GpuMeshes = std::unordered_map<SceneMeshKey, SceneGpuMesh, SceneMeshKeyHash>;

// The scene fields of the application state.
struct SceneState {
  SceneMeshes scene_meshes;
  GpuMeshes gpu_meshes;
  mesh::BoundingBoxF scene_box;  // of the drawn meshes; (-1, -1, -1)..(1, 1, 1) when none
  mesh::Mesh ground_plane_mesh;
  mesh::BoundingBoxF ground_plane_box;  // of the ground plane's vertices
  // Present from start-up on; refit_scene_bounds replaces it.
  std::optional<renderer::GpuMeshId> ground_plane_gpu_mesh_id;

  // The start-up scene: empty maps, the scene box (-1, -1, -1)..(1, 1, 1) and its ground
  // plane (side 1000) uploaded. Stops with "Failed to add ground plane mesh: <error>" when the
  // renderer refuses it.
  static SceneState new_scene(renderer::Renderer& renderer);
};

// What on_session_event borrows for one call besides the scene: fields of the application
// state.
struct SceneEventContext {
  renderer::Renderer& renderer;
  ui::Notifications& notifications;
  std::chrono::steady_clock::time_point frame_time;  // the now of pushed notifications
  bool draw_used_geometry = true;                    // whether used meshes count for the box
};

// Acts on one event of Session::poll:
// - UsedValueAdded / UnusedValueAdded: uploads the value's mesh under (var, 0), or every
//   member i of its group under (var, i), with `used` true / false; other values add nothing.
//   A refused upload stops with "Failed to upload scene mesh: <error>".
// - UsedValueRemoved / UnusedValueRemoved: drops the entries of the value's mesh or of every
//   member of its group and releases their GPU copies; a key without a GPU copy stops with
//   "Gpu mesh ID was not tracked", a group of 2^32 or more members with "Expected N to fit
//   in u32".
// - InterpretFinished: refit_scene_bounds, then the notification "Execution of the Operation
//   pipeline finished successfully." (Info).
// - InterpretFailed: only the notification "Execution of the Operation pipeline finished with
//   error: <text>" (Error); the last good meshes stay drawn.
void on_session_event(SceneState& scene, const SceneEventContext& context,
                      session::SessionEvent event);

// Recomputes the scene box from the drawn meshes (the unused ones, and the used ones while
// `draw_used_geometry`), then the ground plane: a square of side max(100 × the box diagonal,
// 1000) centred on the origin in the plane Z = 0, its box, and its GPU copy (the old one is
// released). Stops with "Ground plane must always be present" when there is no ground plane
// id, "Failed to add ground plane mesh: <error>" when the upload is refused.
void refit_scene_bounds(SceneState& scene, renderer::Renderer& renderer, bool draw_used_geometry);

// Empties both maps and releases every GPU copy they name (the ground plane stays); for a
// replaced session. Run refit_scene_bounds afterwards.
void clear_scene_meshes(SceneState& scene, renderer::Renderer& renderer);

// The GPU records in the map's order, as the renderer's draw routines take them; `out` is
// cleared first and keeps its memory from frame to frame.
void collect_scene_gpu_meshes(const GpuMeshes& gpu_meshes, std::vector<SceneGpuMesh>& out);

// The ground plane for `scene_box`: side max(100 × diagonal, 1000), so that it reaches well
// past the scene but never shrinks below a useful floor.
mesh::Mesh build_ground_plane(const mesh::BoundingBoxF& scene_box);

}  // namespace morvex
