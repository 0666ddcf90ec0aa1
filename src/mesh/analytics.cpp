/*
 * Measures meshes and turns the results into text lines for a log sink. The box and group reports
 * share one helper for their box lines, so the wording stays the same in both. The detailed report
 * builds a single edge map and takes from it the edge count, the watertight, manifold and
 * orientable answers, the border loops and the non-manifold edges. Lines are sent one at a time,
 * in call order, with a level per line.
 */
#include "mesh/analytics.h"

#include "base/u32.h"
#include "mesh/bounding_box.h"
#include "mesh/topology.h"

#include <fmt/format.h>

#include <string>

namespace morvex::mesh {

namespace {

void send(const LogSink& sink, std::string text, LogMessageLevel level = LogMessageLevel::Info) {
  sink(LogMessage{.message = std::move(text), .level = level});
}

std::string two_decimals(glm::vec3 v) {
  return fmt::format("{:.2f}, {:.2f}, {:.2f}", v.x, v.y, v.z);
}

// Centre, dimensions and diagonal length: the lines shared by the box and group reports.
void send_box_lines(const BoundingBoxF& box, const LogSink& sink) {
  send(sink, fmt::format("Center = [{}]", two_decimals(box.center())));
  send(sink, fmt::format("Dimensions = [{}]", two_decimals(box.dimensions())));
  send(sink, fmt::format("Diagonal length = {:.2f}", diagonal_length(box)));
}

// Exactly one takes the singular, so zero reads "0 normals".
const char* singular_or_plural(uint64_t count, const char* singular, const char* plural) {
  return count == 1 ? singular : plural;
}

}  // namespace

void report_bounding_box_analysis(const Mesh& mesh, const LogSink& sink) {
  const BoundingBoxF box = bounding_box(mesh);
  send(sink, "Bounding box properties:");
  send_box_lines(box, sink);
}

// The counts and yes/no answers are gathered first and then sent; the searches for border loops
// and non-manifold edges run later, when their branch needs them.
void report_detailed_mesh_analysis(const Mesh& mesh, const LogSink& sink) {
  const uint64_t vertex_count = mesh.vertices().size();
  const uint64_t normal_count = mesh.normals().size();
  const uint64_t face_count = mesh.faces().size();
  // The map holds one entry per distinct undirected edge, so its size is the edge count that
  // unoriented_edges would give, without a second table.
  const EdgeUseMap map = EdgeUseMap::from_oriented_edges(oriented_edges(mesh));
  const uint64_t edge_count = map.size();
  const bool normals_used = mesh.has_no_orphan_normals();
  const bool vertices_used = mesh.has_no_orphan_vertices();
  const bool watertight = map.is_watertight();
  const bool manifold = map.is_manifold();
  const bool orientable = map.is_orientable();

  send(sink, "Triangulated mesh properties:");
  send(sink, fmt::format("{} vertices, {} {}, {} {}, {} edges", vertex_count, normal_count,
                         singular_or_plural(normal_count, "normal", "normals"), face_count,
                         singular_or_plural(face_count, "face", "faces"), edge_count));
  // One defect is enough to raise the whole line to Warning: a mesh with orphan normals alone
  // sends "No orphan vertices, has orphan normals" as a warning.
  send(sink,
       fmt::format("{} orphan vertices, {} orphan normals", vertices_used ? "No" : "Has",
                   normals_used ? "no" : "has"),
       vertices_used && normals_used ? LogMessageLevel::Info : LogMessageLevel::Warning);
  send(sink,
       fmt::format("{} watertight, {}manifold, {} orientable", watertight ? "Is" : "Not",
                   manifold ? "is " : "non-", orientable ? "is" : "not"),
       watertight && manifold && orientable ? LogMessageLevel::Info : LogMessageLevel::Warning);

  // The genus formula holds for closed surfaces, so a mesh that is not watertight reports its
  // border loops instead. A cube of 12 triangles has 8 vertices and 18 edges: 8 - 18 + 12 = 2, so
  // its genus is 1 - 2 / 2 = 0; a torus sums to 0 and gets genus 1.
  if (watertight) {
    // Euler characteristic V - E + F; orphan vertices count too.
    const int32_t v = to_i32(vertex_count);
    const int32_t e = to_i32(edge_count);
    const int32_t f = to_i32(face_count);
    // Every edge of a watertight mesh has two faces, so 2E = 3F and V - E + F cannot leave
    // the 32-bit range.
    const int32_t genus = 1 - (v - e + f) / 2;
    send(sink, fmt::format("Genus {} (number of topological holes)", genus));
  } else {
    const uint64_t loop_count = map.find_border_loops().size();
    send(sink, fmt::format("Has {} naked border {}", loop_count,
                           singular_or_plural(loop_count, "loop", "loops")));
  }
  // Tested apart from the branch above, so a mesh that is not watertight can send this line after
  // its loop count.
  if (!manifold) {
    send(sink, fmt::format("Has {} non-manifold edges", map.non_manifold_edges().size()),
         LogMessageLevel::Warning);
  }
}

void report_group_analysis(std::span<const SharedMesh> meshes, const LogSink& sink) {
  const uint32_t mesh_count = to_u32(meshes.size());
  // An empty result is caught before the first send, so a group without a box leaves no partial
  // report in the sink.
  const std::optional<BoundingBoxF> box = bounding_box_union(meshes);
  if (!box)
    stop("No input bounding boxes");
  send(sink, fmt::format("The group contains {} {}", mesh_count,
                         singular_or_plural(mesh_count, "mesh", "meshes")));
  send(sink, "Union bounding box properties:");
  send_box_lines(*box, sink);
}

}  // namespace morvex::mesh
