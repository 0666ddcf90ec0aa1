#pragma once
// Signed step distances over a voxel grid: for every voxel the number of 6-neighbour steps to
// the nearest volume voxel, negative for voxels enclosed by volume.

#include <glm/vec3.hpp>

#include <cstdint>
#include <span>

namespace morvex::mesh {

// `volume` and `distances` hold one entry per voxel of a grid of `dimensions`, X fastest;
// `volume` is 1 for volume voxels and 0 elsewhere, and holds at least one volume voxel.
// Writes into `distances`: -0.0 on the volume; elsewhere the step count k to the nearest
// volume voxel as a float (counts beyond 2^24 stay at 2^24, as repeatedly adding 1.0 would),
// positive where the voxel reaches the grid's outer layer through non-volume voxels and
// negative where volume encloses it.
void compute_step_distances(std::span<const uint8_t> volume, glm::uvec3 dimensions,
                            std::span<float> distances);

}  // namespace morvex::mesh
