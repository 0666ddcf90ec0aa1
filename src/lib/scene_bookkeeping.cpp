/*
 * Applies session events to two maps and the renderer, so that a CPU mesh and its GPU copy enter
 * and leave under one key. Value events go through add_value or remove_value, which derive the
 * keys from the value and handle one mesh at a time. They leave the scene box and the ground plane
 * alone; refit_scene_bounds brings those up to date when a run finishes. The ground plane is
 * uploaded to the same renderer, but its id is kept outside the maps and has its own replacement
 * steps.
 */
#include "lib/scene_bookkeeping.h"

#include "base/invariant.h"
#include "base/u32.h"
#include "interpreter/value.h"
#include "mesh/primitive.h"
#include "plane/plane.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvex {

namespace {

using interpreter::Ty;
using interpreter::Value;
using interpreter::VarIdent;

// This box has a diagonal of about 3.46, so the factor gives 346 and the minimum side of 1000
// applies. The factor takes over once a diagonal exceeds 10.
constexpr mesh::BoundingBoxF empty_scene_box{glm::vec3(-1.0f), glm::vec3(1.0f)};
constexpr float ground_plane_min_side = 1000.0f;
constexpr float ground_plane_diagonal_factor = 100.0f;

// splitmix64's finaliser: spreads consecutive identifiers over the whole word.
uint64_t mix(uint64_t x) {
  // Each step is reversible modulo 2^64 (a shift with xor, or an odd multiplier), so different
  // inputs give different words. Zero maps to zero.
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// The upload comes before both map writes, so a key is recorded only once there is an id to go
// with it.
void add_mesh(SceneState& scene, renderer::Renderer& renderer, SceneMeshKey key, bool used,
              const mesh::SharedMesh& mesh) {
  auto id = renderer.add_scene_mesh(renderer::GpuMeshData::from_mesh(*mesh));
  if (!id)
    stop("Failed to upload scene mesh: {}", renderer::to_string(id.error()));
  scene.scene_meshes.insert_or_assign(key, SceneMesh{.used = used, .mesh = mesh});
  // The session removes a changed value before adding it again, so nothing is replaced here;
  // should it happen, the replaced copy is released rather than leaked.
  const auto [it, inserted] =
      scene.gpu_meshes.try_emplace(key, SceneGpuMesh{.used = used, .id = *id});
  // try_emplace leaves an existing entry untouched, so it->second still holds the old id here and
  // must be released before it is overwritten.
  if (!inserted) {
    renderer.remove_scene_mesh(it->second.id);
    it->second = SceneGpuMesh{.used = used, .id = *id};
  }
}

void remove_mesh(SceneState& scene, renderer::Renderer& renderer, SceneMeshKey key) {
  scene.scene_meshes.erase(key);
  const auto it = scene.gpu_meshes.find(key);
  MV_ENSURE(it != scene.gpu_meshes.end(), "Gpu mesh ID was not tracked");
  // The id is copied out first because erasing the entry invalidates the iterator.
  const renderer::GpuMeshId id = it->second.id;
  scene.gpu_meshes.erase(it);
  renderer.remove_scene_mesh(id);
}

// A single mesh shares index 0 with the first member of a group. The keys don't clash as long as a
// variable's old value is removed before its new one is added.
void add_value(SceneState& scene, renderer::Renderer& renderer, VarIdent var_ident,
               const Value& value, bool used) {
  if (value.ty() == Ty::Mesh) {
    add_mesh(scene, renderer, {var_ident, 0}, used, value.get_shared_mesh());
  } else if (value.ty() == Ty::MeshArray) {
    const interpreter::MeshArray& group = value.get_mesh_array();
    for (size_t i = 0; i < group.size(); ++i)
      add_mesh(scene, renderer, {var_ident, i}, used, group[i]);
  }
}

// Rebuilds the keys from the removed value instead of searching the maps, so the value must have
// the kind and member count it was added with. A group of three under variable 7 drops (7, 0), (7,
// 1) and (7, 2); a larger count would hit the check in remove_mesh, a smaller one would leave
// entries behind.
void remove_value(SceneState& scene, renderer::Renderer& renderer, VarIdent var_ident,
                  const Value& value) {
  if (value.ty() == Ty::Mesh) {
    remove_mesh(scene, renderer, {var_ident, 0});
  } else if (value.ty() == Ty::MeshArray) {
    const uint32_t member_count = to_u32(value.get_mesh_array().size());
    for (uint32_t i = 0; i < member_count; ++i)
      remove_mesh(scene, renderer, {var_ident, i});
  }
}

renderer::GpuMeshId upload_ground_plane(renderer::Renderer& renderer, const mesh::Mesh& plane) {
  auto id = renderer.add_scene_mesh(renderer::GpuMeshData::from_mesh(plane));
  if (!id)
    stop("Failed to add ground plane mesh: {}", renderer::to_string(id.error()));
  return *id;
}

}  // namespace

size_t SceneMeshKeyHash::operator()(const SceneMeshKey& key) const noexcept {
  // The index is mixed before the xor because small numbers would otherwise cancel out: (1, 2) and
  // (2, 1) would both pass 3 to the outer mix.
  return static_cast<size_t>(mix(key.var_ident.value ^ mix(key.member_index)));
}

mesh::Mesh build_ground_plane(const mesh::BoundingBoxF& scene_box) {
  // A box from -10 to 10 on each axis has a diagonal of about 34.64, which gives a side of about
  // 3464.
  const float diagonal = mesh::diagonal_length(scene_box);
  // fmax keeps the floor for a scene whose box has no finite diagonal (NaN).
  const float side = std::fmax(ground_plane_diagonal_factor * diagonal, ground_plane_min_side);
  const mesh::Plane plane = mesh::Plane::from_origin_and_vectors(
      glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  return mesh::create_mesh_plane(plane, glm::vec2(side, side));
}

SceneState SceneState::new_scene(renderer::Renderer& renderer) {
  mesh::Mesh plane = build_ground_plane(empty_scene_box);
  // The box and the upload both read plane, so they come before it is moved into the returned
  // state.
  const mesh::BoundingBoxF plane_box = mesh::bounding_box(plane);
  const renderer::GpuMeshId plane_id = upload_ground_plane(renderer, plane);
  return SceneState{.scene_meshes = {},
                    .gpu_meshes = {},
                    .scene_box = empty_scene_box,
                    .ground_plane_mesh = std::move(plane),
                    .ground_plane_box = plane_box,
                    .ground_plane_gpu_mesh_id = plane_id};
}

void on_session_event(SceneState& scene, const SceneEventContext& context,
                      session::SessionEvent event) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, session::UsedValueAdded>) {
          add_value(scene, context.renderer, e.var_ident, e.value, true);
        } else if constexpr (std::is_same_v<E, session::UnusedValueAdded>) {
          add_value(scene, context.renderer, e.var_ident, e.value, false);
        } else if constexpr (std::is_same_v<E, session::UsedValueRemoved> ||
                             std::is_same_v<E, session::UnusedValueRemoved>) {
          // The used flag is not part of the key, so both kinds of removal take the same path.
          remove_value(scene, context.renderer, e.var_ident, e.value);
        } else if constexpr (std::is_same_v<E, session::InterpretFinished>) {
          // Refitting waits for the end of the run because it visits the drawn meshes and uploads
          // a new plane, too much to repeat for each value.
          refit_scene_bounds(scene, context.renderer, context.draw_used_geometry);
          context.notifications.push(context.frame_time,
                                     "Execution of the Operation pipeline finished successfully.",
                                     ui::NotificationLevel::Info);
        } else {
          // A new event type added to the variant fails to compile here until it gets a branch of
          // its own.
          static_assert(std::is_same_v<E, session::InterpretFailed>);
          context.notifications.push(
              context.frame_time,
              "Execution of the Operation pipeline finished with error: " + e.message,
              ui::NotificationLevel::Error);
        }
      },
      event);
}

void refit_scene_bounds(SceneState& scene, renderer::Renderer& renderer, bool draw_used_geometry) {
  // Starts empty rather than from the default box, which would otherwise be merged into the
  // result: a lone mesh spanning 5 to 6 must give 5 to 6, not -1 to 6.
  std::optional<mesh::BoundingBoxF> box;
  for (const auto& [key, entry] : scene.scene_meshes) {
    if (entry.used && !draw_used_geometry)
      continue;
    const mesh::BoundingBoxF mesh_box = mesh::bounding_box(*entry.mesh);
    box = box ? mesh::BoundingBoxF::new_box(glm::min(box->min, mesh_box.min),
                                            glm::max(box->max, mesh_box.max))
              : mesh_box;
  }
  scene.scene_box = box.value_or(empty_scene_box);

  mesh::Mesh plane = build_ground_plane(scene.scene_box);
  // Measured before the move on the next line empties plane.
  scene.ground_plane_box = mesh::bounding_box(plane);
  scene.ground_plane_mesh = std::move(plane);

  MV_ENSURE(scene.ground_plane_gpu_mesh_id.has_value(), "Ground plane must always be present");
  const renderer::GpuMeshId old_id = *scene.ground_plane_gpu_mesh_id;
  // The field is cleared before the release, so the state doesn't name a released mesh while the
  // new plane is being uploaded.
  scene.ground_plane_gpu_mesh_id.reset();
  renderer.remove_scene_mesh(old_id);
  scene.ground_plane_gpu_mesh_id = upload_ground_plane(renderer, scene.ground_plane_mesh);
}

void clear_scene_meshes(SceneState& scene, renderer::Renderer& renderer) {
  scene.scene_meshes.clear();
  // The ids exist only in this map, so they are released before it is cleared.
  for (const auto& [key, entry] : scene.gpu_meshes)
    renderer.remove_scene_mesh(entry.id);
  scene.gpu_meshes.clear();
}

// The entries are copies, so out must be collected again after meshes are added or removed;
// otherwise it can name released ids.
void collect_scene_gpu_meshes(const GpuMeshes& gpu_meshes, std::vector<SceneGpuMesh>& out) {
  out.clear();
  out.reserve(gpu_meshes.size());
  for (const auto& [key, entry] : gpu_meshes)
    out.push_back(entry);
}

}  // namespace morvex
