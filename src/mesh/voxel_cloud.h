#pragma once
// The voxel cloud: a regular grid of voxels, each holding an optional 32-bit float.
//
// Layout: one flat array per kind of data, X fastest. The voxel at relative coordinates
// (x, y, z) is entry x + dx * (y + dy * z) (linear_voxel_index). Values live in `values`,
// whether a voxel holds one in `presence` (1 or 0); an entry without a value keeps 0.0 in
// `values`, so two fields with equal contents have equal arrays.
//
// Coordinates: the absolute voxel (X, Y, Z) = block_start + (x, y, z) has its centre at the
// model position (X * vx, Y * vy, Z * vz). A model position p belongs to the voxel
// round(p / v) (halves away from zero).
//
// Limits: every grid holds at most max_voxel_count voxels, so a linear index fits int32_t,
// and block_start + block_dimensions stays within int32_t on every axis, so the one-past-
// the-end corner of any block is representable. The operations that make or grow a grid
// return VoxelGridError instead of a grid beyond these limits; the ones that only shrink
// cannot fail. estimate_voxel_count saturates instead of wrapping.

#include "base/large_buffers.h"
#include "base/result.h"
#include "mesh/bounding_box.h"
#include "mesh/mesh.h"
#include "mesh/value_range.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace morvex::mesh {

// Largest number of voxels a grid holds: linear indices stay within the signed 32-bit range.
inline constexpr uint32_t max_voxel_count = std::numeric_limits<int32_t>::max();

// Why a grid cannot be made.
enum class VoxelGridError : uint8_t {
  // A start, end or one-past-the-end voxel coordinate outside the signed 32-bit range, or a
  // box coordinate that is not a number.
  CoordinatesOutOfRange,
  // More than max_voxel_count voxels.
  TooManyVoxels,
};

// Display text of the error.
std::string_view to_string(VoxelGridError error);

// x + dx * (y + dy * z) for relative coordinates inside `dimensions`, without wrapping.
constexpr uint64_t linear_voxel_index(uint32_t x, uint32_t y, uint32_t z, glm::uvec3 dimensions) {
  return x + uint64_t(dimensions.x) * (y + uint64_t(dimensions.y) * z);
}

// A block of voxels: its first voxel's absolute coordinates and its size per axis.
struct VoxelBlock {
  glm::ivec3 start;
  glm::uvec3 dimensions;

  friend bool operator==(const VoxelBlock&, const VoxelBlock&) = default;
};

class ScalarField {
 public:
  // --- Construction ---

  // A grid covering `box`: start = floor(min / v), end = ceil(max / v), dimensions =
  // end - start + 1, every voxel without value. Stops with "One or more voxel dimensions are
  // 0.0" unless every component of `voxel_dimensions` is > 0, and with "Expected N to fit in
  // u32" when end < start on an axis.
  [[nodiscard]] static Result<ScalarField, VoxelGridError> new_field(const BoundingBoxF& box,
                                                                     glm::vec3 voxel_dimensions);

  // A grid over the voxel block (start, dimensions), every voxel without value. Stops with
  // "Voxel dimensions can't be below or equal to zero" unless every voxel dimension is > 0.
  [[nodiscard]] static Result<ScalarField, VoxelGridError> new_block(glm::ivec3 start,
                                                                     glm::uvec3 dimensions,
                                                                     glm::vec3 voxel_dimensions);

  // Voxelizes the surface of `mesh`: a grid over its bounding box grown by `growth` voxels on
  // every side, then every face sampled at (D + 1)^2 barycentric points (D = ceil(longest
  // edge / smallest voxel dimension)), each sample's voxel getting `value`. A face with a
  // NaN coordinate samples nothing. Stops with "One or more voxel dimensions are 0.0." unless
  // every voxel dimension is > 0.
  [[nodiscard]] static Result<ScalarField, VoxelGridError> from_mesh(const Mesh& mesh,
                                                                     glm::vec3 voxel_dimensions,
                                                                     float value, uint32_t growth);

  // The product over the axes of round(max / v) - round(min / v) + 1. Saturates at
  // 4294967295 when the product does not fit (or a box axis is inverted or not a number), so
  // any voxel limit refuses it. Stops with "Voxel dimensions can't be below or equal to zero".
  static uint32_t estimate_voxel_count(const BoundingBoxF& box, glm::vec3 voxel_dimensions);

  // --- In-place operations ---

  // Replaces every voxel with its signed 6-neighbour step distance to the nearest volume
  // voxel of `range`: -0.0 on the volume, positive where the voxel reaches the grid's outer
  // layer without crossing volume, negative inside closed shells. A field without volume is
  // left unchanged.
  void compute_distance_field(const ValueRange& range);

  // Keeps the voxels (of the overlap of both volume blocks) whose counterpart in `other` is
  // volume for `other_range`, then shrinks to the volume block for `range`; the empty field
  // when nothing is left.
  void boolean_intersection(const ValueRange& range, const ScalarField& other,
                            const ValueRange& other_range);

  // Grows the grid to the union of both volume blocks and gives every voxel that is not
  // volume for `range`, and whose counterpart in `other` is volume for `other_range` with value
  // c, the value remap_value(c, other_range, range) (or the range's bounded start, else its
  // bounded end, else 0 when that is none). Unchanged when `other` has no volume. Fails, and
  // leaves the field unchanged, when the union grid is beyond the limits.
  [[nodiscard]] Result<Ok, VoxelGridError> boolean_union(const ValueRange& range,
                                                         const ScalarField& other,
                                                         const ValueRange& other_range);

  // Clears the volume voxels whose counterpart in `other` is volume for `other_range`, then
  // shrinks to the volume block for `range`; the empty field when nothing is left.
  void boolean_difference(const ValueRange& range, const ScalarField& other,
                          const ValueRange& other_range);

  // Where this voxel holds s and its counterpart in `other` holds o: s + factor * (o - s),
  // computed in doubles; every other voxel loses its value.
  void interpolate(const ScalarField& other, float factor);

  // Gives every voxel the noise value at (X * scale, Y * scale, Z * scale, time) for its
  // absolute coordinates, formed in doubles.
  void fill_with_noise(float scale, float time);

  // Re-grids to the block (start, dimensions): voxels inside the old grid keep their values,
  // new ones have none. All-zero dimensions make the empty field. Fails, and leaves the field
  // unchanged, when the block is beyond the limits.
  [[nodiscard]] Result<Ok, VoxelGridError> resize_to_voxel_space(glm::ivec3 start,
                                                                 glm::uvec3 dimensions);

  // Re-grids to the voxels whose centres span `box`: start = round(min / v), dimensions =
  // round((max - min) / v) + 1. Stops with "Expected N to fit in u32" for an inverted box.
  [[nodiscard]] Result<Ok, VoxelGridError> resize_to_bounding_box(const BoundingBoxF& box);

  // Makes the empty field: no voxels, start and dimensions (0, 0, 0); voxel dimensions stay.
  void clear();

  // --- Queries ---

  // True when some voxel is volume for `range`.
  bool contains_voxels_within_range(const ValueRange& range) const;
  // The smallest block holding every volume voxel; none without volume.
  std::optional<VoxelBlock> compute_volume_block(const ValueRange& range) const;
  // That block as a voxel-space box, `max` one past the last volume voxel.
  std::optional<BoundingBoxI> volume_bounding_box(const ValueRange& range) const;
  // Model-space box from the centre of the first voxel to the centre of the last.
  BoundingBoxF bounding_box() const;

  // Model-space centre of the voxel at `index` of a grid (start, dimensions); every dimension
  // must be > 0.
  static glm::vec3 voxel_index_to_cartesian_position(uint64_t index, glm::ivec3 start,
                                                     glm::uvec3 dimensions,
                                                     glm::vec3 voxel_dimensions);
  // Linear index of an absolute voxel; none outside the grid (start, dimensions) or beyond
  // max_voxel_count.
  static std::optional<uint32_t> absolute_voxel_to_index(glm::ivec3 absolute, glm::ivec3 start,
                                                         glm::uvec3 dimensions);

  // --- Meshing ---

  // Marching cubes over the voxel centres, vertices at edge midpoints, welded at a quarter of
  // the smallest voxel dimension. None for a zero dimension, no volume, or a failed weld.
  std::optional<Mesh> to_marching_cubes_mesh(const ValueRange& range) const;
  // One square per exposed face of every volume voxel, welded at a quarter of the smallest
  // voxel dimension. None for a zero dimension or a failed weld. The field must hold volume
  // (stops with "Empty (faceless) meshes are not supported." otherwise).
  std::optional<Mesh> to_blocky_mesh(const ValueRange& range) const;

  // --- Voxel access ---

  uint32_t voxel_count() const { return static_cast<uint32_t>(presence_.size()); }
  std::optional<float> voxel(uint32_t index) const {
    if (!presence_[index])
      return std::nullopt;
    return values_[index];
  }
  void set_voxel(uint32_t index, std::optional<float> value) {
    presence_[index] = value.has_value();
    values_[index] = value.value_or(0.0f);
  }
  // True when the voxel holds a value that `range` contains.
  bool is_volume(uint32_t index, const ValueRange& range) const {
    return presence_[index] && range.contains(values_[index]);
  }
  // One byte per voxel: 1 where is_volume, else 0.
  std::vector<uint8_t> volume_mask(const ValueRange& range) const;

  std::span<const float> values() const { return values_; }
  std::span<const uint8_t> presence() const { return presence_; }
  glm::ivec3 block_start() const { return block_start_; }
  glm::uvec3 block_dimensions() const { return block_dimensions_; }
  glm::vec3 voxel_dimensions() const { return voxel_dimensions_; }

  // Equal grids and equal values where values are present (IEEE equality).
  friend bool operator==(const ScalarField& a, const ScalarField& b);

 private:
  // A grid of `count` voxels without value.
  ScalarField(glm::ivec3 start, glm::uvec3 dimensions, glm::vec3 voxel_dimensions,
              std::size_t count);

  // Re-grid to a block known to be within the limits (a sub-block of the grid).
  void shrink_to(const VoxelBlock& block);
  // Shrinks to the volume block for `range`, or clears.
  void shrink_to_volume(const ValueRange& range);
  // Shrinks to `block` (a sub-block of the grid), or clears for none.
  void shrink_to_block(const std::optional<VoxelBlock>& block);

  // Growing leaves new entries uninitialised: the passes that fill a new grid write each entry
  // once, on many cores, instead of after a serial zero fill.
  DefaultInitVector<float> values_;
  DefaultInitVector<uint8_t> presence_;
  glm::ivec3 block_start_{0};
  glm::uvec3 block_dimensions_{0};
  glm::vec3 voxel_dimensions_{1.0f};
};

// The joined per-voxel pieces of a meshing welded at a quarter of the smallest voxel
// dimension; none when there are no pieces or every face degenerates.
std::optional<Mesh> weld_voxel_pieces(std::optional<Mesh> pieces, glm::vec3 voxel_dimensions);

}  // namespace morvex::mesh
