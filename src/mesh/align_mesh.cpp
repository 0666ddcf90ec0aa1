/*
 * Fits one mesh to another by their bounding boxes: the box centres and diagonals give a uniform
 * scale and two shifts, which go to transformed_copy as ordered steps.
 */
#include "mesh/align_mesh.h"

#include "mesh/bounding_box.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <array>

namespace morvex::mesh {

Mesh align_mesh(const Mesh& mesh, const Mesh& target) {
  const BoundingBoxF target_box = bounding_box(target);
  const BoundingBoxF mesh_box = bounding_box(mesh);
  const glm::vec3 target_center = target_box.center();
  const glm::vec3 mesh_center = mesh_box.center();
  const float scale = glm::length(target_box.dimensions()) / glm::length(mesh_box.dimensions());

  const glm::mat4 identity(1.0f);
  const glm::mat4 scaling = glm::scale(identity, glm::vec3(scale));
  // The scale must sit between the two shifts so that it acts about the box centre: with diagonals
  // 2 and 6, a vertex 1 away from the mesh centre ends 3 away from the target's.
  const std::array<glm::mat4, 3> position_steps = {glm::translate(identity, -mesh_center), scaling,
                                                   glm::translate(identity, target_center)};
  const std::array<glm::mat4, 1> normal_steps = {scaling};
  return transformed_copy(mesh, position_steps, normal_steps);
}

}  // namespace morvex::mesh
