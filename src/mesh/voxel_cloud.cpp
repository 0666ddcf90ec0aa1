#include "mesh/voxel_cloud.h"

#include "base/invariant.h"
#include "base/parallel.h"
#include "mesh/distance_field.h"
#include "mesh/opensimplex_noise.h"
#include "mesh/voxel_cloud_internal.h"
#include "mesh/weld.h"

#include <glm/ext/vector_uint3_sized.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

namespace morvex::mesh {

std::string_view to_string(VoxelGridError error) {
  switch (error) {
    case VoxelGridError::CoordinatesOutOfRange:
      return "The voxel grid reaches beyond the voxel coordinate range";
    case VoxelGridError::TooManyVoxels:
      return "The voxel grid would hold more than 2147483647 voxels";
  }
  return "";
}

using namespace voxel_cloud_internal;

namespace {

// Voxels per chunk of the parallel passes.
constexpr std::size_t voxel_grain = std::size_t(1) << 14;

// An integral value as a voxel coordinate; none outside the int32_t range or for NaN.
std::optional<int32_t> to_coordinate(double integral) {
  if (!(integral >= double(coordinate_min) && integral <= double(coordinate_max))) {
    return std::nullopt;
  }
  return static_cast<int32_t>(integral);
}

// max - min + 1 per axis as a voxel count; stops for max < min.
glm::u64vec3 span_dimensions(glm::ivec3 min, glm::ivec3 max) {
  glm::u64vec3 dimensions;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t difference = int64_t(max[axis]) - min[axis];
    if (difference < 0)
      stop("Expected {} to fit in u32", difference);
    dimensions[axis] = uint64_t(difference) + 1;
  }
  return dimensions;
}

}  // namespace

// --- Construction ---

ScalarField::ScalarField(glm::ivec3 start, glm::uvec3 dimensions, glm::vec3 voxel_dimensions,
                         std::size_t count)
    : values_(uninitialized_vector<float>(count)),
      presence_(uninitialized_vector<uint8_t>(count)),
      block_start_(start),
      block_dimensions_(dimensions),
      voxel_dimensions_(voxel_dimensions) {
  parallel::for_chunks(count, voxel_grain, [&](std::size_t begin, std::size_t end) {
    std::memset(values_.data() + begin, 0, (end - begin) * sizeof(float));
    std::memset(presence_.data() + begin, 0, end - begin);
  });
}

Result<ScalarField, VoxelGridError> ScalarField::new_field(const BoundingBoxF& box,
                                                           glm::vec3 voxel_dimensions) {
  check_voxel_dimensions(voxel_dimensions, "One or more voxel dimensions are 0.0");
  glm::ivec3 start;
  glm::ivec3 end;
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<int32_t> s =
        to_coordinate(std::floor(box.min[axis] / voxel_dimensions[axis]));
    const std::optional<int32_t> e =
        to_coordinate(std::ceil(box.max[axis] / voxel_dimensions[axis]));
    if (!s || !e)
      return Err{VoxelGridError::CoordinatesOutOfRange};
    start[axis] = *s;
    end[axis] = *e;
  }
  const glm::u64vec3 dimensions = span_dimensions(start, end);
  if (const auto error = check_block(start, dimensions))
    return Err{*error};
  const std::size_t count = dimensions.x * dimensions.y * dimensions.z;
  return ScalarField(start, glm::uvec3(dimensions), voxel_dimensions, count);
}

Result<ScalarField, VoxelGridError> ScalarField::new_block(glm::ivec3 start, glm::uvec3 dimensions,
                                                           glm::vec3 voxel_dimensions) {
  check_voxel_dimensions(voxel_dimensions, voxel_dimensions_message);
  if (const auto error = check_block(start, glm::u64vec3(dimensions)))
    return Err{*error};
  const std::size_t count = std::size_t(dimensions.x) * dimensions.y * dimensions.z;
  return ScalarField(start, dimensions, voxel_dimensions, count);
}

Result<ScalarField, VoxelGridError> ScalarField::from_mesh(const Mesh& mesh,
                                                           glm::vec3 voxel_dimensions, float value,
                                                           uint32_t growth) {
  check_voxel_dimensions(voxel_dimensions, "One or more voxel dimensions are 0.0.");
  const BoundingBoxF box =
      mesh::bounding_box(mesh).inflated(static_cast<float>(growth) * voxel_dimensions);
  Result<ScalarField, VoxelGridError> made = new_field(box, voxel_dimensions);
  if (!made)
    return made;
  ScalarField& field = *made;

  const glm::vec3 v = voxel_dimensions;
  const glm::ivec3 start = field.block_start_;
  const glm::uvec3 dims = field.block_dimensions_;
  const float smallest = std::min({v.x, v.y, v.z});
  const std::span<const glm::vec3> positions = mesh.vertices();
  const std::span<const TriangleFace> faces = mesh.faces();

  // A face's step count D; 0 for a face that samples nothing (a NaN corner gives NaN samples,
  // which belong to no voxel; with D = 0 all corners coincide and the weights would be 0 / 0).
  const auto step_count = [&](glm::vec3 p0, glm::vec3 p1, glm::vec3 p2) -> uint64_t {
    const glm::vec3 e01 = p1 - p0, e12 = p2 - p1, e20 = p0 - p2;
    const float l01 = glm::dot(e01, e01), l12 = glm::dot(e12, e12), l20 = glm::dot(e20, e20);
    if (std::isnan(l01 + l12 + l20))
      return 0;
    const float longest = std::max({l01, l12, l20});
    const float steps = std::ceil(std::sqrt(longest) / smallest);
    return steps >= 1.0f ? static_cast<uint64_t>(steps) : 0;
  };
  // The layer of the voxel a sample belongs to.
  const auto layer_of = [&](float pz) -> int64_t {
    const std::optional<int32_t> z = round_to_coordinate(pz / v.z);
    if (!z)
      stop("Coordinates out of bounds");
    return std::clamp<int64_t>(int64_t(*z) - start.z, 0, int64_t(dims.z) - 1);
  };

  // --- Faces per slab of layers ---
  // Every slab samples the faces whose corners reach its layers and marks the voxels in its
  // own layers: the same voxels as one pass over the faces. A sample is a float combination
  // of the corners and may round one layer beyond them, out of its face's slabs; such rare
  // samples are kept per slab and marked afterwards.
  const uint32_t slab_layers = std::max(4u, (dims.z + 31) / 32);
  const std::size_t slab_count = parallel::chunk_count(dims.z, slab_layers);
  std::vector<std::array<uint32_t, 2>> face_slabs(faces.size());
  std::vector<uint64_t> face_steps(faces.size());
  parallel::for_chunks(faces.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t f = begin; f < end; ++f) {
      const glm::vec3 p0 = positions[faces[f].vertices[0]];
      const glm::vec3 p1 = positions[faces[f].vertices[1]];
      const glm::vec3 p2 = positions[faces[f].vertices[2]];
      face_steps[f] = step_count(p0, p1, p2);
      if (face_steps[f] == 0) {
        face_slabs[f] = {1, 0};
        continue;
      }
      const auto corner_layer = [&](float pz) -> std::optional<int64_t> {
        const std::optional<int32_t> z = round_to_coordinate(pz / v.z);
        if (!z)
          return std::nullopt;
        return int64_t(*z) - start.z;
      };
      const std::optional<int64_t> lo = corner_layer(std::min({p0.z, p1.z, p2.z}));
      const std::optional<int64_t> hi = corner_layer(std::max({p0.z, p1.z, p2.z}));
      const int64_t last = int64_t(dims.z) - 1;
      const int64_t z_lo = lo ? std::clamp<int64_t>(*lo, 0, last) : 0;
      const int64_t z_hi = hi ? std::clamp<int64_t>(*hi, 0, last) : last;
      face_slabs[f] = {uint32_t(z_lo / slab_layers), uint32_t(z_hi / slab_layers)};
    }
  });
  std::vector<uint32_t> slab_offsets(slab_count + 1, 0);
  for (const auto& [first, last] : face_slabs) {
    for (uint32_t slab = first; slab <= last; ++slab)
      ++slab_offsets[slab + 1];
  }
  for (std::size_t slab = 0; slab < slab_count; ++slab)
    slab_offsets[slab + 1] += slab_offsets[slab];
  std::vector<uint32_t> slab_faces(slab_offsets[slab_count]);
  {
    std::vector<uint32_t> cursor(slab_offsets.begin(), slab_offsets.end() - 1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      for (uint32_t slab = face_slabs[f][0]; slab <= face_slabs[f][1]; ++slab)
        slab_faces[cursor[slab]++] = uint32_t(f);
    }
  }

  // --- Samples ---
  std::vector<std::vector<std::size_t>> strays(slab_count);
  parallel::for_each_index(slab_count, 1, [&](std::size_t slab) {
    const int64_t z_begin = int64_t(slab) * slab_layers;
    const int64_t z_end = std::min<int64_t>(z_begin + slab_layers, dims.z);
    for (uint32_t k = slab_offsets[slab]; k < slab_offsets[slab + 1]; ++k) {
      const uint32_t face_index = slab_faces[k];
      const glm::vec3 p0 = positions[faces[face_index].vertices[0]];
      const glm::vec3 p1 = positions[faces[face_index].vertices[1]];
      const glm::vec3 p2 = positions[faces[face_index].vertices[2]];
      // The layers of the face's slabs; a sample beyond them is a stray of its first slab.
      const int64_t face_begin = int64_t(face_slabs[face_index][0]) * slab_layers;
      const int64_t face_end =
          std::min<int64_t>((int64_t(face_slabs[face_index][1]) + 1) * slab_layers, dims.z);
      const bool keeps_strays = face_slabs[face_index][0] == slab;
      const uint64_t d = face_steps[face_index];
      const float df = static_cast<float>(d);
      for (uint64_t f = 0; f <= d; ++f) {
        const float w0 = static_cast<float>(f) / df;
        for (uint64_t i = 0; i <= d; ++i) {
          const float w2 = static_cast<float>(i) / df;
          const float w1 = 1.0f - w0 - w2;
          // w1 only falls as i grows, so the rest of the row is skipped too.
          if (!(w1 >= 0.0f))
            break;
          // barycentric_to_cartesian, written out so that it inlines.
          const glm::vec3 p = p0 * w0 + p1 * w1 + p2 * w2;
          const std::optional<int32_t> x = round_to_coordinate(p.x / v.x);
          const std::optional<int32_t> y = round_to_coordinate(p.y / v.y);
          if (!x || !y)
            stop("Coordinates out of bounds");
          const int64_t rz = layer_of(p.z);
          const bool own = rz >= z_begin && rz < z_end;
          const bool stray = rz < face_begin || rz >= face_end;
          if (!own && !(stray && keeps_strays))
            continue;
          // The grid covers the mesh box, but far from the origin the interpolated sample can
          // round one voxel past the box: such a sample belongs to the border voxel.
          const int64_t rx = std::clamp<int64_t>(int64_t(*x) - start.x, 0, int64_t(dims.x) - 1);
          const int64_t ry = std::clamp<int64_t>(int64_t(*y) - start.y, 0, int64_t(dims.y) - 1);
          const auto index = static_cast<std::size_t>(
              linear_voxel_index(uint32_t(rx), uint32_t(ry), uint32_t(rz), dims));
          if (own) {
            field.values_[index] = value;
            field.presence_[index] = 1;
          } else {
            strays[slab].push_back(index);
          }
        }
      }
    }
  });
  for (const std::vector<std::size_t>& slab_strays : strays) {
    for (std::size_t index : slab_strays) {
      field.values_[index] = value;
      field.presence_[index] = 1;
    }
  }
  return made;
}

uint32_t ScalarField::estimate_voxel_count(const BoundingBoxF& box, glm::vec3 voxel_dimensions) {
  check_voxel_dimensions(voxel_dimensions, voxel_dimensions_message);
  constexpr double saturated = std::numeric_limits<uint32_t>::max();
  double product = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double hi = std::round(box.max[axis] / voxel_dimensions[axis]);
    const double lo = std::round(box.min[axis] / voxel_dimensions[axis]);
    const double count = hi - lo + 1.0;
    // An inverted or NaN axis counts as too large, so a limit refuses it.
    if (!(count >= 1.0))
      return std::numeric_limits<uint32_t>::max();
    product *= count;
  }
  // Exact while it matters: counts below 2^32 multiply exactly in double.
  if (!(product <= saturated))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(product);
}

// --- Distance field ---

void ScalarField::compute_distance_field(const ValueRange& range) {
  const std::vector<uint8_t> volume = volume_mask(range);
  if (volume.empty() || std::memchr(volume.data(), 1, volume.size()) == nullptr)
    return;
  compute_step_distances(volume, block_dimensions_, values_);
  parallel::for_chunks(presence_.size(), voxel_grain, [&](std::size_t begin, std::size_t end) {
    std::memset(presence_.data() + begin, 1, end - begin);
  });
}

void ScalarField::fill_with_noise(float scale, float time) {
  const double s = scale;
  const double t = time;
  const glm::uvec3 d = block_dimensions_;
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, 4096 / std::max(d.x, 1u));
  parallel::for_chunks(
      std::size_t(d.y) * d.z, rows_per_chunk, [&](std::size_t begin, std::size_t end) {
        std::vector<double> noise(d.x);
        for (std::size_t row = begin; row < end; ++row) {
          const double py = double(int64_t(block_start_.y) + int64_t(row % d.y)) * s;
          const double pz = double(int64_t(block_start_.z) + int64_t(row / d.y)) * s;
          opensimplex_noise4_row(block_start_.x, s, py, pz, t, noise);
          float* values = values_.data() + row * d.x;
          for (uint32_t x = 0; x < d.x; ++x)
            values[x] = static_cast<float>(noise[x]);
          std::memset(presence_.data() + row * d.x, 1, d.x);
        }
      });
}

// --- Re-gridding ---

Result<Ok, VoxelGridError> ScalarField::resize_to_voxel_space(glm::ivec3 start,
                                                              glm::uvec3 dimensions) {
  if (start == block_start_ && dimensions == block_dimensions_)
    return Ok{};
  if (dimensions == glm::uvec3(0)) {
    clear();
    return Ok{};
  }
  if (const auto error = check_block(start, glm::u64vec3(dimensions)))
    return Err{*error};
  const std::size_t count = std::size_t(dimensions.x) * dimensions.y * dimensions.z;
  const glm::ivec3 old_start = block_start_;
  const glm::uvec3 old_dims = block_dimensions_;
  // The new grid's rows (y, z) and the old rows they take voxels from.
  const int64_t x_shift = int64_t(start.x) - old_start.x;  // new x 0 is old x x_shift
  const int64_t x_begin = std::max<int64_t>(0, -x_shift);
  const int64_t x_end = std::min<int64_t>(dimensions.x, int64_t(old_dims.x) - x_shift);
  const auto old_row = [&](uint32_t y, uint32_t z) -> std::optional<std::size_t> {
    const int64_t old_z = int64_t(start.z) + z - old_start.z;
    const int64_t old_y = int64_t(start.y) + y - old_start.y;
    if (x_begin >= x_end || old_z < 0 || old_z >= old_dims.z || old_y < 0 || old_y >= old_dims.y)
      return std::nullopt;
    return static_cast<std::size_t>(
        linear_voxel_index(0, uint32_t(old_y), uint32_t(old_z), old_dims));
  };
  const std::size_t row_count = std::size_t(dimensions.y) * dimensions.z;

  if (count == 0) {
    values_.clear();
    presence_.clear();
  } else {
    // New arrays, each row written once, on every core: the part inside the old grid copied,
    // the rest without value.
    DefaultInitVector<float> values = uninitialized_vector<float>(count);
    DefaultInitVector<uint8_t> presence = uninitialized_vector<uint8_t>(count);
    const std::size_t rows_per_chunk = std::max<std::size_t>(1, voxel_grain / dimensions.x);
    parallel::for_chunks(
        row_count, rows_per_chunk, [&](std::size_t row_begin, std::size_t row_end) {
          for (std::size_t row = row_begin; row < row_end; ++row) {
            float* to_values = values.data() + row * dimensions.x;
            uint8_t* to_presence = presence.data() + row * dimensions.x;
            const std::optional<std::size_t> from =
                old_row(uint32_t(row % dimensions.y), uint32_t(row / dimensions.y));
            const std::size_t copy_begin = from ? std::size_t(x_begin) : dimensions.x;
            const std::size_t copy_end = from ? std::size_t(x_end) : dimensions.x;
            std::memset(to_values, 0, copy_begin * sizeof(float));
            std::memset(to_presence, 0, copy_begin);
            if (from) {
              const std::size_t old_x = *from + std::size_t(int64_t(copy_begin) + x_shift);
              std::memcpy(to_values + copy_begin, values_.data() + old_x,
                          (copy_end - copy_begin) * sizeof(float));
              std::memcpy(to_presence + copy_begin, presence_.data() + old_x,
                          copy_end - copy_begin);
            }
            std::memset(to_values + copy_end, 0, (dimensions.x - copy_end) * sizeof(float));
            std::memset(to_presence + copy_end, 0, dimensions.x - copy_end);
          }
        });
    values_ = std::move(values);
    presence_ = std::move(presence);
  }
  block_start_ = start;
  block_dimensions_ = dimensions;
  return Ok{};
}

Result<Ok, VoxelGridError> ScalarField::resize_to_bounding_box(const BoundingBoxF& box) {
  const glm::vec3 v = voxel_dimensions_;
  check_voxel_dimensions(v, voxel_dimensions_message);
  glm::ivec3 start;
  glm::u64vec3 dimensions;
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<int32_t> s = round_to_coordinate(box.min[axis] / v[axis]);
    const float extent = (box.max[axis] - box.min[axis]) / v[axis];
    const double count = std::round(double(extent)) + 1.0;
    if (!s || std::isnan(count))
      return Err{VoxelGridError::CoordinatesOutOfRange};
    if (count < 0.0)
      stop("Expected {} to fit in u32", static_cast<int64_t>(std::max(count, -9e18)));
    // More voxels along an axis than int32_t has coordinates.
    if (count > double(std::numeric_limits<uint32_t>::max())) {
      return Err{VoxelGridError::CoordinatesOutOfRange};
    }
    start[axis] = *s;
    dimensions[axis] = static_cast<uint64_t>(count);
  }
  return resize_to_voxel_space(start, glm::uvec3(dimensions));
}

void ScalarField::clear() {
  values_.clear();
  values_.shrink_to_fit();
  presence_.clear();
  presence_.shrink_to_fit();
  block_start_ = glm::ivec3(0);
  block_dimensions_ = glm::uvec3(0);
}

void ScalarField::shrink_to(const VoxelBlock& block) {
  const Result<Ok, VoxelGridError> resized = resize_to_voxel_space(block.start, block.dimensions);
  MV_ENSURE(resized.has_value(), "A sub-block of a voxel grid must fit the grid limits");
}

void ScalarField::shrink_to_volume(const ValueRange& range) {
  shrink_to_block(compute_volume_block(range));
}

void ScalarField::shrink_to_block(const std::optional<VoxelBlock>& block) {
  if (block) {
    shrink_to(*block);
  } else {
    clear();
  }
}

// --- Queries ---

std::vector<uint8_t> ScalarField::volume_mask(const ValueRange& range) const {
  const std::size_t n = presence_.size();
  std::vector<uint8_t> mask = sized_vector<uint8_t>(n);
  const FlatTest test(range);
  parallel::for_chunks(n, voxel_grain, [&](std::size_t begin, std::size_t end) {
    // Byte stores may alias anything: with restrict pointers and a local copy of the test the
    // loop vectorizes.
    const FlatTest local = test;
    const float* __restrict values = values_.data();
    const uint8_t* __restrict presence = presence_.data();
    uint8_t* __restrict out = mask.data();
    for (std::size_t i = begin; i < end; ++i)
      out[i] = local(presence[i], values[i]);
  });
  return mask;
}

bool ScalarField::contains_voxels_within_range(const ValueRange& range) const {
  const FlatTest test(range);
  const std::size_t n = presence_.size();
  // Per chunk whether it holds volume; a chunk stops at its first run with volume.
  std::vector<uint8_t> found(parallel::chunk_count(n, voxel_grain), 0);
  parallel::for_chunks(n, voxel_grain, [&](std::size_t begin, std::size_t end) {
    constexpr std::size_t run = 256;
    for (std::size_t i = begin; i < end; i += run) {
      if (any_volume(values_.data() + i, presence_.data() + i, std::min(run, end - i), test)) {
        found[begin / voxel_grain] = 1;
        return;
      }
    }
  });
  return std::find(found.begin(), found.end(), uint8_t(1)) != found.end();
}

std::optional<VoxelBlock> ScalarField::compute_volume_block(const ValueRange& range) const {
  if (presence_.empty())
    return std::nullopt;
  const FlatTest test(range);
  const uint32_t dx = block_dimensions_.x;
  const std::size_t row_count = std::size_t(block_dimensions_.y) * block_dimensions_.z;
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, voxel_grain / dx);
  std::vector<VolumeBounds> chunks(parallel::chunk_count(row_count, rows_per_chunk));
  parallel::for_chunks(row_count, rows_per_chunk, [&](std::size_t row_begin, std::size_t row_end) {
    for (std::size_t row = row_begin; row < row_end; ++row) {
      chunks[row_begin / rows_per_chunk].add_row(
          values_.data() + row * dx, presence_.data() + row * dx, dx, test,
          uint32_t(row % block_dimensions_.y), uint32_t(row / block_dimensions_.y));
    }
  });
  return VolumeBounds::join(chunks).block(block_start_);
}

std::optional<BoundingBoxI> ScalarField::volume_bounding_box(const ValueRange& range) const {
  const std::optional<VoxelBlock> block = compute_volume_block(range);
  if (!block)
    return std::nullopt;
  // Within int32_t: every grid keeps start + dimensions representable.
  return BoundingBoxI{block->start, block->start + glm::ivec3(block->dimensions)};
}

BoundingBoxF ScalarField::bounding_box() const {
  const glm::vec3 v = voxel_dimensions_;
  glm::vec3 first;
  glm::vec3 last;
  for (int axis = 0; axis < 3; ++axis) {
    first[axis] = float(block_start_[axis]) * v[axis];
    last[axis] = float(int64_t(block_start_[axis]) + block_dimensions_[axis] - 1) * v[axis];
  }
  return BoundingBoxF::new_box(first, last);
}

glm::vec3 ScalarField::voxel_index_to_cartesian_position(uint64_t index, glm::ivec3 start,
                                                         glm::uvec3 dimensions,
                                                         glm::vec3 voxel_dimensions) {
  assert(dimensions.x > 0 && dimensions.y > 0 && dimensions.z > 0);
  const uint64_t dxy = uint64_t(dimensions.x) * dimensions.y;
  const uint64_t x = index % dimensions.x;
  const uint64_t y = (index % dxy) / dimensions.x;
  const uint64_t z = index / dxy;
  return glm::vec3(float(int64_t(x) + start.x) * voxel_dimensions.x,
                   float(int64_t(y) + start.y) * voxel_dimensions.y,
                   float(int64_t(z) + start.z) * voxel_dimensions.z);
}

std::optional<uint32_t> ScalarField::absolute_voxel_to_index(glm::ivec3 absolute, glm::ivec3 start,
                                                             glm::uvec3 dimensions) {
  glm::uvec3 relative;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t r = int64_t(absolute[axis]) - start[axis];
    if (r < 0 || r >= int64_t(dimensions[axis]))
      return std::nullopt;
    relative[axis] = uint32_t(r);
  }
  const uint64_t index = linear_voxel_index(relative.x, relative.y, relative.z, dimensions);
  if (index >= max_voxel_count)
    return std::nullopt;
  return static_cast<uint32_t>(index);
}

bool operator==(const ScalarField& a, const ScalarField& b) {
  if (a.block_start_ != b.block_start_ || a.block_dimensions_ != b.block_dimensions_ ||
      a.voxel_dimensions_ != b.voxel_dimensions_ || a.presence_ != b.presence_) {
    return false;
  }
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    if (a.presence_[i] && !(a.values_[i] == b.values_[i]))
      return false;
  }
  return true;
}

std::optional<Mesh> weld_voxel_pieces(std::optional<Mesh> pieces, glm::vec3 voxel_dimensions) {
  if (!pieces)
    return std::nullopt;
  const glm::vec3 v = voxel_dimensions;
  Result<Mesh, WeldError> welded = weld(*pieces, std::min({v.x, v.y, v.z}) * 0.25f);
  if (!welded)
    return std::nullopt;
  return std::move(*welded);
}

}  // namespace morvex::mesh
