/*
 * Builds the geometry of a plane, a box and a UV sphere as vertex and face lists and moves those
 * lists into a Mesh factory. The plane takes its corners straight from its axes, while box and
 * sphere are modelled at unit size around the origin and carried into place by one matrix. Plane
 * and box supply their own normals; the sphere leaves them to the mesh constructor. Sphere rings
 * and face bands are filled in parallel, with indices computed from ring and meridian alone, so
 * the vertex pass, the bands and the caps must agree on one layout.
 */
#include "mesh/primitive.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morvex::mesh {

namespace {

// T(position) * R * S(scale): scaling first, then rotation, then translation.
glm::mat4 placement(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale) {
  return glm::translate(glm::mat4(1.0f), position) * glm::mat4(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

// Sine and cosine evaluated in double precision, rounded to single.
float sin_f(float angle) {
  return float(std::sin(double(angle)));
}
float cos_f(float angle) {
  return float(std::cos(double(angle)));
}

constexpr float pi_f = 3.1415927f;
constexpr float two_pi_f = 6.2831855f;

}  // namespace

// --- Plane ---

Mesh create_mesh_plane(const Plane& plane, glm::vec2 size) {
  const glm::vec3 half_x = (size.x / 2.0f) * plane.x_axis;
  const glm::vec3 half_y = (size.y / 2.0f) * plane.y_axis;
  const glm::vec3 o = plane.origin;
  std::vector<glm::vec3> vertices = {o - half_x - half_y, o + half_x - half_y, o + half_x + half_y,
                                     o - half_x + half_y};
  std::vector<glm::vec3> normals = {plane.normal()};
  // Both triangles share the diagonal 0-2 and run counter-clockwise about the normal; every corner
  // uses normal 0.
  std::vector<TriangleFace> faces = {TriangleFace{{0, 1, 2}, {0, 0, 0}},
                                     TriangleFace{{0, 2, 3}, {0, 0, 0}}};
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), std::move(vertices),
                                                             std::move(normals));
}

// --- Box ---

Mesh create_mesh_box(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale) {
  const glm::mat4 m = placement(position, rotation, scale);
  // Corners 0 to 3 are the +Y side and 4 to 7 the -Y side; the face table below depends on this
  // order.
  constexpr glm::vec3 corners[8] = {
      {-0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, -0.5f},
      {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f},
  };
  std::vector<glm::vec3> vertices;
  vertices.reserve(8);
  for (const glm::vec3& corner : corners)
    vertices.push_back(transform_point(m, corner));
  // The unit cube's outward axes, deliberately not rotated with the box.
  std::vector<glm::vec3> normals = {{0, 1, 0},  {0, -1, 0}, {0, 0, 1},
                                    {0, 0, -1}, {1, 0, 0},  {-1, 0, 0}};
  // Canonical already, wound outward on the unit cube; two faces per normal.
  constexpr VertexTriple face_vertices[12] = {
      {0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {1, 7, 6}, {1, 6, 2},
      {0, 3, 5}, {0, 5, 4}, {2, 6, 3}, {3, 6, 5}, {0, 4, 7}, {0, 7, 1},
  };
  std::vector<TriangleFace> faces;
  faces.reserve(12);
  for (uint32_t i = 0; i < 12; ++i) {
    // Normals and face pairs must stay in the same order: faces 4 and 5 give 2, the +Z normal.
    const uint32_t n = i / 2;
    faces.push_back(TriangleFace{face_vertices[i], {n, n, n}});
  }
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), std::move(vertices),
                                                             std::move(normals));
}

// --- UV sphere ---

UvSphereCounts uv_sphere_counts(uint32_t parallels, uint32_t meridians) {
  // The product of two 32-bit numbers fits 64 bits (plus 2); only its double can overflow.
  const uint64_t ring_vertex_count = uint64_t(parallels) * uint64_t(meridians);
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  return UvSphereCounts{.vertex_count = ring_vertex_count + 2,
                        .face_count = ring_vertex_count > max / 2 ? max : ring_vertex_count * 2};
}

bool can_create_uv_sphere(uint32_t parallels, uint32_t meridians) {
  // The minimums need their own test, since 0 parallels would give 0 faces and pass the limit
  // below.
  if (parallels < 2 || meridians < 3)
    return false;
  // A saturated count is still above the limit, so huge inputs are refused rather than wrapping to
  // a small number.
  return uv_sphere_counts(parallels, meridians).face_count <= max_uv_sphere_face_count;
}

Mesh create_uv_sphere(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale,
                      uint32_t parallels, uint32_t meridians, NormalStrategy strategy) {
  if (parallels < 2)
    stop("Need at least 2 parallels");
  if (meridians < 3)
    stop("Need at least 3 meridians");
  // Every count is checked before anything is allocated.
  const uint32_t ring_vertex_count = to_u32(uint64_t(parallels) * meridians);
  const UvSphereCounts counts = uv_sphere_counts(parallels, meridians);
  const uint32_t vertex_count = to_u32(counts.vertex_count);
  const uint32_t face_count = to_u32(counts.face_count);

  const glm::mat4 m = placement(position, rotation, scale);
  const uint32_t p_count = parallels;
  const uint32_t m_count = meridians;

  // The azimuths repeat on every ring.
  std::vector<float> cos_phi(m_count);
  std::vector<float> sin_phi(m_count);
  for (uint32_t j = 0; j < m_count; ++j) {
    const float phi = (float(j) / float(m_count)) * two_pi_f;
    cos_phi[j] = cos_f(phi);
    sin_phi[j] = sin_f(phi);
  }

  // Rings in parallel, each vertex written at its own index.
  std::vector<glm::vec3> vertices = sized_vector<glm::vec3>(vertex_count);
  // Dividing by one more than the ring count keeps the rings off the poles: 3 parallels lie at
  // 1/4, 1/2 and 3/4 of pi.
  const float ring_divisor = float(uint64_t(p_count) + 1);
  // Aims at about 16384 vertices per chunk: 256 meridians give 64 rings. Above 16384 meridians the
  // quotient is 0, hence the minimum of 1.
  const std::size_t ring_grain = std::max<std::size_t>(1, 16384 / m_count);
  parallel::for_chunks(p_count, ring_grain, [&](std::size_t first_ring, std::size_t last_ring) {
    for (std::size_t ring = first_ring; ring < last_ring; ++ring) {
      const uint32_t i = uint32_t(ring) + 1;
      const float theta = (float(i) / ring_divisor) * pi_f;
      const float sin_theta = sin_f(theta);
      const float cos_theta = cos_f(theta);
      // Each ring owns its own run of m_count slots, so chunks write without locking.
      glm::vec3* const out = vertices.data() + ring * m_count;
      for (uint32_t j = 0; j < m_count; ++j) {
        const glm::vec3 local(0.5f * sin_theta * cos_phi[j], 0.5f * sin_theta * sin_phi[j],
                              0.5f * cos_theta);
        out[j] = transform_point(m, local);
      }
    }
  });
  // The poles follow the rings, so ring indices start at 0 and each pole is a single vertex shared
  // by its whole cap.
  const uint32_t north = ring_vertex_count;
  const uint32_t south = ring_vertex_count + 1;
  vertices[north] = transform_point(m, glm::vec3(0.0f, 0.0f, 0.5f));
  vertices[south] = transform_point(m, glm::vec3(0.0f, 0.0f, -0.5f));

  // Ring k (from 0), meridian j. Only the vertex indices are written here; the constructor
  // rotates each face into canonical form and adds the normal indices.
  const auto u = [m_count](uint32_t k, uint32_t j) { return k * m_count + j; };
  std::vector<TriangleFace> faces = sized_vector<TriangleFace>(face_count);
  // There is one band fewer than rings; the check for 2 parallels keeps this subtraction from
  // wrapping.
  parallel::for_chunks(p_count - 1, ring_grain, [&](std::size_t first_band, std::size_t last_band) {
    for (std::size_t band = first_band; band < last_band; ++band) {
      const uint32_t k = uint32_t(band);
      TriangleFace* const out = faces.data() + 2 * std::size_t(k) * m_count;
      for (uint32_t j = 0; j < m_count; ++j) {
        // The last segment joins back to meridian 0, so the seam has no duplicate vertices.
        const uint32_t next = j + 1 == m_count ? 0 : j + 1;
        // The quad is split along the diagonal from (k + 1, j) to (k, next). With 4 meridians, k =
        // 0 and j = 3 give {7, 4, 0} and {0, 3, 7}.
        out[2 * j].vertices = {u(k + 1, j), u(k + 1, next), u(k, next)};
        out[2 * j + 1].vertices = {u(k, next), u(k, j), u(k + 1, j)};
      }
    }
  });
  // The bands fill 2 * (p_count - 1) * m_count faces and the caps the remaining 2 * m_count, which
  // together make face_count.
  TriangleFace* const caps = faces.data() + 2 * std::size_t(p_count - 1) * m_count;
  for (uint32_t j = 0; j < m_count; ++j) {
    const uint32_t next = j + 1 == m_count ? 0 : j + 1;
    caps[2 * j].vertices = {u(0, j), u(0, next), north};
    // The ring edge runs backwards here, opposite to the north cap, because the pole lies below
    // the ring and the face must still wind outward.
    caps[2 * j + 1].vertices = {u(p_count - 1, next), u(p_count - 1, j), south};
  }
  return Mesh::from_reused_faces_with_vertices_and_computed_normals(
      std::move(faces), std::move(vertices), strategy);
}

}  // namespace morvex::mesh
