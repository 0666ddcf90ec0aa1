#pragma once
// The "Operations" window: "Run (Enter)", "Remove last operation (Del)", "Run automatically"
// and one button per operation of the function table that appends a new statement calling it.

#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "session/session.h"
#include "ui/notifications.h"
#include "ui/ui.h"

#include <optional>
#include <span>
#include <vector>

namespace morvex::ui {

// What the user asked for in one frame.
struct OperationsActions {
  std::optional<interpreter::FuncIdent> add_func;  // append a statement calling this operation
  bool run = false;                                // start an interpretation now
  bool remove_last = false;                        // remove the last statement
  bool autorun_changed = false;                    // "Run automatically" was toggled
  bool autorun = false;                            // the checkbox's state
};

// Which actions count in this frame; every greyed widget is one whose action is ignored.
struct OperationsButtonStates {
  bool can_run = false;     // nothing in flight and autorun off
  bool can_remove = false;  // nothing in flight and at least one statement
  bool can_add = false;     // nothing in flight
  bool autorun = false;     // the session's autorun delay is set
};

OperationsButtonStates operations_button_states(const session::Session& session);

// The arguments of a new statement calling an operation with `params`: each literal its
// default (0 where there is none), a mesh parameter the Var of the newest statement returning
// a Mesh (the last set entry of `mesh_vars`), a mesh group parameter likewise over
// `mesh_array_vars`, the literal Nil when there is none.
std::vector<interpreter::Expr> new_stmt_args(
    std::span<const interpreter::ParamInfo> params,
    const std::vector<std::optional<interpreter::VarIdent>>& mesh_vars,
    const std::vector<std::optional<interpreter::VarIdent>>& mesh_array_vars);

// Draws the window below the "Operation pipeline" window, at (10, (H - 20) * 0.67 + 20) with
// size 400 x ((H - 20) * 0.33 - 10), H the display height, and carries out what the user
// asked for: a new statement (with the next free variable identifier; also sets
// `scroll_pipeline_to_bottom`), a run, the removal of the last statement, or autorun switched
// on with `autorun_delay` or off. Pushes the matching notifications. Returns true when a
// statement was added or removed in this frame.
bool operations_window(const UiFrame& frame, session::TimePoint now, session::Session& session,
                       Notifications& notifications, session::Duration autorun_delay);

}  // namespace morvex::ui
