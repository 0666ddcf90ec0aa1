#include "session/session.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "interpreter_funcs/func_table.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace morvex::session {

using interpreter::Func;
using interpreter::FuncIdent;
using interpreter::FuncTable;
using interpreter::InterpretOutcome;
using interpreter::InterpretResult;
using interpreter::Stmt;
using interpreter::Ty;
using interpreter::Value;
using interpreter::VarIdent;
using interpreter_server::EditProgResponse;
using interpreter_server::Interpret;
using interpreter_server::InterpreterClient;
using interpreter_server::InterpretResponse;
using interpreter_server::PopProgStmt;
using interpreter_server::PushProgStmt;
using interpreter_server::RequestId;
using interpreter_server::RequestKind;
using interpreter_server::Response;
using interpreter_server::SetProgStmtAt;

namespace {

constexpr std::string_view log_target = "morvex::session";
// Room reserved in the scratch list and set of one poll.
constexpr size_t scratch_capacity = 64;
constexpr uint64_t largest_ident = std::numeric_limits<uint64_t>::max();
// What the user reads when the server thread ended early (its own stop was logged there).
constexpr std::string_view server_ended_message =
    "The interpreter stopped unexpectedly. Save the project and restart the program.";

spdlog::logger& session_log() {
  return logging::logger(log_target);
}

const Func* find_func(const FuncTable& funcs, FuncIdent ident) {
  const auto it = funcs.find(ident);
  return it == funcs.end() ? nullptr : it->second.get();
}

// Empties the poll's scratch collections however the poll ends.
template <typename T>
struct ClearOnExit {
  T& collection;
  ~ClearOnExit() { collection.clear(); }
};

}  // namespace

// --- Creation ---

Session Session::new_session() {
  return with_funcs(&interpreter_funcs::build_func_table);
}

Session Session::with_funcs(const interpreter_server::FuncTableFactory& make_funcs) {
  InterpreterClient client = InterpreterClient::start(make_funcs);
  FuncTable funcs = make_funcs();
  return Session(std::move(client), std::move(funcs));
}

Session::Session(InterpreterClient client, FuncTable funcs)
    : client_(std::move(client)), funcs_(std::move(funcs)) {
  value_changes_.reserve(scratch_capacity);
  seen_idents_.reserve(scratch_capacity);
}

// --- Edits ---

namespace {

void ensure_not_interpreting(bool interpreting) {
  MV_ENSURE(!interpreting, "Can't submit a request while the interpreter is already interpreting");
}

// Raises `next` above `ident` so that it never falls below an identifier in use. The largest
// identifier leaves nothing above it, so `next` stays there and allocation refuses.
void raise_above(VarIdent& next, VarIdent ident) {
  const uint64_t above = ident.value == largest_ident ? largest_ident : ident.value + 1;
  if (above > next.value)
    next.value = above;
}

}  // namespace

void Session::push_prog_stmt(TimePoint now, const Stmt& stmt) {
  ensure_not_interpreting(interpret_request_.has_value());
  last_edit_time_ = now;
  stmts_.push_back(stmt);
  stmt_logs_.emplace_back();
  last_error_.reset();
  raise_above(next_var_ident_, stmt.var_decl.ident);
  send_edit(PushProgStmt{stmt});
  const auto [mesh_var, mesh_array_var] = var_list_entries(stmt);
  mesh_var_per_stmt_.push_back(mesh_var);
  mesh_array_var_per_stmt_.push_back(mesh_array_var);
  first_decls_.try_emplace(stmt.var_decl.ident, stmts_.size() - 1);
  check_var_lists();
}

void Session::pop_prog_stmt(TimePoint now) {
  ensure_not_interpreting(interpret_request_.has_value());
  // The server treats popping an empty program as a broken invariant; never send it.
  if (stmts_.empty())
    return;
  last_edit_time_ = now;
  // The last statement is the first declaration of its variable unless an earlier one is.
  const auto decl = first_decls_.find(stmts_.back().var_decl.ident);
  if (decl != first_decls_.end() && decl->second == stmts_.size() - 1)
    first_decls_.erase(decl);
  stmts_.pop_back();
  stmt_logs_.pop_back();
  last_error_.reset();
  send_edit(PopProgStmt{});
  mesh_var_per_stmt_.pop_back();
  mesh_array_var_per_stmt_.pop_back();
  check_var_lists();
}

void Session::set_prog_stmt_at(TimePoint now, size_t index, const Stmt& stmt) {
  ensure_not_interpreting(interpret_request_.has_value());
  if (index >= stmts_.size())
    interpreter::stop_index_out_of_bounds(stmts_.size(), index);
  last_edit_time_ = now;
  // A statement that keeps its operation keeps its console.
  if (stmts_[index].var_decl.init_expr.ident != stmt.var_decl.init_expr.ident)
    stmt_logs_[index].clear();
  const bool same_var = stmts_[index].var_decl.ident == stmt.var_decl.ident;
  interpreter::set_stmt_at(stmts_, index, stmt);
  last_error_.reset();
  raise_above(next_var_ident_, stmt.var_decl.ident);
  send_edit(SetProgStmtAt{index, stmt});
  const auto [mesh_var, mesh_array_var] = var_list_entries(stmt);
  mesh_var_per_stmt_[index] = mesh_var;
  mesh_array_var_per_stmt_[index] = mesh_array_var;
  // The editing windows keep the variable; only another variable moves first declarations.
  if (!same_var)
    rebuild_first_decls();
  check_var_lists();
}

void Session::send_edit(RequestKind kind) {
  const RequestId id = client_.send(std::move(kind));
  if (!edit_requests_.insert(id).second)
    stop("Interpreter server must provide unique request ids");
}

void Session::interpret() {
  ensure_not_interpreting(interpret_request_.has_value());
  last_edit_time_.reset();
  send_interpret();
}

void Session::send_interpret() {
  interpret_request_ = client_.send(Interpret{});
}

namespace {

// The lowest identifier that no statement declares or refers to. At most one identifier per
// statement and argument is taken, so one below that count is always free.
VarIdent lowest_unused_ident(const interpreter::Prog& stmts) {
  std::vector<uint64_t> taken;
  taken.reserve(stmts.size());
  for (const Stmt& stmt : stmts) {
    taken.push_back(stmt.var_decl.ident.value);
    for (const interpreter::Expr& arg : stmt.var_decl.init_expr.args) {
      if (const interpreter::VarExpr* var = arg.as_var())
        taken.push_back(var->ident.value);
    }
  }
  std::sort(taken.begin(), taken.end());
  uint64_t lowest = 0;
  for (const uint64_t ident : taken) {
    if (ident > lowest)
      break;
    if (ident == lowest)
      ++lowest;
  }
  return VarIdent{lowest};
}

}  // namespace

VarIdent Session::allocate_var_ident() {
  // Only a project file can bring the counter to the end of its range; new statements then
  // take the lowest identifier still unused, which never collides with a statement's variable
  // or with a reference that a later statement could resolve.
  if (next_var_ident_.value == largest_ident)
    return lowest_unused_ident(stmts_);
  const VarIdent ident = next_var_ident_;
  ++next_var_ident_.value;
  return ident;
}

// --- Poll ---

void Session::poll(TimePoint now, const SessionEventCallback& callback) {
  // Sent before any response is read, so it queues behind edits not yet acknowledged.
  if (autorun_delay_ && last_edit_time_ && !interpret_request_ && !server_ended_ &&
      !edit_in_progress_ && now - *last_edit_time_ > *autorun_delay_) {
    last_edit_time_.reset();
    send_interpret();
  }

  // Read before draining: a server that has ended sent everything it will ever send, so once
  // the channel is drained nothing more can come.
  const bool ended = !server_ended_ && (interpret_request_ || !edit_requests_.empty()) &&
                     client_.has_server_ended();

  while (client_.has_response()) {
    std::optional<Response> response = client_.try_receive();
    if (!response)
      stop("Interpreter client failed to receive response");
    take_response(std::move(*response), callback);
  }

  if (ended)
    report_server_end(callback);
}

void Session::take_response(Response response, const SessionEventCallback& callback) {
  if (std::holds_alternative<EditProgResponse>(response.kind)) {
    if (edit_requests_.erase(response.id) == 0)
      stop("Each edit prog request must have been tracked");
    session_log().info("Interpreter completed edit program request {}", response.id);
  } else {
    // Only one interpretation is ever in flight, so the id is not compared.
    if (!interpret_request_)
      stop("The interpret request must have been tracked");
    interpret_request_.reset();
    session_log().info("Interpreter completed interpret request {}", response.id);
    take_interpret_result(std::move(std::get<InterpretResponse>(response.kind).result), callback);
  }
}

void Session::take_interpret_result(InterpretResult result, const SessionEventCallback& callback) {
  if (!result.outcome) {
    std::string message = interpreter::to_string(result.outcome.error());
    session_log().error("Interpreter failed with error: {}", message);
    // The shown values stay, so the viewport keeps the newest good result.
    last_error_ = std::move(result.outcome.error());
    callback(InterpretFailed{std::move(message)});
  } else {
    schedule_value_changes(*result.outcome);
    apply_value_changes(callback);
    last_error_.reset();
    callback(InterpretFinished{});
  }

  if (result.stmt_logs.size() != stmt_logs_.size()) {
    stop("Got {} log lists for {} statements: Every statement must have its own log messages",
         result.stmt_logs.size(), stmt_logs_.size());
  }
  // Consoles keep the lines of every run since the statement was added or its operation
  // replaced.
  for (size_t i = 0; i < stmt_logs_.size(); ++i) {
    std::vector<LogMessage>& console = stmt_logs_[i];
    for (LogMessage& line : result.stmt_logs[i])
      console.push_back(std::move(line));
  }
}

void Session::report_server_end(const SessionEventCallback& callback) {
  server_ended_ = true;
  session_log().error("Interpreter server ended before answering every request");
  callback(InterpretFailed{std::string(server_ended_message)});
}

// --- Value changes ---

void Session::schedule_value_changes(const InterpretOutcome& outcome) {
  ClearOnExit<decltype(seen_idents_)> clear_seen{seen_idents_};
  for (const auto& [var_ident, value] : outcome.used_values) {
    const bool in_used = used_values_.contains(var_ident);
    const bool in_unused = unused_values_.contains(var_ident);
    MV_ENSURE(!(in_used && in_unused), "Value can't be both used and unused");
    const ValueChangeKind kind = in_used     ? ValueChangeKind::VerifyUsed
                                 : in_unused ? ValueChangeKind::UnusedToUsed
                                             : ValueChangeKind::AddUsed;
    value_changes_.push_back({kind, var_ident, value});
    seen_idents_.insert(var_ident);
  }
  for (const auto& [var_ident, value] : outcome.unused_values) {
    const bool in_used = used_values_.contains(var_ident);
    const bool in_unused = unused_values_.contains(var_ident);
    MV_ENSURE(!(in_used && in_unused), "Value can't be both used and unused");
    const ValueChangeKind kind = in_used     ? ValueChangeKind::UsedToUnused
                                 : in_unused ? ValueChangeKind::VerifyUnused
                                             : ValueChangeKind::AddUnused;
    value_changes_.push_back({kind, var_ident, value});
    seen_idents_.insert(var_ident);
  }
  for (const auto& [var_ident, value] : used_values_) {
    if (!seen_idents_.contains(var_ident))
      value_changes_.push_back({ValueChangeKind::RemoveUsed, var_ident, Value()});
  }
  for (const auto& [var_ident, value] : unused_values_) {
    if (!seen_idents_.contains(var_ident))
      value_changes_.push_back({ValueChangeKind::RemoveUnused, var_ident, Value()});
  }
}

namespace {

using ValueMap = std::unordered_map<VarIdent, Value>;

Value take_present(ValueMap& values, VarIdent var_ident, const char* message) {
  auto node = values.extract(var_ident);
  if (node.empty())
    stop(message);
  return std::move(node.mapped());
}

// Stores `value` unless it equals the shown one by content; true when it was stored.
bool verify(ValueMap& values, VarIdent var_ident, const Value& value, Value& old) {
  const auto it = values.find(var_ident);
  if (it == values.end())
    stop("Values scheduled for verification must be present");
  if (!it->second.ne(value))
    return false;
  old = std::exchange(it->second, value);
  return true;
}

}  // namespace

void Session::apply_value_changes(const SessionEventCallback& callback) {
  ClearOnExit<decltype(value_changes_)> clear_changes{value_changes_};
  constexpr const char* removal = "Values scheduled for removal must be present";
  constexpr const char* transition = "Values scheduled for transition must be present";
  for (ValueChange& change : value_changes_) {
    const VarIdent v = change.var_ident;
    Value old;
    switch (change.kind) {
      case ValueChangeKind::AddUsed:
        used_values_.insert_or_assign(v, change.value);
        callback(UsedValueAdded{v, std::move(change.value)});
        break;
      case ValueChangeKind::RemoveUsed:
        callback(UsedValueRemoved{v, take_present(used_values_, v, removal)});
        break;
      case ValueChangeKind::VerifyUsed:
        if (verify(used_values_, v, change.value, old)) {
          callback(UsedValueRemoved{v, std::move(old)});
          callback(UsedValueAdded{v, std::move(change.value)});
        }
        break;
      case ValueChangeKind::UsedToUnused:
        old = take_present(used_values_, v, transition);
        unused_values_.insert_or_assign(v, change.value);
        callback(UsedValueRemoved{v, std::move(old)});
        callback(UnusedValueAdded{v, std::move(change.value)});
        break;
      case ValueChangeKind::AddUnused:
        unused_values_.insert_or_assign(v, change.value);
        callback(UnusedValueAdded{v, std::move(change.value)});
        break;
      case ValueChangeKind::RemoveUnused:
        callback(UnusedValueRemoved{v, take_present(unused_values_, v, removal)});
        break;
      case ValueChangeKind::VerifyUnused:
        if (verify(unused_values_, v, change.value, old)) {
          callback(UnusedValueRemoved{v, std::move(old)});
          callback(UnusedValueAdded{v, std::move(change.value)});
        }
        break;
      case ValueChangeKind::UnusedToUsed:
        old = take_present(unused_values_, v, transition);
        used_values_.insert_or_assign(v, change.value);
        callback(UnusedValueRemoved{v, std::move(old)});
        callback(UsedValueAdded{v, std::move(change.value)});
        break;
    }
  }
}

// --- Variable lists ---

std::pair<std::optional<VarIdent>, std::optional<VarIdent>> Session::var_list_entries(
    const Stmt& stmt) const {
  const Func* func = find_func(funcs_, stmt.var_decl.init_expr.ident);
  // An operation this table lacks (possible in project files): the interpreter reports it,
  // and its statement offers no variable to later inputs.
  if (func == nullptr)
    return {};
  switch (func->return_ty()) {
    case Ty::Mesh:
      return {stmt.var_decl.ident, std::nullopt};
    case Ty::MeshArray:
      return {std::nullopt, stmt.var_decl.ident};
    default:
      stop("Unsupported variable type");
  }
}

void Session::check_var_lists() const {
  MV_ENSURE(mesh_var_per_stmt_.size() == stmts_.size() &&
                mesh_array_var_per_stmt_.size() == stmts_.size(),
            "Each stmt is a var decl and must produce a variable");
}

void Session::rebuild_first_decls() {
  first_decls_.clear();
  for (size_t i = 0; i < stmts_.size(); ++i)
    first_decls_.try_emplace(stmts_[i].var_decl.ident, i);
}

std::optional<VarDecl> Session::find_var_decl(VarIdent var_ident) const {
  const auto decl = first_decls_.find(var_ident);
  if (decl == first_decls_.end())
    return std::nullopt;
  const Func* func = find_func(funcs_, stmts_[decl->second].var_decl.init_expr.ident);
  return VarDecl{.stmt_index = decl->second,
                 .return_value_name = func ? func->info().return_value_name : std::string_view()};
}

}  // namespace morvex::session
