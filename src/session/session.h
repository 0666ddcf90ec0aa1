#pragma once
// The main thread's copy of the Operation pipeline and its only road to the interpreter.
//
// The session owns one InterpreterClient (and with it one server thread). Every edit changes
// the session's program first and sends the same change to the server, so both programs stay
// equal statement for statement. Once per frame `poll` may start an interpretation by itself
// (autorun), takes every queued response without waiting, and turns each result into
// SessionEvents: for one successful interpretation the used values in the outcome's order,
// then the unused values in the outcome's order (a changed or moved value as its removal
// followed at once by its addition), then the removals of vanished used values, then of
// vanished unused values, then InterpretFinished. Values compare by content, so a value that
// was computed again with equal content gives no event.
//
// Main thread only. Log target "morvex::session".

#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "interpreter/interpret_result.h"
#include "interpreter/value.h"
#include "interpreter_server/interpreter_client.h"
#include "interpreter_server/request.h"
#include "session/session_event.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace morvex::session {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// The scheduled change of one value during a poll.
enum class ValueChangeKind : uint8_t {
  AddUsed = 0,
  RemoveUsed = 1,
  VerifyUsed = 2,
  UsedToUnused = 3,
  AddUnused = 4,
  RemoveUnused = 5,
  VerifyUnused = 6,
  UnusedToUsed = 7,
};

struct ValueChange {
  ValueChangeKind kind;
  interpreter::VarIdent var_ident;
  interpreter::Value value;  // the new value; Nil for the two removals, which carry none
};

// The statement that declares a variable, as found by Session::find_var_decl.
struct VarDecl {
  size_t stmt_index;  // position from 0
  // The `return_value_name` of the statement's operation; empty when the statement calls an
  // operation the function table does not know (possible in project files).
  std::string_view return_value_name;
};

using SessionEventCallback = std::function<void(SessionEvent)>;

struct RequestIdHash {
  size_t operator()(interpreter_server::RequestId id) const noexcept {
    return std::hash<uint64_t>{}(id.value);
  }
};

class Session {
 public:
  // Starts the interpreter server and builds the session's own function table, both with
  // the pipeline's operations. Everything else starts empty: next_var_ident 0, no autorun,
  // no edit time, nothing in flight, no error.
  static Session new_session();
  // The same with another function table; `make_funcs` is called twice, once on the server
  // thread for the server and once here for the session.
  static Session with_funcs(const interpreter_server::FuncTableFactory& make_funcs);

  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) = delete;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Drops the client, which shuts the server down and joins it; never stops, also when a stop
  // had ended the server thread (New and Open replace such a session with a fresh one).
  ~Session() = default;

  // Shuts the interpreter server down and joins it, after it has answered every request sent
  // before; stops with "Interpreter thread panicked before joining" when a stop had ended the
  // server thread. The program's exit goes this way; the session takes no requests afterwards.
  void shut_down() { client_.shutdown(); }

  // --- Edits (refused while an interpretation is in flight) ---
  // Each stops with "Can't submit a request while the interpreter is already interpreting"
  // while one is in flight, records `now` as the edit time, clears `last_error` and sends
  // the same change to the server.

  // Appends a copy of `stmt` with an empty console.
  void push_prog_stmt(TimePoint now, const interpreter::Stmt& stmt);
  // Removes the last statement and its console. On an empty program it changes nothing and
  // sends nothing.
  void pop_prog_stmt(TimePoint now);
  // Replaces the statement at `index` (below the statement count, else a stop). Its console
  // is emptied when the operation changes and kept when the operation stays.
  void set_prog_stmt_at(TimePoint now, size_t index, const interpreter::Stmt& stmt);

  // Asks for an interpretation of the whole program now and clears the pending edit time.
  // Stops like the edits while one is in flight.
  void interpret();

  // Returns next_var_ident and advances it. Once it holds the largest 64-bit value (a project
  // file can name that identifier) it stays there, and each call returns the lowest identifier
  // that no statement declares or refers to.
  interpreter::VarIdent allocate_var_ident();

  // Set: an interpretation starts by itself once the program was edited and strictly more
  // than `delay` has passed since the newest edit, and no edit is in progress. None: only
  // `interpret` starts one.
  void set_autorun_delay(std::optional<Duration> delay) { autorun_delay_ = delay; }

  // Whether the user is in the middle of an edit (a field of the pipeline held or typed
  // into); autorun waits until it is over, so that a run never cuts the edit. Set by the
  // "Operation pipeline" window every frame.
  void set_edit_in_progress(bool in_progress) { edit_in_progress_ = in_progress; }
  bool edit_in_progress() const { return edit_in_progress_; }

  // Once per frame: autorun, then every queued response, each interpretation result turned
  // into events for `callback` (one at a time, in the order described at the top). Never
  // waits. When the server thread has ended while requests were outstanding (a stop ended
  // it), the poll that finds out logs it and reports InterpretFailed once with "The
  // interpreter stopped unexpectedly. Save the project and restart the program."; an
  // interpretation in flight stays in flight, so the pipeline stays read-only, and autorun
  // sends nothing more.
  void poll(TimePoint now, const SessionEventCallback& callback);

  // The first statement that declares `var_ident`, with its operation's return value name;
  // none when no statement declares it.
  std::optional<VarDecl> find_var_decl(interpreter::VarIdent var_ident) const;

  // --- Read access ---
  const interpreter::Prog& stmts() const { return stmts_; }
  // One console per statement: the lines of every run since the statement was appended or
  // its operation replaced.
  const interpreter::StmtLogs& stmt_logs() const { return stmt_logs_; }
  // The error of the newest interpretation when it failed; cleared by edits and successes.
  const std::optional<interpreter::InterpretError>& last_error() const { return last_error_; }
  // Time of the newest edit that no interpretation has been asked for yet.
  std::optional<TimePoint> last_edit_time() const { return last_edit_time_; }
  bool has_pending_edit() const { return last_edit_time_.has_value(); }
  // The interpretation in flight, from sending it until its result is taken.
  std::optional<interpreter_server::RequestId> interpret_request() const {
    return interpret_request_;
  }
  bool is_interpreting() const { return interpret_request_.has_value(); }
  std::optional<Duration> autorun_delay() const { return autorun_delay_; }
  interpreter::VarIdent next_var_ident() const { return next_var_ident_; }
  // Per statement: its variable when its operation returns a Mesh (respectively a
  // MeshArray), else none. A statement whose operation is unknown gets none in both.
  const std::vector<std::optional<interpreter::VarIdent>>& mesh_var_per_stmt() const {
    return mesh_var_per_stmt_;
  }
  const std::vector<std::optional<interpreter::VarIdent>>& mesh_array_var_per_stmt() const {
    return mesh_array_var_per_stmt_;
  }
  // The session's own table; read only for names, parameter tables and result types.
  const interpreter::FuncTable& funcs() const { return funcs_; }
  // The shown values of the newest successful interpretation.
  const std::unordered_map<interpreter::VarIdent, interpreter::Value>& used_values() const {
    return used_values_;
  }
  const std::unordered_map<interpreter::VarIdent, interpreter::Value>& unused_values() const {
    return unused_values_;
  }
  // True once a poll found that the server thread ended while requests were outstanding; no
  // result arrives after that.
  bool has_server_ended() const { return server_ended_; }

 private:
  Session(interpreter_server::InterpreterClient client, interpreter::FuncTable funcs);

  void begin_edit(TimePoint now);
  void send_edit(interpreter_server::RequestKind kind);
  void send_interpret();
  void take_response(interpreter_server::Response response, const SessionEventCallback& callback);
  void take_interpret_result(interpreter::InterpretResult result,
                             const SessionEventCallback& callback);
  void schedule_value_changes(const interpreter::InterpretOutcome& outcome);
  void apply_value_changes(const SessionEventCallback& callback);
  void report_server_end(const SessionEventCallback& callback);
  // The statement's entries in mesh_var_per_stmt and mesh_array_var_per_stmt; stops with
  // "Unsupported variable type" for an operation returning anything else.
  std::pair<std::optional<interpreter::VarIdent>, std::optional<interpreter::VarIdent>>
  var_list_entries(const interpreter::Stmt& stmt) const;
  void check_var_lists() const;
  void rebuild_first_decls();

  std::optional<Duration> autorun_delay_;
  std::optional<TimePoint> last_edit_time_;
  interpreter_server::InterpreterClient client_;
  std::optional<interpreter_server::RequestId> interpret_request_;
  std::unordered_set<interpreter_server::RequestId, RequestIdHash> edit_requests_;
  interpreter::Prog stmts_;
  interpreter::VarIdent next_var_ident_{0};
  interpreter::StmtLogs stmt_logs_;
  std::optional<interpreter::InterpretError> last_error_;
  std::unordered_map<interpreter::VarIdent, interpreter::Value> used_values_;
  std::unordered_map<interpreter::VarIdent, interpreter::Value> unused_values_;
  // Scratch of one poll, empty between polls; kept to reuse their memory.
  std::vector<ValueChange> value_changes_;
  std::unordered_set<interpreter::VarIdent> seen_idents_;
  std::vector<std::optional<interpreter::VarIdent>> mesh_var_per_stmt_;
  std::vector<std::optional<interpreter::VarIdent>> mesh_array_var_per_stmt_;
  // Each declared variable's first declaring statement; kept in step by every edit, so that
  // the variable lists and declarations cost nothing per statement on a long program.
  std::unordered_map<interpreter::VarIdent, size_t> first_decls_;
  interpreter::FuncTable funcs_;
  bool server_ended_ = false;
  bool edit_in_progress_ = false;
};

}  // namespace morvex::session
