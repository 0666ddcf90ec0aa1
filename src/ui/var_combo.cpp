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

std::vector<VarCandidate> var_candidates(const session::Session& session, size_t stmt_index,
                                         Ty ty) {
  MV_ENSURE(ty == Ty::Mesh || ty == Ty::MeshArray,
            "Variable combo offers only meshes and mesh groups");
  const bool is_group = ty == Ty::MeshArray;
  const auto& vars = is_group ? session.mesh_array_var_per_stmt() : session.mesh_var_per_stmt();
  std::vector<VarCandidate> candidates;
  const size_t end = std::min(stmt_index, vars.size());
  for (size_t k = 0; k < end; ++k) {
    if (!vars[k])
      continue;
    // A project file may declare an identifier twice; the label names the first declaration,
    // which is the one a reference reaches.
    const std::optional<session::VarDecl> decl = session.find_var_decl(*vars[k]);
    const size_t decl_index = decl ? decl->stmt_index : k;
    const std::string_view name = decl ? decl->return_value_name : std::string_view();
    candidates.push_back({*vars[k], var_combo_label(decl_index, name, is_group)});
  }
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
  const std::vector<VarCandidate> candidates = var_candidates(session, stmt_index, ty);
  const std::optional<size_t> selected = selected_candidate(candidates, current);
  const char* preview = selected ? candidates[*selected].label.c_str() : "<Select one option>";

  std::optional<Expr> choice;
  ImGui::PushStyleColor(ImGuiCol_Header, frame.palette.combo_header);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, frame.palette.combo_header_hovered);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, frame.palette.combo_header_active);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, frame.palette.popup_background);
  if (ImGui::BeginCombo(label.c_str(), preview)) {
    for (size_t k = 0; k < candidates.size(); ++k) {
      if (ImGui::Selectable(candidates[k].label.c_str(), selected == k))
        choice = Expr(VarExpr{candidates[k].var_ident});
    }
    // The empty item stands for "no input"; its id part keeps it apart from the popup itself.
    if (ImGui::Selectable("##empty", !selected))
      choice = Expr(LitExpr::make_nil());
    ImGui::EndCombo();
  }
  ImGui::PopStyleColor(4);
  return choice;
}

}  // namespace morvex::ui
