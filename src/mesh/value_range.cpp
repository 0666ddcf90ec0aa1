#include "mesh/value_range.h"

#include <cmath>

namespace morvex::mesh {

std::optional<double> remap_value(double x, const ValueRange& source, const ValueRange& target) {
  if (source == target)
    return x;
  if (!source.start.is_bounded() || !source.end.is_bounded() || !target.start.is_bounded() ||
      !target.end.is_bounded()) {
    return std::nullopt;
  }
  const double s0 = source.start.value;
  const double s1 = source.end.value;
  const double t0 = target.start.value;
  const double t1 = target.end.value;
  // A source of (nearly) no length maps everything onto the middle of the target.
  if (std::fabs(s1 - s0) <= 2.220446049250313e-16)
    return (t0 + t1) * 0.5;
  return t0 + (x - s0) / (s1 - s0) * (t1 - t0);
}

}  // namespace morvex::mesh
