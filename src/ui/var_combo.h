#pragma once
// The combo that chooses a mesh or mesh group input among the results of earlier statements.

#include "interpreter/ast.h"
#include "interpreter/value.h"
#include "session/session.h"
#include "ui/ui.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::ui {

// The item label of a variable: "Box #1", or "[Imported Group] #1" for a mesh group;
// `stmt_index` is the declaring statement's position from 0.
std::string var_combo_label(size_t stmt_index, std::string_view return_value_name, bool is_group);

// One variable the combo offers.
struct VarCandidate {
  interpreter::VarIdent var_ident;
  std::string label;
};

// The variables of statements 0 .. stmt_index - 1 whose operation returns `ty` (Mesh or
// MeshArray), in statement order: only earlier statements can be chosen.
std::vector<VarCandidate> var_candidates(const session::Session& session, size_t stmt_index,
                                         interpreter::Ty ty);

// The position of the candidate that `current` refers to; none for a literal or a variable
// that is not a candidate.
std::optional<size_t> selected_candidate(const std::vector<VarCandidate>& candidates,
                                         const interpreter::Expr& current);

// The combo `label` for the argument `current` of statement `stmt_index`. Returns the chosen
// argument (a Var of a candidate, or the literal Nil for the empty item) when an item was
// clicked in this frame, also when it is the current one.
std::optional<interpreter::Expr> var_combo(const UiFrame& frame, const session::Session& session,
                                           size_t stmt_index, const interpreter::Expr& current,
                                           interpreter::Ty ty, const std::string& label);

}  // namespace morvex::ui
