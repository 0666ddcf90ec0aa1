#pragma once
// Calling operations the way the interpreter does, for the operation tests.
//
//   interpreter::FuncTable table = build_func_table();
//   Func& box = func(table, 1);
//   std::vector<Value> args = default_args(box);
//   args[param_index(box, "Scale")] = Value::make_float3({2, 1, 1});
//   FuncCall c = call(box, args);

#include "base/result.h"
#include "interpreter/func.h"
#include "interpreter/value.h"
#include "interpreter_funcs/func_table.h"
#include "mesh/mesh.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace morvex::interpreter_funcs::testing {

using interpreter::Func;
using interpreter::FuncError;
using interpreter::FuncIdent;
using interpreter::ParamInfo;
using interpreter::Value;

// The operation under `ident`; stops the test when it is missing.
inline Func& func(interpreter::FuncTable& table, uint64_t ident) {
  auto it = table.find(FuncIdent{ident});
  if (it == table.end()) {
    ADD_FAILURE() << "no operation " << ident;
    throw std::runtime_error("missing operation");
  }
  return *it->second;
}

// The argument a new statement gets for the parameter: the default (0 where a numeric
// default is missing), Nil for mesh and group parameters.
inline Value default_arg(const ParamInfo& param) {
  using namespace interpreter;
  return std::visit(
      [](const auto& r) -> Value {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RefinementBoolean>) {
          return Value::make_boolean(r.default_value);
        } else if constexpr (std::is_same_v<R, RefinementInt>) {
          return Value::make_int(r.default_value.value_or(0));
        } else if constexpr (std::is_same_v<R, RefinementUint>) {
          return Value::make_uint(r.default_value.value_or(0));
        } else if constexpr (std::is_same_v<R, RefinementFloat>) {
          return Value::make_float(r.default_value.value_or(0.0f));
        } else if constexpr (std::is_same_v<R, RefinementFloat2>) {
          return Value::make_float2({r.default_x.value_or(0.0f), r.default_y.value_or(0.0f)});
        } else if constexpr (std::is_same_v<R, RefinementFloat3>) {
          return Value::make_float3(
              {r.default_x.value_or(0.0f), r.default_y.value_or(0.0f), r.default_z.value_or(0.0f)});
        } else if constexpr (std::is_same_v<R, RefinementString>) {
          return Value::make_string(std::string(r.default_value));
        } else {
          return Value::make_nil();
        }
      },
      param.refinement);
}

inline std::vector<Value> default_args(const Func& f) {
  std::vector<Value> args;
  for (const ParamInfo& param : f.param_info())
    args.push_back(default_arg(param));
  return args;
}

// Position of the parameter called `name` (the first of that name).
inline size_t param_index(const Func& f, std::string_view name) {
  const std::span<const ParamInfo> params = f.param_info();
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].name == name)
      return i;
  }
  ADD_FAILURE() << "no parameter " << name << " in " << f.info().name;
  return 0;
}

// Defaults with the named parameters replaced.
inline std::vector<Value> args_with(const Func& f,
                                    std::vector<std::pair<std::string_view, Value>> changes) {
  std::vector<Value> args = default_args(f);
  for (auto& [name, value] : changes)
    args[param_index(f, name)] = std::move(value);
  return args;
}

struct FuncCall {
  Result<Value, FuncError> result;
  std::vector<LogMessage> lines;  // every line the call wrote

  bool ok() const { return result.has_value(); }
  // The result mesh; fails the test for an error or another type.
  const mesh::Mesh& mesh() const {
    if (!result) {
      ADD_FAILURE() << "call failed: " << result.error().message();
      throw std::runtime_error("call failed");
    }
    return result->get_mesh();
  }
  mesh::SharedMesh shared_mesh() const {
    (void)mesh();
    return result->get_shared_mesh();
  }
};

inline FuncCall call(Func& f, std::span<const Value> args) {
  std::vector<LogMessage> lines;
  LogSink sink = collect_into(lines);
  Result<Value, FuncError> result = f.call(args, sink);
  return FuncCall{.result = std::move(result), .lines = std::move(lines)};
}

// Lines written at Info and Warning unchanged, as {text, level} pairs.
inline LogMessage info(std::string text) {
  return LogMessage{.message = std::move(text), .level = LogMessageLevel::Info};
}
inline LogMessage warning(std::string text) {
  return LogMessage{.message = std::move(text), .level = LogMessageLevel::Warning};
}
inline LogMessage error(std::string text) {
  return LogMessage{.message = std::move(text), .level = LogMessageLevel::Error};
}

}  // namespace morvex::interpreter_funcs::testing
