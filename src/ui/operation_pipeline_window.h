#pragma once
// The "Operation pipeline" window: one collapsible section per statement of the session's
// program, holding a widget per parameter and the statement's console. It is the only place
// where an existing statement changes: an edited argument becomes a new statement under the
// same variable, handed to Session::set_prog_stmt_at.

#include "session/session.h"
#include "ui/ui.h"

#include <string>

namespace morvex::ui {

// Draws the window at (10, 10), 400 wide and (H - 20) * 0.67 high (H: the display height).
// Returns true when the user changed a widget in this frame, also when the change was dropped
// because an interpretation is in flight (the widgets are greyed then). When several widgets
// change in one frame, the last one drawn wins. Drags and clicks apply at once; text typed
// into a field (a text parameter, or a drag widget in text entry) applies only once the field
// is left or Enter is pressed, and is kept in `pending_text_entry` until then. Tells the
// session whether a field is being edited (Session::set_edit_in_progress), so that autorun
// waits for it. Consumes `scroll_pipeline_to_bottom` and keeps `console_line_counts` one
// entry per statement.
bool operation_pipeline_window(const UiFrame& frame, session::TimePoint now,
                               session::Session& session);

// The header label of statement `stmt_index`: "#1 Create Box ##0"; for an operation the
// function table does not hold, "#1 Unknown operation <func 7> ##0".
std::string stmt_header_label(const session::Session& session, size_t stmt_index);

}  // namespace morvex::ui
