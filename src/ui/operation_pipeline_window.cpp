#include "ui/operation_pipeline_window.h"

#include "base/u32.h"
#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "interpreter/interpret_result.h"
#include "ui/param_widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

namespace morvex::ui {

using interpreter::CallExpr;
using interpreter::Expr;
using interpreter::Func;
using interpreter::InterpretError;
using interpreter::LogMessage;
using interpreter::LogMessageLevel;
using interpreter::ParamInfo;
using interpreter::Stmt;

namespace {

constexpr std::string_view pipeline_tooltip =
    "OPERATION PIPELINE\n\n"
    "The Operation pipeline is an ordered sequence of operations, run from the top to the "
    "bottom, that generates the geometry in the viewport. Each operation is configured through "
    "its parameters and inputs, such as a mesh, a mesh group or a file path.\n\n"
    "Every operation produces a mesh or a mesh group that later operations can take as input. "
    "By default only the results that no later operation uses are drawn. An operation can take "
    "only the results of the operations above it.\n\n"
    "Any parameter can be changed at any time and everything below it follows, which makes the "
    "pipeline a parametric model.\n\n"
    "A project file holds the pipeline but not the imported models, so one pipeline can be "
    "reused as a tool on other input models.";

// One argument change of this frame.
struct PipelineEdit {
  size_t stmt_index;
  size_t arg_index;
  Expr arg;
};

const Func* find_func(const session::Session& session, interpreter::FuncIdent ident) {
  const auto it = session.funcs().find(ident);
  return it == session.funcs().end() ? nullptr : it->second.get();
}

bool stmt_failed(const std::optional<InterpretError>& error, size_t stmt_index) {
  if (!error)
    return false;
  const uint64_t failed_index = std::visit([](const auto& e) { return e.stmt_index; }, *error);
  return failed_index == stmt_index;
}

const ImVec4& level_colour(const UiPalette& palette, LogMessageLevel level) {
  switch (level) {
    case LogMessageLevel::Info:
      return palette.info_text;
    case LogMessageLevel::Warning:
      return palette.warning_text;
    case LogMessageLevel::Error:
      break;
  }
  return palette.error_text;
}

// A wrapped line in the warning colour, for what the window cannot show as widgets.
void draw_note(const UiFrame& frame, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, frame.palette.warning_text);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void draw_console(const UiFrame& frame, const session::Session& session, size_t stmt_index) {
  const std::string label = fmt::format("##console{}", stmt_index);
  if (ImGui::BeginChild(label.c_str(), ImVec2(0, 40), false,
                        ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
    ImGui::PushTextWrapPos(380);
    const std::vector<LogMessage>& lines = session.stmt_logs()[stmt_index];
    for (const LogMessage& line : lines) {
      ImGui::PushStyleColor(ImGuiCol_Text, level_colour(frame.palette, line.level));
      ImGui::TextUnformatted(line.message.data(), line.message.data() + line.message.size());
      ImGui::PopStyleColor();
    }
    uint32_t& shown_count = frame.shared.console_line_counts[stmt_index];
    const uint32_t line_count = to_u32(lines.size());
    if (line_count > shown_count) {
      ImGui::SetScrollHereY(0.5f);
      shown_count = line_count;
    }
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

void draw_header_tooltip(const UiFrame& frame, const session::Session& session, const Func* func,
                         bool failed) {
  if (failed) {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, frame.palette.error_header_hovered);
    std::string& buffer = frame.shared.text_buffer;
    buffer = interpreter::to_string(*session.last_error());
    show_tooltip(frame, buffer);
    buffer.clear();
    ImGui::PopStyleColor();
  } else if (func && !func->info().description.empty()) {
    show_tooltip(frame, func->info().description);
  }
}

// What the widgets of one frame reported.
struct PipelineInput {
  std::optional<PipelineEdit> edit;  // applied at the end of the frame
  bool editing = false;              // a widget is held or typed into
};

void draw_params(const UiFrame& frame, const session::Session& session, size_t stmt_index,
                 const Func& func, bool interpreting, PipelineInput& input) {
  const CallExpr& call = session.stmts()[stmt_index].var_decl.init_expr;
  const std::span<const ParamInfo> params = func.param_info();
  // Only a hand-edited project file can hold another number of arguments; the interpreter
  // reports it, and the arguments that have a parameter stay editable.
  if (call.args.size() != params.size()) {
    draw_note(frame, fmt::format("The operation takes {} inputs but the statement holds {}.",
                                 params.size(), call.args.size()));
  }
  const size_t shown = std::min(params.size(), call.args.size());
  for (size_t j = 0; j < shown; ++j) {
    const ParamInfo& param = params[j];
    const Expr& arg = call.args[j];
    const std::string label = fmt::format("{}##{}-{}", param.name, stmt_index, j);
    if (arg_fits(param.refinement, arg)) {
      std::optional<ParamChange> change =
          param_widget(frame, session, stmt_index, param, arg, label, interpreting);
      input.editing = input.editing || ImGui::IsItemActive();
      if (change && change->typing) {
        frame.shared.pending_text_entry =
            PendingTextEntry{stmt_index, j, std::move(change->arg), GImGui->ActiveId};
      } else if (change) {
        input.edit = PipelineEdit{stmt_index, j, std::move(change->arg)};
      }
    } else {
      draw_note(frame, fmt::format("{}: {} does not fit this input.", param.name,
                                   interpreter::to_string(arg)));
    }
    if (ImGui::IsItemHovered() && !param.description.empty())
      show_tooltip(frame, param.description);
  }
}

void draw_stmt(const UiFrame& frame, const session::Session& session, size_t stmt_index,
               bool interpreting, PipelineInput& input) {
  const CallExpr& call = session.stmts()[stmt_index].var_decl.init_expr;
  const Func* func = find_func(session, call.ident);
  const bool failed = stmt_failed(session.last_error(), stmt_index);

  // --- Header ---
  if (failed) {
    ImGui::PushStyleColor(ImGuiCol_Header, frame.palette.error_header);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, frame.palette.error_header_hovered);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, frame.palette.error_header_hovered);
    ImGui::PushStyleColor(ImGuiCol_Text, frame.palette.tooltip_text);
  }
  const std::string header = stmt_header_label(session, stmt_index);
  const bool open = ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
  if (ImGui::IsItemHovered())
    draw_header_tooltip(frame, session, func, failed);
  if (failed)
    ImGui::PopStyleColor(4);
  if (!open)
    return;

  // --- Parameters and console ---
  ImGui::Indent();
  {
    const DisabledStyle disabled(interpreting);
    if (func) {
      draw_params(frame, session, stmt_index, *func, interpreting, input);
    } else {
      draw_note(frame,
                "This operation is unknown to this version of the program, so its inputs "
                "cannot be shown.");
    }
    draw_console(frame, session, stmt_index);
  }
  ImGui::Unindent();
}

// The height of statement `stmt_index` before it was ever drawn: an open section with one row
// per argument and the console.
float estimated_stmt_height(const session::Session& session, size_t stmt_index) {
  const float row = ImGui::GetFrameHeightWithSpacing();
  const size_t arg_count = session.stmts()[stmt_index].var_decl.init_expr.args.size();
  return row * static_cast<float>(arg_count + 1) + 40.0f + ImGui::GetStyle().ItemSpacing.y;
}

// Draws the statements that fall into the window's visible part. Each one outside it only
// moves the layout on by the height it had when it was last drawn (an estimate before that),
// so a frame costs what the window shows, however long the pipeline is; the scroll range
// still covers every statement.
void draw_visible_stmts(const UiFrame& frame, const session::Session& session, bool interpreting,
                        PipelineInput& input) {
  const float view_top = ImGui::GetScrollY();
  const float view_bottom = view_top + ImGui::GetWindowHeight();
  std::vector<float>& heights = frame.shared.stmt_heights;
  bool last_skipped = false;
  for (size_t i = 0; i < session.stmts().size(); ++i) {
    const float top = ImGui::GetCursorPosY();
    const float height = heights[i] > 0.0f ? heights[i] : estimated_stmt_height(session, i);
    last_skipped = top + height < view_top || top > view_bottom;
    if (last_skipped) {
      ImGui::SetCursorPosY(top + height);
      continue;
    }
    draw_stmt(frame, session, i, interpreting, input);
    heights[i] = ImGui::GetCursorPosY() - top;
  }
  // An empty item at the end, so that the layout's last line is below the last statement
  // (scrolling to the end goes by it).
  if (last_skipped)
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Replaces argument `arg_index` of statement `stmt_index`, under the same variable.
void apply_edit(session::Session& session, session::TimePoint now, const PipelineEdit& edit) {
  const Stmt& stmt = session.stmts()[edit.stmt_index];
  Stmt changed{{stmt.var_decl.ident,
                interpreter::with_arg_at(stmt.var_decl.init_expr, edit.arg_index, edit.arg)}};
  session.set_prog_stmt_at(now, edit.stmt_index, changed);
}

// A text entry of an earlier frame whose field is no longer edited, left before this window
// was drawn (another window took the click, or Tab moved on): its text applies now, before
// the widgets draw, so that they build on it.
std::optional<PipelineEdit> take_left_text_entry(const UiFrame& frame,
                                                 const session::Session& session) {
  std::optional<PendingTextEntry> pending = std::exchange(frame.shared.pending_text_entry, {});
  // While the field is still active it reports its text again in this frame, if it differs.
  if (!pending || GImGui->ActiveId == pending->item_id)
    return std::nullopt;
  const std::vector<Stmt>& stmts = session.stmts();
  if (pending->stmt_index >= stmts.size() ||
      pending->arg_index >= stmts[pending->stmt_index].var_decl.init_expr.args.size())
    return std::nullopt;
  return PipelineEdit{pending->stmt_index, pending->arg_index, std::move(pending->arg)};
}

}  // namespace

std::string stmt_header_label(const session::Session& session, size_t stmt_index) {
  const interpreter::FuncIdent ident = session.stmts()[stmt_index].var_decl.init_expr.ident;
  if (const Func* func = find_func(session, ident))
    return fmt::format("#{} {} ##{}", stmt_index + 1, func->info().name, stmt_index);
  return fmt::format("#{} Unknown operation {} ##{}", stmt_index + 1, interpreter::to_string(ident),
                     stmt_index);
}

bool operation_pipeline_window(const UiFrame& frame, session::TimePoint now,
                               session::Session& session) {
  const size_t stmt_count = session.stmts().size();
  frame.shared.console_line_counts.resize(stmt_count, 0);
  frame.shared.stmt_heights.resize(stmt_count, 0.0f);
  const bool interpreting = session.is_interpreting();
  bool edited = false;
  if (const std::optional<PipelineEdit> left = take_left_text_entry(frame, session)) {
    edited = true;
    if (!interpreting)
      apply_edit(session, now, *left);
  }
  PipelineInput input;

  const float height = ImGui::GetIO().DisplaySize.y;
  ImGui::PushFont(frame.bold_font);
  ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(400, (height - 20) * 0.67f), ImGuiCond_Always);
  if (ImGui::Begin(
          "Operation pipeline", nullptr,
          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
    ImGui::PushFont(frame.regular_font);
    // Right after Begin the last item is the title bar.
    if (ImGui::IsItemHovered())
      show_tooltip(frame, pipeline_tooltip);
    draw_visible_stmts(frame, session, interpreting, input);
    ImGui::PopFont();
    if (frame.shared.scroll_pipeline_to_bottom) {
      ImGui::SetScrollHereY(0.5f);
      frame.shared.scroll_pipeline_to_bottom = false;
    }
  }
  ImGui::End();
  ImGui::PopFont();

  if (input.edit && !interpreting)
    apply_edit(session, now, *input.edit);
  // Autorun waits while a field is held or typed into, so that a run never cuts an edit.
  session.set_edit_in_progress(input.editing);
  return edited || input.edit.has_value();
}

}  // namespace morvex::ui
