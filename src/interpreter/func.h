#pragma once
// The operation interface. Every operation of the pipeline is a Func; the interpreter knows
// operations only through it, and the user interface reads the same static descriptions.

#include "base/log_message.h"
#include "base/result.h"
#include "interpreter/ast.h"
#include "interpreter/value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace morvex::interpreter {

using morvex::LogMessage;
using morvex::LogMessageLevel;
using morvex::LogSink;

// Static description of an operation.
struct FuncInfo {
  std::string_view name;               // shown in the user interface, e.g. "Create Box"
  std::string_view description;        // help text shown as a tooltip
  std::string_view return_value_name;  // label of the declared variable, e.g. "Box"
};

// --- Parameter refinements: the parameter's type with its default and limits ---
// Limits bind the user interface's widgets only; the interpreter checks just the type. A
// numeric default that holds nothing means 0 when a new statement is built.

struct RefinementBoolean {
  bool default_value = false;
};

struct RefinementInt {
  std::optional<int32_t> default_value;
  std::optional<int32_t> min;
  std::optional<int32_t> max;
};

struct RefinementUint {
  std::optional<uint32_t> default_value;
  std::optional<uint32_t> min;
  std::optional<uint32_t> max;
};

struct RefinementFloat {
  std::optional<float> default_value;
  std::optional<float> min;
  std::optional<float> max;
};

// `min` and `max` apply to both components.
struct RefinementFloat2 {
  std::optional<float> min;
  std::optional<float> max;
  std::optional<float> default_x;
  std::optional<float> default_y;
};

// `min` and `max` apply to all three components.
struct RefinementFloat3 {
  std::optional<float> min;
  std::optional<float> max;
  std::optional<float> default_x;
  std::optional<float> default_y;
  std::optional<float> default_z;
};

struct RefinementString {
  std::string_view default_value;
  std::span<const std::string_view> file_filter_patterns;   // e.g. "*.obj", "*.OBJ"
  std::optional<std::string_view> file_filter_description;  // e.g. "Wavefront (.obj)"
  bool file_path = false;  // chosen with an open-file dialog using the patterns
};

struct RefinementMesh {};

struct RefinementMeshArray {};

// Variant number + 1 is the number of the Ty the parameter requires.
using ParamRefinement = std::variant<RefinementBoolean, RefinementInt, RefinementUint,
                                     RefinementFloat, RefinementFloat2, RefinementFloat3,
                                     RefinementString, RefinementMesh, RefinementMeshArray>;

// The Ty a parameter with this refinement requires.
inline Ty required_ty(const ParamRefinement& refinement) {
  return static_cast<Ty>(refinement.index() + 1);
}

// Static description of one parameter.
struct ParamInfo {
  std::string_view name;         // label, e.g. "Scale"
  std::string_view description;  // help text
  ParamRefinement refinement;
  bool optional = false;  // when true a Nil argument is accepted in place of the type
};

// The error an operation returns; its only use is its display text.
class FuncError {
 public:
  explicit FuncError(std::string message) : message_(std::move(message)) {}

  // Any error type with a to_string(const E&) display text.
  template <typename E>
  static FuncError from(const E& error) {
    return FuncError(to_string(error));
  }

  const std::string& message() const { return message_; }

  friend bool operator==(const FuncError&, const FuncError&) = default;

 private:
  std::string message_;
};

inline const std::string& to_string(const FuncError& error) {
  return error.message();
}

// One operation. Objects are created once per function table and owned by it; `call` runs on
// the interpreter server thread, one call at a time.
class Func {
 public:
  // Static description; lives as long as the program.
  virtual const FuncInfo& info() const = 0;
  // True when the same arguments always give the same result, so the result may be cached.
  virtual bool pure() const = 0;
  // One entry per argument, in argument order; the same table at every call.
  virtual std::span<const ParamInfo> param_info() const = 0;
  // The variant every successful `call` returns.
  virtual Ty return_ty() const = 0;
  // `args` has one value per parameter, of the parameter's type (or Nil for an optional one),
  // so the typed accessors may be used unchecked. Log lines go through `log` during the call
  // only. A failing operation writes "Error: " and the text at level Error, then returns it.
  virtual Result<Value, FuncError> call(std::span<const Value> args, LogSink& log) = 0;

  virtual ~Func() = default;
};

// The function table: one owned operation per FuncIdent, ordered by FuncIdent.
using FuncTable = std::map<FuncIdent, std::unique_ptr<Func>>;

}  // namespace morvex::interpreter
