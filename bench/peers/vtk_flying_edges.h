#pragma once
// vtkFlyingEdges3D behind a plain interface: VTK 9.1's headers compile as C++17 only, so this
// peer lives in its own library built at that standard.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvex::bench {

// A volume given as one byte per voxel (1 = volume, X fastest) of a grid of dx * dy * dz
// voxels of size 1, held as a VTK image of 1 / 0 floats with a border of zeros.
class VtkFlyingEdges {
 public:
  VtkFlyingEdges(const uint8_t* volume, uint32_t dx, uint32_t dy, uint32_t dz);
  ~VtkFlyingEdges();
  VtkFlyingEdges(const VtkFlyingEdges&) = delete;
  VtkFlyingEdges& operator=(const VtkFlyingEdges&) = delete;

  // Chooses VTK's sequential back end (threads == 1) or its oneTBB one with every thread.
  static void use_threads(uint32_t threads);

  // Contours the image at 0.5 without scalars, with or without normals; returns the triangle
  // count.
  std::size_t contour(bool compute_normals) const;

 private:
  struct Image;
  std::unique_ptr<Image> image_;
};

}  // namespace morvex::bench
