/*
 * Copies a byte volume into a zero-bordered float image once, then contours that image on request.
 * contour() only reads the image, so repeated calls cost the filter alone and not the conversion.
 * use_threads() sets VTK's process-wide back end and so has to come before the contour() calls it
 * should affect.
 */
#include "peers/vtk_flying_edges.h"

#include <vtkFloatArray.h>
#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

namespace morvex::bench {

struct VtkFlyingEdges::Image {
  vtkSmartPointer<vtkImageData> data;
};

VtkFlyingEdges::VtkFlyingEdges(const uint8_t* volume, uint32_t dx, uint32_t dy, uint32_t dz)
    : image_(std::make_unique<Image>()) {
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(int(dx + 2), int(dy + 2), int(dz + 2));
  image->SetOrigin(-1.0, -1.0, -1.0);
  image->SetSpacing(1.0, 1.0, 1.0);
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetNumberOfTuples(vtkIdType(dx + 2) * (dy + 2) * (dz + 2));
  float* out = scalars->GetPointer(0);
  std::size_t o = 0, i = 0;
  for (uint32_t z = 0; z < dz + 2; ++z) {
    for (uint32_t y = 0; y < dy + 2; ++y) {
      for (uint32_t x = 0; x < dx + 2; ++x, ++o) {
        const bool inside = x >= 1 && x <= dx && y >= 1 && y <= dy && z >= 1 && z <= dz;
        // The zero border closes surfaces that touch the grid's edge. The && advances i only
        // inside it: with dx = 2, an interior row takes bytes at x = 1 and 2 of 0..3.
        out[o] = inside && volume[i++] ? 1.0f : 0.0f;
      }
    }
  }
  image->GetPointData()->SetScalars(scalars);
  image_->data = image;
}

VtkFlyingEdges::~VtkFlyingEdges() = default;

void VtkFlyingEdges::use_threads(uint32_t threads) {
  if (threads == 1) {
    vtkSMPTools::SetBackend("Sequential");
  } else {
    vtkSMPTools::SetBackend("TBB");
    vtkSMPTools::Initialize(0);
  }
}

std::size_t VtkFlyingEdges::contour(bool compute_normals) const {
  // A new filter has no earlier output to reuse, so Update() does the full work on every call.
  auto contour = vtkSmartPointer<vtkFlyingEdges3D>::New();
  contour->SetInputData(image_->data);
  contour->SetValue(0, 0.5);
  contour->ComputeScalarsOff();
  contour->SetComputeNormals(compute_normals);
  contour->Update();
  return std::size_t(contour->GetOutput()->GetNumberOfPolys());
}

}  // namespace morvex::bench
