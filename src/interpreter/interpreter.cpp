/*
 * Keeps a program and computes its statements in order, reusing results from a cache keyed by
 * variable. Edits change the program, its log lists and a version counter; the next interpretation
 * compares that counter with the last checked version and checks the program again if they differ.
 * It then drops stale cache entries, computes or reuses each statement up to the target, and sorts
 * the values into used and unused. The check has to come first, since looking up a function stops
 * on an unknown identifier.
 */
#include "interpreter/interpreter.h"

#include "base/invariant.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <unordered_set>

namespace morvex::interpreter {

Interpreter::Interpreter(FuncTable funcs) : funcs_(std::move(funcs)) {}

// --- Program edits ---

void Interpreter::set_prog(Prog prog) {
  prog_ = std::move(prog);
  // Keeps one log list per statement: a longer program gains empty lists at the end, a shorter one
  // loses its last lists.
  stmt_logs_.resize(prog_.size());
  ++prog_version_;
}

void Interpreter::clear_prog() {
  prog_.clear();
  stmt_logs_.clear();
  ++prog_version_;
}

void Interpreter::push_prog_stmt(Stmt stmt) {
  prog_.push_back(std::move(stmt));
  stmt_logs_.emplace_back();
  ++prog_version_;
}

void Interpreter::pop_prog_stmt() {
  MV_ENSURE(!prog_.empty(), "Program must not be empty when popping");
  prog_.pop_back();
  stmt_logs_.pop_back();
  ++prog_version_;
}

void Interpreter::set_prog_stmt_at(size_t index, Stmt stmt) {
  // Runs before the log list is touched, because its stop on a bad index also guards the unchecked
  // stmt_logs_[index] below.
  set_stmt_at(prog_, index, std::move(stmt));
  stmt_logs_[index].clear();
  ++prog_version_;
}

// --- Interpretation ---

Result<Ok, CheckError> Interpreter::check() const {
  // Grows as the loop goes, so a variable counts as declared only for later statements. The first
  // error found ends the check.
  std::unordered_set<VarIdent> declared;
  declared.reserve(prog_.size());
  for (size_t i = 0; i < prog_.size(); ++i) {
    const VarDeclStmt& stmt = prog_[i].var_decl;
    if (declared.contains(stmt.ident)) {
      return Err{CheckError{CheckErrorKind::VarRedefinition, i, stmt.ident}};
    }
    if (!funcs_.contains(stmt.init_expr.ident)) {
      return Err{CheckError{CheckErrorKind::UndeclaredFunc, i, stmt.init_expr.ident}};
    }
    for (const Expr& arg : stmt.init_expr.args) {
      const VarExpr* var = arg.as_var();
      if (var != nullptr && !declared.contains(var->ident)) {
        return Err{CheckError{CheckErrorKind::UndeclaredVar, i, var->ident}};
      }
    }
    // Inserted after the arguments are checked, so a statement that takes its own variable as
    // input is refused as UndeclaredVar.
    declared.insert(stmt.ident);
  }
  return Ok{};
}

Func& Interpreter::find_func(FuncIdent ident) {
  const auto it = funcs_.find(ident);
  // Holds once check() has passed for the current program, which is why interpret_up_until checks
  // before calling anything that comes here.
  MV_ENSURE(it != funcs_.end(), "Failed to find func");
  return *it->second;
}

void Interpreter::invalidate_cache() {
  // Inputs always come from earlier statements, so one pass in program order carries every
  // removal forward to all dependants.
  for (const Stmt& stmt : prog_) {
    const VarDeclStmt& decl = stmt.var_decl;
    // Erasing the value here makes the operation run again, and dependants further down go too
    // because they find their input missing.
    if (!find_func(decl.init_expr.ident).pure()) {
      value_cache_.erase(decl.ident);
      continue;
    }
    const auto entry = value_cache_.find(decl.ident);
    if (entry != value_cache_.end() && !(entry->second.call_expr == decl.init_expr)) {
      value_cache_.erase(entry);
      continue;
    }
    for (const Expr& arg : decl.init_expr.args) {
      const VarExpr* var = arg.as_var();
      if (var == nullptr)
        continue;
      const auto input = value_cache_.find(var->ident);
      // A missing input will be computed anew, so this value is stale. With a impure, b taking a
      // and c taking b, the pass erases a, then b, then c.
      if (input == value_cache_.end()) {
        value_cache_.erase(decl.ident);
        break;
      }
      const auto own = value_cache_.find(decl.ident);
      // An input can be newer when an earlier run stopped before this statement. An input stamped
      // 5 and an own value stamped 3 drop the own value; equal stamps keep it.
      if (own != value_cache_.end() && own->second.prog_version < input->second.prog_version) {
        value_cache_.erase(own);
        break;
      }
    }
  }
}

namespace {

// Runs one operation. Running out of memory fails the statement like an error the operation
// returns, with its "Error: " line: the memory of the failed call is freed by then, so the
// server thread and the next run go on.
Result<Value, FuncError> call_func(Func& func, std::span<const Value> args, LogSink& log) {
  try {
    return func.call(args, log);
  } catch (const std::bad_alloc&) {
    log(LogMessage{"Error: Out of memory", LogMessageLevel::Error});
    return Err{FuncError("Out of memory")};
  }
}

}  // namespace

// Inputs are read from the cache, so the statements before i must be computed or cached already.
// The cache is written only after every test has passed.
Result<Ok, CallErrorKind> Interpreter::compute_stmt(size_t i) {
  const VarDeclStmt& decl = prog_[i].var_decl;
  Func& func = find_func(decl.init_expr.ident);

  const size_t param_count = func.param_info().size();
  // Tested before the arguments are gathered, so that a wrong count comes back as a user error and
  // not as the stop below.
  if (decl.init_expr.args.size() != param_count) {
    return Err{CallErrorKind(ParamCountMismatch{param_count, decl.init_expr.args.size()})};
  }

  std::vector<Value> args;
  args.reserve(decl.init_expr.args.size());
  for (const Expr& arg : decl.init_expr.args) {
    if (const VarExpr* var = arg.as_var()) {
      const auto input = value_cache_.find(var->ident);
      MV_ENSURE(input != value_cache_.end(), "Value must have been populated or already cached");
      args.push_back(input->second.value);
    } else {
      args.push_back(arg.get_lit().to_value());
    }
  }

  const std::span<const ParamInfo> params = func.param_info();
  // The table must stay the same between the two reads; a differing length is a broken
  // operation, not a user error.
  MV_ENSURE(params.size() == args.size(), "Func parameter table changed between reads");
  for (size_t j = 0; j < args.size(); ++j) {
    const Ty expected = required_ty(params[j].refinement);
    const Ty given = args[j].ty();
    if (given != expected && !(given == Ty::Nil && params[j].optional)) {
      return Err{CallErrorKind(ParamTypeMismatch{params[j].optional, expected, given})};
    }
  }

  StmtLogs& logs = stmt_logs_;
  // Holds a reference to the log lists and the statement's index, so lines land in this
  // statement's list as the operation emits them.
  LogSink sink = [&logs, i](LogMessage message) {
    if (i >= logs.size())
      stop_index_out_of_bounds(logs.size(), i);
    logs[i].push_back(std::move(message));
  };
  Result<Value, FuncError> result = call_func(func, args, sink);
  if (!result)
    return Err{CallErrorKind(Errored{std::move(result).error()})};
  // Tested before caching, so a value of the wrong type never becomes the input of a later
  // statement.
  if (result->ty() != func.return_ty()) {
    return Err{CallErrorKind(ReturnTypeMismatch{func.return_ty(), result->ty()})};
  }
  // The call and the version stored here are what invalidate_cache compares on later runs.
  value_cache_.insert_or_assign(
      decl.ident, CachedValue{decl.init_expr, prog_version_, std::move(result).value()});
  return Ok{};
}

InterpretResult Interpreter::interpret_up_until(uint64_t k) {
  // Must come before the target is computed, as size() - 1 would wrap around for an empty program.
  if (prog_.empty()) {
    return InterpretResult{InterpretOutcome{}, stmt_logs_};
  }

  // Both versions start at 0, but the program is empty then and has returned above. A failed check
  // leaves checked_prog_version_ alone, so the next run checks again.
  if (prog_version_ != checked_prog_version_) {
    Result<Ok, CheckError> checked = check();
    if (!checked) {
      // Answers with new empty lists, one per statement; stmt_logs_ itself keeps the lines of the
      // previous run.
      return InterpretResult{Err{InterpretError(std::move(checked).error())},
                             StmtLogs(prog_.size())};
    }
    checked_prog_version_ = prog_version_;
  }

  // The minimum is taken in 64 bits before narrowing. With 3 statements, k = 10 gives target 2.
  const size_t target = static_cast<size_t>(std::min<uint64_t>(k, prog_.size() - 1));
  // Covers the whole program, also statements past the target, so that their values do not outlive
  // inputs recomputed in this run.
  invalidate_cache();
  for (auto& log : stmt_logs_)
    log.clear();

  for (size_t i = 0; i <= target; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool cached = value_cache_.contains(prog_[i].var_decl.ident);
    Result<Ok, CallErrorKind> computed = cached ? Result<Ok, CallErrorKind>(Ok{}) : compute_stmt(i);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Whole seconds and the remaining nanoseconds are converted apart: 2.5 s gives 2 and
    // 500000000, hence 2500 ms.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    const float elapsed_ms =
        static_cast<float>((static_cast<double>(seconds.count()) +
                            static_cast<double>(nanos.count()) / 1'000'000'000.0) *
                           1000.0);
    // Values computed before the failure stay cached, so the next run can take them from there.
    // The failed statement gets no entry.
    if (!computed) {
      stmt_logs_[i].push_back(
          {fmt::format(">>> Errored after {:.2f}ms", elapsed_ms), LogMessageLevel::Error});
      return InterpretResult{Err{InterpretError(CallError{i, prog_[i].var_decl.init_expr,
                                                          std::move(computed).error()})},
                             stmt_logs_};
    }
    stmt_logs_[i].push_back({cached ? fmt::format(">>> Taken from cache ({:.2f}ms)", elapsed_ms)
                                    : fmt::format(">>> Took {:.2f}ms", elapsed_ms),
                             LogMessageLevel::Info});
  }

  // Unused: variables that no later interpreted statement takes.
  std::unordered_set<VarIdent> unused;
  unused.reserve(target + 1);
  // Inputs are erased before the statement's own variable is added. For a, b taking a, and c
  // taking a and b, only c remains.
  for (size_t i = 0; i <= target; ++i) {
    for (const Expr& arg : prog_[i].var_decl.init_expr.args) {
      if (const VarExpr* var = arg.as_var())
        unused.erase(var->ident);
    }
    unused.insert(prog_[i].var_decl.ident);
  }

  InterpretOutcome outcome;
  for (size_t i = 0; i <= target; ++i) {
    const VarIdent ident = prog_[i].var_decl.ident;
    const auto entry = value_cache_.find(ident);
    MV_ENSURE(entry != value_cache_.end(), "Value must have been populated or already cached");
    if (i == target)
      outcome.value = entry->second.value;
    (unused.contains(ident) ? outcome.unused_values : outcome.used_values)
        .emplace_back(ident, entry->second.value);
  }
  return InterpretResult{std::move(outcome), stmt_logs_};
}

InterpretResult Interpreter::interpret() {
  // The 0 avoids the wrap of size() - 1; interpret_up_until returns early for an empty program
  // whatever the index.
  return interpret_up_until(prog_.empty() ? 0 : prog_.size() - 1);
}

}  // namespace morvex::interpreter
