#pragma once
// "Create UV Sphere": a new UV sphere from centre, rotation, scale and its parallel and meridian
// counts.

#include "interpreter/func.h"

#include <cstdint>
#include <string>

namespace morvex::interpreter_funcs {

// Why "Create UV Sphere" refused its counts; each kind fills in the counts given.
struct CreateUvSphereError {
  enum class Kind : uint8_t {
    // "Create UV Sphere requires at least 2 parallels, but only {} provided"
    TooFewParallels = 0,
    // "Create UV Sphere requires at least 3 meridians, but only {} provided"
    TooFewMeridians = 1,
    // "Create UV Sphere with {} parallels and {} meridians would exceed the limit of 67108864
    // faces": more than mesh::max_uv_sphere_face_count faces
    TooManySegments = 2,
  };

  Kind kind = Kind::TooFewParallels;
  uint32_t parallels_provided = 0;  // TooFewParallels, TooManySegments
  uint32_t meridians_provided = 0;  // TooFewMeridians, TooManySegments

  static CreateUvSphereError too_few_parallels(uint32_t parallels) {
    return {.kind = Kind::TooFewParallels, .parallels_provided = parallels};
  }
  static CreateUvSphereError too_few_meridians(uint32_t meridians) {
    return {.kind = Kind::TooFewMeridians, .meridians_provided = meridians};
  }
  static CreateUvSphereError too_many_segments(uint32_t parallels, uint32_t meridians) {
    return {.kind = Kind::TooManySegments,
            .parallels_provided = parallels,
            .meridians_provided = meridians};
  }

  friend bool operator==(const CreateUvSphereError&, const CreateUvSphereError&) = default;
};

// The display text.
std::string to_string(const CreateUvSphereError& error);
// "TooFewParallels { parallels_provided: 1 }", "TooFewMeridians { meridians_provided: 2 }",
// "TooManySegments { parallels_provided: 8193, meridians_provided: 8192 }".
std::string debug_string(const CreateUvSphereError& error);

class FuncCreateUvSphere final : public interpreter::Func {
 public:
  const interpreter::FuncInfo& info() const override;
  bool pure() const override { return true; }
  std::span<const interpreter::ParamInfo> param_info() const override;
  interpreter::Ty return_ty() const override { return interpreter::Ty::Mesh; }
  Result<interpreter::Value, interpreter::FuncError> call(std::span<const interpreter::Value> args,
                                                          LogSink& log) override;
};

}  // namespace morvex::interpreter_funcs
