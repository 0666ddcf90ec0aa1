/*
 * Draws a modal popup made of fixed texts and two pictures, rebuilt in each frame it is shown. The
 * texts are compile-time string views, and small helpers put them on screen using whatever font
 * and wrap position are current. The main function therefore sets up colour, bold font and wrap
 * width first, and the helpers put the regular font on top for running text. Visibility lives in
 * the caller's flag: it is read to open the popup and handed to Dear ImGui, whose close button
 * clears it. Each push has its pop in reverse order.
 */
#include "ui/about_window.h"

#include <imgui.h>

#include <string_view>

namespace morvex::ui {
namespace {

// --- Texts ---

constexpr std::string_view title = "Morvex 0.1 alpha";
constexpr std::string_view makers = "Morvex Studio, morvex.example, 2020";

// The program is made by its community; each role credits the project as a whole.
constexpr std::string_view credits[] = {
    "Concept and design: Morvex contributors",
    "Geometry and voxel kernel: Morvex contributors",
    "Operation pipeline and interpreter: Morvex contributors",
    "Rendering: Morvex contributors",
    "User interface and artwork: Morvex contributors",
};

// The pieces are joined by the compiler, so each must carry its own trailing space; the double
// newlines become blank lines when drawn.
constexpr std::string_view description =
    "Morvex is a tool for experimental form finding. It hybridises 3-D models: imported "
    "meshes and generated shapes pass through a reconfigurable pipeline of operations "
    "(transformations, voxel booleans, smoothing, subdivision and more), and every result can "
    "be fed into later operations.\n\n"
    "Every parameter of every operation stays editable, so the pipeline is a parametric "
    "model: change one value and the sequence is computed again. A pipeline holds no "
    "geometry of its own and can be reused on other input models.\n\n"
    "Morvex is at an early stage of development. Expect missing features, rough edges and "
    "the occasional crash, and save your projects often.";

constexpr std::string_view partners =
    "Morvex was produced within the Creative Tools 2020 programme of Morvex Studio, as part "
    "of the project Hybrid Form Finding.";

constexpr std::string_view source_license =
    "The source code of Morvex is distributed under the MIT License: you may use, copy, "
    "modify, merge, publish, distribute, sublicense and sell copies of it, provided that the "
    "copyright notice and the licence text are kept with every copy. It is provided \"as "
    "is\", without warranty of any kind.\n\n"
    "The source code is published at https://morvex.example/source. Morvex builds on "
    "open-source libraries, each under its own licence (listed with the source), and uses the "
    "Space Mono fonts under the SIL Open Font License 1.1.";

constexpr std::string_view eula_heading = "END-USER LICENSE AGREEMENT of Morvex";

// One entry per paragraph, without newlines at the end, because eula() adds the blank line after
// each one.
constexpr std::string_view eula_introduction[] = {
    "This End-User License Agreement (\"Agreement\") is a legal agreement between you and "
    "Morvex Studio (\"the Licensor\") for the Morvex software, including its pictures, fonts "
    "and documentation (\"the Software\").",
    "By installing, copying or using the Software you agree to be bound by this Agreement. If "
    "you do not agree, do not install or use the Software.",
    "This Agreement covers the Software as the Licensor distributes it in executable form. "
    "The source code is licensed separately under the MIT License, and nothing in this "
    "Agreement limits the rights that licence gives you.",
};

// There is room for three paragraphs per section. A shorter section leaves the remaining views
// empty and eula() skips them; a fourth paragraph needs a larger array.
struct EulaSection {
  std::string_view heading;
  std::string_view paragraphs[3];
};

constexpr EulaSection eula_sections[] = {
    {"LICENSE AGREEMENT",
     {"The Licensor grants you a free, non-exclusive, worldwide licence to install and use "
      "the Software on any number of computers, for any purpose, including commercial work.",
      "The Software is an early alpha version. It is provided \"as is\", without warranty of "
      "any kind, express or implied, including the warranties of merchantability, fitness "
      "for a particular purpose and non-infringement. You use it at your own risk; the "
      "Software may fail and lose unsaved work.",
      "In no event shall the Licensor be liable for any claim, damages or other liability "
      "arising from the use of, or the inability to use, the Software."}},
    {"INTELLECTUAL PROPERTY AND OWNERSHIP",
     {"The name Morvex, its logos and the pictures shown by the Software belong to the "
      "Licensor. This Agreement gives you no right to use them for your own products or "
      "services.",
      "The models you create with the Software, and the project, OBJ and picture files you "
      "save with it, belong to you.",
      "Third-party components included in the Software remain the property of their authors "
      "and are licensed under their own terms."}},
    {"TERMINATION",
     {"This Agreement is effective until terminated. It terminates by itself if you fail to "
      "comply with any of its terms; you must then stop using the Software and delete your "
      "copies of it.",
      "The provisions on warranty, liability and intellectual property survive termination.",
      {}}},
    {"GOVERNING LAW",
     {"This Agreement is governed by the laws of the place where the Licensor has its "
      "registered office, without regard to conflict-of-law rules.",
      "If any provision of this Agreement is held to be unenforceable, the remaining "
      "provisions stay in full force.",
      {}}},
};

// --- Drawing ---

void text(std::string_view s) {
  // Passing both ends means the view needs no terminating null, and a percent sign in the text is
  // printed as it is, not read as a format.
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

// A wrapped body text in the regular font.
void body(const UiFrame& frame, std::string_view s) {
  // Pushed on top of the bold font that about_window keeps current, so the headings after this
  // call are bold again.
  ImGui::PushFont(frame.regular_font);
  text(s);
  ImGui::PopFont();
}

// Fits the picture to the window width and derives the height from its aspect ratio. In a window
// 1000 wide, a 1931 x 1080 picture is drawn 950 wide and about 531 high.
void picture(const UiPicture& p, float window_width) {
  // A picture without width is left out and takes no space, since the height below divides by the
  // width.
  if (p.width == 0)
    return;
  const float width = 0.95f * window_width;
  const float height = static_cast<float>(p.height) * (width / static_cast<float>(p.width));
  ImGui::Image(renderer::to_imgui(p.texture_id), ImVec2(width, height));
}

// One font push covers the whole agreement, so its section headings are in the regular font too,
// unlike the bold headings of about_window.
void eula(const UiFrame& frame) {
  ImGui::PushFont(frame.regular_font);
  for (std::string_view paragraph : eula_introduction) {
    text(paragraph);
    ImGui::NewLine();
  }
  for (const EulaSection& section : eula_sections) {
    text(section.heading);
    ImGui::NewLine();
    for (std::string_view paragraph : section.paragraphs) {
      // Without this, each unused paragraph slot would still add blank space below its section.
      if (paragraph.empty())
        continue;
      text(paragraph);
      ImGui::NewLine();
    }
  }
  ImGui::PopFont();
}

}  // namespace

void about_window(const UiFrame& frame, bool& open, const UiPicture& illustration,
                  const UiPicture& logo_strip) {
  // Colour and font are pushed and popped outside the popup's if, so the stacks balance in frames
  // where the popup is not shown as well.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, frame.palette.popup_background);
  if (open)
    ImGui::OpenPopup("About");  // no effect while it is open
  // Pushed before the popup begins so that its title bar is bold; it then stays current for the
  // section headings.
  ImGui::PushFont(frame.bold_font);
  // Not kept sized to its contents: ImGui fits it once when it first shows.
  if (ImGui::BeginPopupModal("About", &open,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
    keep_window_inside_display();
    // Has to be read after the popup has begun, because it refers to the current window. Both
    // pictures are scaled from this one value.
    const float a = ImGui::GetWindowWidth();
    // Wraps at x = 600 in window coordinates. Without a limit each paragraph would run on as one
    // line up to its next newline, and the fitted window would grow to match.
    ImGui::PushTextWrapPos(600.0f);

    ImGui::PushFont(frame.heading_font);
    text(title);
    ImGui::PopFont();
    body(frame, makers);

    ImGui::NewLine();
    text("CREDITS");
    for (std::string_view line : credits)
      body(frame, line);
    ImGui::NewLine();

    picture(illustration, a);

    ImGui::NewLine();
    text("ABOUT");
    body(frame, description);
    ImGui::NewLine();

    text("PARTNERS");
    body(frame, partners);
    ImGui::NewLine();

    picture(logo_strip, a);
    ImGui::NewLine();

    text("SOURCE CODE LICENSE");
    body(frame, source_license);
    ImGui::NewLine();

    ImGui::Separator();
    ImGui::NewLine();
    text(eula_heading);
    ImGui::NewLine();
    eula(frame);

    // The wrap position belongs to the popup's window, so it is popped before that window ends.
    ImGui::PopTextWrapPos();
    // Dear ImGui wants this call only when BeginPopupModal returned true, whereas the two pops
    // below are due in either case.
    ImGui::EndPopup();
  }
  ImGui::PopFont();
  ImGui::PopStyleColor();
}

}  // namespace morvex::ui
