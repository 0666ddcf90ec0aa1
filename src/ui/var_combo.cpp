#include "ui/var_combo.h"

#include "base/invariant.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace morvex::ui {

using interpreter::Expr;
using interpreter::LitExpr;
using interpreter::Ty;
using interpreter::VarExpr;

std::string var_combo_label(size_t stmt_index, std::string_view return_value_name, bool is_group) {
  if (is_group)
    return fmt::format("[{}] #{}", return_value_name, stmt_index + 1);
  return fmt::format("{} #{}", return_value_name, stmt_index + 1);
}

namespace {

const std::vector<std::optional<interpreter::VarIdent>>& var_list(const session::Session& session,
                                                                  Ty ty) {
  MV_ENSURE(ty == Ty::Mesh || ty == Ty::MeshArray,
            "Variable combo offers only meshes and mesh groups");
  return ty == Ty::MeshArray ? session.mesh_array_var_per_stmt() : session.mesh_var_per_stmt();
}

// The statements 0 .. stmt_index - 1 that offer a variable, in statement order.
std::vector<size_t> offering_stmts(const session::Session& session, size_t stmt_index, Ty ty) {
  const auto& vars = var_list(session, ty);
  std::vector<size_t> offering;
  const size_t end = std::min(stmt_index, vars.size());
  for (size_t k = 0; k < end; ++k) {
    if (vars[k])
      offering.push_back(k);
  }
  return offering;
}

// A candidate's label. A project file may declare an identifier twice; the label names the
// first declaration, which is the one a reference reaches.
std::string candidate_label(const session::Session& session, interpreter::VarIdent ident,
                            size_t offered_at, Ty ty) {
  const std::optional<session::VarDecl> decl = session.find_var_decl(ident);
  return var_combo_label(decl ? decl->stmt_index : offered_at,
                         decl ? decl->return_value_name : std::string_view(), ty == Ty::MeshArray);
}

// The label of `current` when an earlier statement offers it, without listing the
// candidates: a long pipeline draws many combos per frame.
std::optional<std::string> current_label(const session::Session& session, size_t stmt_index,
                                         const Expr& current, Ty ty) {
  const VarExpr* var = current.as_var();
  if (!var)
    return std::nullopt;
  const std::optional<session::VarDecl> decl = session.find_var_decl(var->ident);
  // Declared nowhere, or first at or after this statement: no earlier statement offers it.
  if (!decl || decl->stmt_index >= stmt_index)
    return std::nullopt;
  const auto& vars = var_list(session, ty);
  // Usually its first declaration offers it; a second declaration of another type can too.
  for (size_t k = decl->stmt_index; k < std::min(stmt_index, vars.size()); ++k) {
    if (vars[k] == var->ident)
      return candidate_label(session, var->ident, k, ty);
  }
  return std::nullopt;
}

}  // namespace

std::vector<VarCandidate> var_candidates(const session::Session& session, size_t stmt_index,
                                         Ty ty) {
  const auto& vars = var_list(session, ty);
  std::vector<VarCandidate> candidates;
  for (const size_t k : offering_stmts(session, stmt_index, ty))
    candidates.push_back({*vars[k], candidate_label(session, *vars[k], k, ty)});
  return candidates;
}

std::optional<size_t> selected_candidate(const std::vector<VarCandidate>& candidates,
                                         const Expr& current) {
  const VarExpr* var = current.as_var();
  if (!var)
    return std::nullopt;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (candidates[k].var_ident == var->ident)
      return k;
  }
  return std::nullopt;
}

std::optional<Expr> var_combo(const UiFrame& frame, const session::Session& session,
                              size_t stmt_index, const Expr& current, Ty ty,
                              const std::string& label) {
  const std::optional<std::string> current_text = current_label(session, stmt_index, current, ty);
  const char* preview = current_text ? current_text->c_str() : "<Select one option>";

  std::optional<Expr> choice;
  ImGui::PushStyleColor(ImGuiCol_Header, frame.palette.combo_header);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, frame.palette.combo_header_hovered);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, frame.palette.combo_header_active);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, frame.palette.popup_background);
  if (ImGui::BeginCombo(label.c_str(), preview)) {
    const auto& vars = var_list(session, ty);
    const std::vector<size_t> offering = offering_stmts(session, stmt_index, ty);
    const VarExpr* var = current.as_var();
    const bool has_selection = current_text.has_value();
    // Only the rows in view are labelled and drawn; the list can hold a whole long pipeline.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(offering.size()));
    while (clipper.Step()) {
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
        const size_t k = offering[static_cast<size_t>(row)];
        const interpreter::VarIdent ident = *vars[k];
        const bool selected = has_selection && var->ident == ident;
        const std::string item = candidate_label(session, ident, k, ty);
        if (ImGui::Selectable(item.c_str(), selected))
          choice = Expr(VarExpr{ident});
      }
    }
    // The empty item stands for "no input"; its id part keeps it apart from the popup itself.
    if (ImGui::Selectable("##empty", !has_selection))
      choice = Expr(LitExpr::make_nil());
    ImGui::EndCombo();
  }
  ImGui::PopStyleColor(4);
  return choice;
}

}  // namespace morvex::ui
