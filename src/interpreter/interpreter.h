#pragma once
// The cached interpreter of the pipeline program.
//
// Holds the program, its function table, a value cache and one log list per statement. An
// interpretation checks the program if it changed, drops the cached values of impure
// operations and of statements whose call or inputs changed, then computes the statements up
// to a target, reusing cached values. Single-threaded: it lives on the interpreter server
// thread and knows nothing about threads.

#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "interpreter/interpret_result.h"
#include "interpreter/value.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace morvex::interpreter {

struct CachedValue {
  CallExpr call_expr;     // the statement's call when the value was computed
  uint64_t prog_version;  // the interpreter's prog_version then (the entry's stamp)
  Value value;
};

class Interpreter {
 public:
  explicit Interpreter(FuncTable funcs);

  // --- Program edits: each increases prog_version by 1, none touches the value cache ---

  // Replaces the program; log lists at positions in both programs keep their lines.
  void set_prog(Prog prog);
  void clear_prog();
  // Appends the statement and an empty log list.
  void push_prog_stmt(Stmt stmt);
  // Removes the last statement and its log list; stops with "Program must not be empty when
  // popping" on an empty program.
  void pop_prog_stmt();
  // Replaces the statement at `index` and empties its log list; an index out of range stops.
  void set_prog_stmt_at(size_t index, Stmt stmt);

  // Checks the program if it changed since the last passed check, then computes statements 0
  // to min(k, last). Every error a user can cause comes back as an InterpretError.
  InterpretResult interpret_up_until(uint64_t k);
  // interpret_up_until with the index of the last statement (0 for an empty program).
  InterpretResult interpret();

  const Prog& prog() const { return prog_; }
  const FuncTable& funcs() const { return funcs_; }
  const std::unordered_map<VarIdent, CachedValue>& value_cache() const { return value_cache_; }
  const StmtLogs& stmt_logs() const { return stmt_logs_; }
  uint64_t prog_version() const { return prog_version_; }
  uint64_t checked_prog_version() const { return checked_prog_version_; }

 private:
  Result<Ok, CheckError> check() const;
  void invalidate_cache();
  Func& find_func(FuncIdent ident);
  // Computes statement i into the cache; its log lines go to stmt_logs_[i].
  Result<Ok, CallErrorKind> compute_stmt(size_t i);

  Prog prog_;
  FuncTable funcs_;
  std::unordered_map<VarIdent, CachedValue> value_cache_;
  StmtLogs stmt_logs_;
  uint64_t prog_version_ = 0;
  uint64_t checked_prog_version_ = 0;
};

}  // namespace morvex::interpreter
