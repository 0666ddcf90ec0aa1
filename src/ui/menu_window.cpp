/*
 * Draws the main menu in each frame and reports what the user asked for. Simple settings are
 * changed in place: the viewport mode, the used geometry flag, the flags that open other windows,
 * and the notifications. Larger work such as starting, opening, saving or exporting is only
 * returned in MenuActions for the caller to carry out, though file dialogs are run during the
 * call. New and Open can also be triggered by request flags in the project state, which is how an
 * action held back by unsaved changes resumes.
 */
#include "ui/menu_window.h"

#include <imgui.h>

#include <cfloat>

namespace morvex::ui {
namespace {

// --- Texts ---

constexpr std::string_view menu_tooltip =
    "MAIN MENU\n\nViewport information and settings.\nScreenshot and file management.";
constexpr std::string_view fps_tooltip =
    "FRAMES PER SECOND\n\n"
    "How fast the viewport is drawn with the current model on this computer. 60 FPS is the "
    "desired value; some monitors limit it to 30, some machines allow more.\n\n"
    "A sudden drop means that the model has become too heavy (too many vertices and faces) "
    "and should be reduced.";
constexpr std::string_view shaded_tooltip =
    "SHADED VIEWPORT MODE\n\nThe geometry will be shaded with solid color and no edges will be "
    "highlighted.";
constexpr std::string_view wireframes_tooltip =
    "WIREFRAME VIEWPORT MODE\n\nThe geometry will be rendered as a wireframe model, the surface "
    "will be fully transparent and only edges will be highlighted.";
constexpr std::string_view shaded_with_edges_tooltip =
    "SHADED WITH EDGES VIEWPORT MODE\n\nThe geometry will be shaded with solid color and "
    "visible edges will be highlighted.";
constexpr std::string_view xray_tooltip =
    "SHADED WITH X-RAY EDGES VIEWPORT MODE\n\nThe geometry will be shaded with solid color and "
    "all edges, including the ones hidden behind the solid color of the surfaces, will be "
    "highlighted.";
constexpr std::string_view draw_used_tooltip =
    "DRAW USED GEOMETRY IN VIEWPORT\n\nWhen enabled, used geometry will be drawn with a "
    "transparent material.\n\nUsed geometry is geometry that has been already referenced as a "
    "parameter in an operation.";
constexpr std::string_view reset_viewport_tooltip =
    "RESET VIEWPORT CAMERA\n\nSet the viewport camera to look at all visible geometry in the "
    "scene.";
constexpr std::string_view new_tooltip =
    "RESET THE PIPELINE\n\nCloses the current project and starts a new one. \n\nThe new project "
    "is not saved by default and has to be saved manually.";
constexpr std::string_view project_file_paragraph =
    "A project file holds only the operation pipeline: no geometry, just the operations and "
    "references to the OBJ files they import. Keep those OBJ files next to the project file "
    "and pass them on together with it.";
// Joined at start-up, since string views cannot be concatenated at compile time. The shared
// paragraph is constexpr and so is ready before these strings are initialised.
const std::string open_tooltip =
    std::string(
        "OPEN PROJECT FROM A .morvex FILE\n\n"
        "Opens the sequence of operations saved in a project file.\n\n") +
    std::string(project_file_paragraph);
const std::string save_tooltip =
    std::string(
        "SAVE PROJECT INTO THE CURRENT A .morvex FILE\n\n"
        "Saves the current project into its project file. The first time, a system "
        "dialog asks where to put it.\n\n") +
    std::string(project_file_paragraph);
const std::string save_as_tooltip =
    std::string(
        "SAVE PROJECT INTO A NEW .morvex FILE\n\n"
        "Saves the current project into a project file, always asking for the location "
        "in a system dialog.\n\n") +
    std::string(project_file_paragraph);
constexpr std::string_view screenshot_tooltip =
    "SAVE SCREENSHOT\n\nOpens a system dialog for saving the current viewport into a PNG file.";
constexpr std::string_view export_obj_tooltip =
    "EXPORT OBJ\n\nOpens a system dialog for exporting all unused geometry into an OBJ file.";
constexpr std::string_view export_busy_warning =
    "WARNING: All operations must be executed before exporting.";
constexpr std::string_view export_empty_warning =
    "WARNING: Can not export empty scene.\nTry adding operations to the pipeline and executing "
    "first.";
constexpr std::string_view about_tooltip = "ABOUT Morvex\n\nProgram description and credits.";

// --- Project dialogs ---

constexpr std::string_view project_patterns[] = {"*.morvex"};
constexpr std::string_view project_description = "Morvex project (.morvex)";

// The answer is handed on unchanged as open_path; reading the file is left to the caller.
std::optional<std::string> open_project_dialog(const MenuDialogs& dialogs) {
  return dialogs.open_file("Open", "", project_patterns, project_description);
}

// Serves both "Save as..." and a first "Save", and suggests a file name to start from.
std::optional<std::string> save_project_dialog(const MenuDialogs& dialogs) {
  return dialogs.save_file("Save", "new_project.morvex", project_patterns, project_description);
}

// Applies to the item submitted last, so it must follow its widget with no other item in between.
// Straight after Begin that item is the window's title bar.
void tooltip(const UiFrame& frame, std::string_view text, std::string_view warning = {}) {
  if (ImGui::IsItemHovered())
    show_tooltip(frame, text, warning);
}

// One radio button. The label doubles as its Dear ImGui id, so it must be unique within the
// window.
struct ModeChoice {
  const char* label;
  ViewportMode mode;
  std::string_view tooltip;
  const char* notification;
};

// The order here is the order on screen.
const ModeChoice mode_choices[] = {
    {"Shaded", ViewportMode::Shaded, shaded_tooltip, "Viewport mode changed to Shaded."},
    {"Wireframes", ViewportMode::Wireframes, wireframes_tooltip,
     "Viewport mode changed to Wireframes."},
    {"Shaded with Edges", ViewportMode::ShadedWithEdges, shaded_with_edges_tooltip,
     "Viewport mode changed to Shaded with Edges (Wireframes)."},
    {"X-RAY", ViewportMode::XRay, xray_tooltip,
     "Viewport mode changed to X-Ray: Shaded with internal Edges (Wireframes)."},
};

}  // namespace

// Requests are handled only while the window's contents are drawn. If Begin returns false, the
// request flags stay set for a later frame and the returned actions keep their defaults.
MenuActions menu_window(const UiFrame& frame, std::chrono::steady_clock::time_point frame_time,
                        ViewportMode& viewport_mode, bool& draw_used_geometry,
                        ProjectState& project, const session::Session& session,
                        Notifications& notifications, bool& screenshot_window_open,
                        bool& about_window_open, const MenuDialogs& dialogs) {
  MenuActions actions;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A width of -FLT_MIN stretches a button to the right edge of the content area; a height of 0
  // means the default height.
  const ImVec2 full_width(-FLT_MIN, 0.0f);

  // Has to be current when Begin draws the title bar; the contents switch to the regular font.
  ImGui::PushFont(frame.bold_font);  // the title
  // Leaves a margin of 10 at the top and right: on a display 1280 wide the window spans x = 1110
  // to 1270.
  ImGui::SetNextWindowPos(ImVec2(((display.x - 20.0f) + 10.0f) - 160.0f, 10.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(160.0f, 321.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin("Menu", nullptr, flags)) {
    ImGui::PushFont(frame.regular_font);
    tooltip(frame, menu_tooltip);  // the title bar

    // Dear ImGui's figure is an average over recent frames, so a single slow frame hardly moves
    // it.
    ImGui::Text("%.3f fps", ImGui::GetIO().Framerate);
    tooltip(frame, fps_tooltip);

    // Viewport mode; a click notifies even when the mode was already active.
    for (const ModeChoice& choice : mode_choices) {
      if (ImGui::RadioButton(choice.label, viewport_mode == choice.mode)) {
        // Takes effect within the loop, so the buttons still to come compare with the new mode,
        // while those already drawn show the old one until the next frame.
        viewport_mode = choice.mode;
        notifications.push(frame_time, choice.notification, NotificationLevel::Info);
      }
      tooltip(frame, choice.tooltip);
    }

    // Checkbox flips the flag before it returns true, so the message is chosen by the new state.
    if (ImGui::Checkbox("Draw used geometry", &draw_used_geometry)) {
      actions.draw_used_toggled = true;
      notifications.push(frame_time,
                         draw_used_geometry ? "Viewport now draws used geometry."
                                            : "Viewport now doesn't draw used geometry.",
                         NotificationLevel::Info);
    }
    tooltip(frame, draw_used_tooltip);

    actions.reset_viewport = ImGui::Button("Reset viewport", full_width);
    if (actions.reset_viewport)
      notifications.push(frame_time, "Viewport camera reset to fit all visible geometry.",
                         NotificationLevel::Info);
    tooltip(frame, reset_viewport_tooltip);

    ImGui::Separator();

    // New and Open ask first when there are unsaved changes and nothing is pending yet; after
    // "Discard changes" the request comes back with the action still pending and goes ahead.
    const bool new_clicked = ImGui::Button("New", full_width);
    tooltip(frame, new_tooltip);
    // With unsaved changes, a first click only reports the pending action. When new_requested
    // arrives with project.pending_action set, the condition fails and new_project is set instead.
    // Without unsaved changes the click goes through directly.
    if (new_clicked || project.new_requested) {
      if (project.unsaved_changes && !project.pending_action)
        actions.pending_action = PendingAction::NewProject;
      else
        actions.new_project = true;
      // Reset on both branches, after the test, so an action that was pending once cannot let a
      // later click skip the question. The newly reported action is not lost, because it sits in
      // `actions`, not in `project`.
      project.pending_action.reset();
      project.new_requested = false;
    }

    const bool open_clicked = ImGui::Button("Open", full_width);
    tooltip(frame, open_tooltip);
    if (open_clicked || project.open_requested) {
      // Same scheme as for New. The file dialog appears only once the question about unsaved
      // changes is settled or was not needed.
      if (project.unsaved_changes && !project.pending_action)
        actions.pending_action = PendingAction::OpenProject;
      else
        actions.open_path = open_project_dialog(dialogs);
      project.pending_action.reset();
      project.open_requested = false;
    }

    ImGui::Separator();

    // A project that already has a path is saved there without a dialog. Either way this only
    // fills in save_path.
    if (ImGui::Button("Save", full_width))
      actions.save_path = project.path ? project.path : save_project_dialog(dialogs);
    tooltip(frame, save_tooltip);

    if (ImGui::Button("Save as...", full_width))
      actions.save_path = save_project_dialog(dialogs);
    tooltip(frame, save_as_tooltip);

    if (ImGui::Button("Save screenshot...", full_width))
      screenshot_window_open = true;
    tooltip(frame, screenshot_tooltip);

    // Export needs every edit interpreted and something to export.
    const bool busy = session.last_edit_time().has_value() || session.interpret_request();
    // Judged by the number of statements alone.
    const bool empty = session.stmts().empty();
    // Declared outside the block so that the result outlives `disabled`, whose scope covers just
    // the button and ends before the tooltip is drawn.
    bool export_clicked = false;
    {
      DisabledStyle disabled(busy || empty);
      export_clicked = ImGui::Button("Export OBJ...", full_width);
    }
    // Tested again so that a click on the greyed button counts for nothing, however the style
    // treats input.
    actions.export_obj = export_clicked && !busy && !empty;
    // Both reasons can hold at once and are then joined by a line break; with neither, the text
    // stays empty.
    std::string warning;
    if (busy)
      warning += export_busy_warning;
    if (busy && empty)
      warning += '\n';
    if (empty)
      warning += export_empty_warning;
    tooltip(frame, export_obj_tooltip, warning);

    ImGui::Separator();
    // Only ever set here; the modal's own close button clears it.
    if (ImGui::Button("About", full_width))
      about_window_open = true;
    tooltip(frame, about_tooltip);

    ImGui::PopFont();
  }
  // End is due whatever Begin returned, and the title font was pushed before Begin, so both calls
  // stay outside the if. The regular font is popped inside, where it was pushed.
  ImGui::End();
  ImGui::PopFont();
  return actions;
}

}  // namespace morvex::ui
