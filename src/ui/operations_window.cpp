/*
 * Draws the run, remove and autorun controls above a grid with one button per operation, then
 * carries out what was clicked. Button availability is read from the session once, before drawing,
 * and both drawing helpers work from that snapshot. They only record requests in an
 * OperationsActions and push notifications for adding and removing; the session itself changes
 * after the window has ended. A new statement gets its arguments from the parameter defaults and
 * from the newest mesh variables already in the pipeline.
 */
#include "ui/operations_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cfloat>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace morvex::ui {

using interpreter::Expr;
using interpreter::FuncIdent;
using interpreter::LitExpr;
using interpreter::ParamInfo;
using interpreter::VarExpr;
using interpreter::VarIdent;

namespace {

constexpr std::string_view operations_tooltip =
    "AVAILABLE OPERATIONS\n\nA list of available operations to be stacked into the sequence of "
    "operations in the Operation pipeline.";

constexpr std::string_view run_tooltip =
    "RUN RECOMPUTATION OF THE OPERATION PIPELINE\n\n"
    "Runs the operations of the Operation pipeline from the top to the bottom. Editing of the "
    "pipeline is disabled while it runs. An operation that fails on invalid input stops the "
    "run, and the error is reported in the console of that operation.";
constexpr std::string_view run_warning =
    "\nWARNING: The execution cannot be stopped. If it takes long time or crashes, the unsaved "
    "progress of the .morvex project file will be lost!";

constexpr std::string_view remove_tooltip =
    "REMOVE LAST OPERATION FROM THE OPERATION PIPELINE\n\nOnly the last operation in the "
    "sequence of operations stacked into the Operation pipeline can be removed.";
constexpr std::string_view remove_warning = "\nThe removal cannot be undone!";

constexpr std::string_view autorun_tooltip =
    "RUN RECOMPUTATION OF THE OPERATION PIPELINE AUTOMATICALLY\n\n"
    "Runs the operations of the Operation pipeline from the top to the bottom automatically "
    "whenever a parameter or an operation changes.";
constexpr std::string_view autorun_warning =
    "\nWARNING: The execution may take long or even hang the computer! If not sure how heavy is "
    "the geometry, turn the automatic recomputation off. The execution cannot be stopped. If it "
    "takes long time or crashes, the unsaved progress of the .morvex project file will be lost!";

// Operations come in families by thousands; each family starts a new row of the grid.
constexpr uint64_t func_group_size = 1000;
constexpr int grid_columns = 3;

// Scans from the back, so the latest statement that has a variable wins: {v0, none, v2, none}
// gives v2. An empty list, or one with no variable in it, gives nil.
Expr newest_var_or_nil(const std::vector<std::optional<VarIdent>>& vars) {
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    if (*it)
      return VarExpr{**it};
  }
  return LitExpr::make_nil();
}

// Picks the starting argument by the type of the parameter's refinement. Numbers without a default
// become zero, and vectors fill each component separately, so a Float2 with only default_x = 1
// starts as (1, 0). Mesh parameters refer to an existing variable instead of holding a literal.
Expr default_arg(const ParamInfo& param, const std::vector<std::optional<VarIdent>>& mesh_vars,
                 const std::vector<std::optional<VarIdent>>& mesh_array_vars) {
  return std::visit(
      [&](const auto& r) -> Expr {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, interpreter::RefinementBoolean>) {
          return LitExpr::make_boolean(r.default_value);
        } else if constexpr (std::is_same_v<R, interpreter::RefinementInt>) {
          return LitExpr::make_int(r.default_value.value_or(0));
        } else if constexpr (std::is_same_v<R, interpreter::RefinementUint>) {
          return LitExpr::make_uint(r.default_value.value_or(0u));
        } else if constexpr (std::is_same_v<R, interpreter::RefinementFloat>) {
          return LitExpr::make_float(r.default_value.value_or(0.0f));
        } else if constexpr (std::is_same_v<R, interpreter::RefinementFloat2>) {
          return LitExpr::make_float2(
              glm::vec2(r.default_x.value_or(0.0f), r.default_y.value_or(0.0f)));
        } else if constexpr (std::is_same_v<R, interpreter::RefinementFloat3>) {
          return LitExpr::make_float3(glm::vec3(
              r.default_x.value_or(0.0f), r.default_y.value_or(0.0f), r.default_z.value_or(0.0f)));
        } else if constexpr (std::is_same_v<R, interpreter::RefinementString>) {
          return LitExpr::make_string(std::string(r.default_value));
        } else if constexpr (std::is_same_v<R, interpreter::RefinementMesh>) {
          return newest_var_or_nil(mesh_vars);
        } else {
          // Stops the build when the refinement variant gains a type that has no branch here,
          // instead of treating it as a mesh array.
          static_assert(std::is_same_v<R, interpreter::RefinementMeshArray>);
          return newest_var_or_nil(mesh_array_vars);
        }
      },
      param.refinement);
}

// Fills `actions` from the three controls without touching the session. Each tooltip check has to
// come right after its own widget, because IsItemHovered asks about the last item submitted.
void draw_controls(const UiFrame& frame, const OperationsButtonStates& states,
                   session::TimePoint now, Notifications& notifications,
                   OperationsActions& actions) {
  ImGui::Columns(2, "Controls columns", false);

  // --- Run ---
  ImGui::PushStyleColor(ImGuiCol_Button, frame.palette.button);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, frame.palette.button_hovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, frame.palette.button_active);
  ImGui::PushStyleColor(ImGuiCol_Text, frame.palette.button_text);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, frame.palette.button_text);
  {
    const DisabledStyle disabled(!states.can_run);
    ImGui::PushFont(frame.bold_font);
    // The negative width stretches the button to the right edge of its column. The click counts
    // only together with can_run, so the result does not depend on what the disabled style does
    // with input.
    actions.run = ImGui::Button("Run (Enter)", ImVec2(-FLT_MIN, 25)) && states.can_run;
    ImGui::PopFont();
  }
  // Matches the five colours pushed above; adding or dropping a push means changing this number
  // too.
  ImGui::PopStyleColor(5);
  if (ImGui::IsItemHovered())
    show_tooltip(frame, run_tooltip, run_warning);

  // --- Remove last ---
  ImGui::NextColumn();
  {
    const DisabledStyle disabled(!states.can_remove);
    // can_remove is false for an empty pipeline, so neither the request nor its message arises
    // when there is nothing to remove.
    if (ImGui::Button("Remove last operation (Del)", ImVec2(-FLT_MIN, 25)) && states.can_remove) {
      actions.remove_last = true;
      notifications.push(now, "Removed last operation from the Operation pipeline.",
                         NotificationLevel::Warning);
    }
  }
  if (ImGui::IsItemHovered())
    show_tooltip(frame, remove_tooltip, remove_warning);

  // --- Autorun, always usable ---
  ImGui::Columns(1, "Autorun columns", false);
  // The checkbox edits this copy in place, so it has to start from the session's current setting.
  // Its return value tells whether the user toggled it in this frame.
  actions.autorun = states.autorun;
  actions.autorun_changed = ImGui::Checkbox("Run automatically", &actions.autorun);
  if (ImGui::IsItemHovered())
    show_tooltip(frame, autorun_tooltip, autorun_warning);
}

// Lays the buttons out row by row in the order of session.funcs(). The grouping needs the
// operations of one family to be adjacent in that order, since a new row starts wherever the
// family differs from that of the previous operation.
void draw_operation_grid(const UiFrame& frame, const session::Session& session,
                         const OperationsButtonStates& states, session::TimePoint now,
                         Notifications& notifications, OperationsActions& actions) {
  ImGui::Columns(grid_columns, "Add operations columns", false);
  int cell_count = 0;
  uint64_t previous_group = 0;
  for (const auto& [ident, func] : session.funcs()) {
    const uint64_t group = ident.value / func_group_size;
    // The family is the ident divided by 1000, so 1999 belongs to family 1 and 2000 to family 2.
    // Family 0 gets no separator when it comes first, because previous_group starts at 0.
    if (group != previous_group) {
      // Fills up the unfinished row so that the next family begins in the first column. After 4
      // buttons, two empty cells bring the count to 6; after 3, nothing is added.
      while (cell_count % grid_columns != 0) {
        ImGui::NextColumn();
        ++cell_count;
      }
      ImGui::Separator();
    }
    const interpreter::FuncInfo& info = func->info();
    // The label is also the button's ImGui id, so operation names must differ from one another.
    const std::string label(info.name);
    if (ImGui::Button(label.c_str(), ImVec2(-FLT_MIN, 20)) && states.can_add) {
      // Only the ident is kept here; the statement is built after drawing, once the loop over the
      // function table is done.
      actions.add_func = ident;
      notifications.push(now,
                         fmt::format("Added new operation to the Operation pipeline: {}.", label),
                         NotificationLevel::Info);
    }
    if (ImGui::IsItemHovered() && !info.description.empty())
      show_tooltip(frame, info.description);
    ImGui::NextColumn();
    ++cell_count;
    previous_group = group;
  }
  // Returns to a single column, so that whatever is drawn next in the window spans its full width.
  ImGui::Columns(1);
}

}  // namespace

// A delay held by the session means that autorun is on, and manual running is then off. An idle
// session with no statements and no autorun can run and add but not remove.
OperationsButtonStates operations_button_states(const session::Session& session) {
  const bool interpreting = session.is_interpreting();
  const bool autorun = session.autorun_delay().has_value();
  return {
      .can_run = !interpreting && !autorun,
      .can_remove = !interpreting && !session.stmts().empty(),
      .can_add = !interpreting,
      .autorun = autorun,
  };
}

// Returns one argument per parameter in the same order, which is the count the pipeline window
// compares against when it draws the statement.
std::vector<Expr> new_stmt_args(std::span<const ParamInfo> params,
                                const std::vector<std::optional<VarIdent>>& mesh_vars,
                                const std::vector<std::optional<VarIdent>>& mesh_array_vars) {
  std::vector<Expr> args;
  args.reserve(params.size());
  for (const ParamInfo& param : params)
    args.push_back(default_arg(param, mesh_vars, mesh_array_vars));
  return args;
}

// The title is drawn in bold and the content in the regular font, hence the nested font pushes;
// the inner pair stays inside the Begin branch, while End and the outer pop run in either case.
bool operations_window(const UiFrame& frame, session::TimePoint now, session::Session& session,
                       Notifications& notifications, session::Duration autorun_delay) {
  const OperationsButtonStates states = operations_button_states(session);
  OperationsActions actions;

  const float height = ImGui::GetIO().DisplaySize.y;
  ImGui::PushFont(frame.bold_font);
  // At a display height of 1080 the window starts at y = 730.2 and is 339.8 high, ending at 1070.
  // The pipeline window ends at 720.2, so a gap of 10 remains between them; changing the 0.67 or
  // 0.33 share means adjusting both windows.
  ImGui::SetNextWindowPos(ImVec2(10, (height - 20) * 0.67f + 20), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(400, (height - 20) * 0.33f - 10), ImGuiCond_Always);
  if (ImGui::Begin(
          "Operations", nullptr,
          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
    ImGui::PushFont(frame.regular_font);
    // Right after Begin the last item is the title bar.
    if (ImGui::IsItemHovered())
      show_tooltip(frame, operations_tooltip);
    draw_controls(frame, states, now, notifications, actions);
    ImGui::Separator();
    {
      const DisabledStyle disabled(!states.can_add);
      draw_operation_grid(frame, session, states, now, notifications, actions);
    }
    ImGui::PopFont();
  }
  ImGui::End();
  ImGui::PopFont();

  // --- Carry out the actions ---
  if (actions.add_func) {
    // The ident was taken from this same table while drawing, so the lookup finds it.
    const interpreter::Func& func = *session.funcs().at(*actions.add_func);
    // The arguments are chosen before the statement is pushed, so a mesh input can refer only to
    // the result of an earlier statement and not to its own.
    std::vector<Expr> args = new_stmt_args(func.param_info(), session.mesh_var_per_stmt(),
                                           session.mesh_array_var_per_stmt());
    const VarIdent var_ident = session.allocate_var_ident();
    session.push_prog_stmt(
        now,
        interpreter::Stmt{{var_ident, interpreter::CallExpr{*actions.add_func, std::move(args)}}});
    // The pipeline window scrolls to its end and clears this flag when it next draws its content.
    frame.shared.scroll_pipeline_to_bottom = true;
  }
  if (actions.run) {
    notifications.push(now, "Execution of the Operation pipeline has started...",
                       NotificationLevel::Info);
    session.interpret();
  }
  if (actions.remove_last)
    session.pop_prog_stmt(now);
  // Called only on a toggle, so the session is not given the delay again in each frame. An empty
  // optional turns autorun off.
  if (actions.autorun_changed)
    session.set_autorun_delay(actions.autorun ? std::optional(autorun_delay) : std::nullopt);
  // True only when a statement was added or removed; running and toggling autorun leave the
  // statements as they are and do not count.
  return actions.add_func.has_value() || actions.remove_last;
}

}  // namespace morvex::ui
