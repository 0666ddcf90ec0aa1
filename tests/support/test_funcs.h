#pragma once
// Small operations of the interpreter tests, behind the Func interface.
//
//   id  operation            params                        returns    pure
//   1   make_mesh            Float size                    Mesh       yes
//   2   impure_mesh          Float size                    Mesh       no
//   3   offset               Mesh, Float dz                Mesh       yes
//   4   fail                 (none)                        error      yes  ("Error: Nope")
//   5   wrong_return         (none)                        Float      yes  (declares Mesh)
//   6   optional_mesh        Mesh (optional)               Mesh       yes
//   7   chatty               Boolean                       Mesh       yes  (writes two lines)
//   8   slow                 Uint milliseconds             Mesh       yes  (sleeps)
//   9   group                Mesh, Mesh                    MeshArray  yes
//   10  all_types            Boolean Int Uint Float Float2 Float3 String   Mesh   yes
//
// Every call is counted per operation id in the shared CallCounts (read it only on the
// thread that runs the interpreter, or after that thread was joined).

#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "mesh/mesh.h"

#include <cstdint>
#include <map>
#include <memory>

namespace morvex::test_funcs {

inline constexpr uint64_t make_mesh_id = 1;
inline constexpr uint64_t impure_mesh_id = 2;
inline constexpr uint64_t offset_id = 3;
inline constexpr uint64_t fail_id = 4;
inline constexpr uint64_t wrong_return_id = 5;
inline constexpr uint64_t optional_mesh_id = 6;
inline constexpr uint64_t chatty_id = 7;
inline constexpr uint64_t slow_id = 8;
inline constexpr uint64_t group_id = 9;
inline constexpr uint64_t all_types_id = 10;

struct CallCounts {
  std::map<uint64_t, int> calls;  // operation id -> number of calls

  int of(uint64_t id) const {
    auto it = calls.find(id);
    return it == calls.end() ? 0 : it->second;
  }
  int total() const {
    int sum = 0;
    for (const auto& [id, count] : calls)
      sum += count;
    return sum;
  }
};

// The table above; every operation counts its calls in `counts` (may be null).
interpreter::FuncTable make_test_funcs(std::shared_ptr<CallCounts> counts = nullptr);

// One triangle in the XY plane, scaled by `size` and lifted by `dz`.
//   2
//   |`.
//   0--1
mesh::SharedMesh triangle(float size, float dz = 0);

// --- Building statements ---

interpreter::Expr lit_float(float value);
interpreter::Expr var(uint64_t ident);
interpreter::Stmt stmt(uint64_t var_ident, uint64_t func_ident,
                       std::vector<interpreter::Expr> args = {});

}  // namespace morvex::test_funcs
