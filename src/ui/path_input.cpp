/*
 * Draws text fields over a std::string and lets the user pick a file path through a dialog. A
 * chosen path is first made valid UTF-8, then shortened against the current directory, and only
 * then placed in the caller's buffer. The path field is drawn after its button, so it shows a new
 * choice in the same frame.
 */
#include "ui/path_input.h"

#include "lib/file_dialogs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace morvex::ui {

// Dear ImGui edits a fixed-size C buffer, so the string is padded with zeros for the call and cut
// at the first zero afterwards. The + 1 leaves room for the terminator. A text that already fills
// the capacity can be shortened but not extended.
bool input_text_buffer(const char* label, std::string& buffer, ImGuiInputTextFlags flags) {
  const size_t text_size = buffer.size();
  buffer.resize(std::max(text_buffer_capacity, text_size + 1), '\0');
  const bool edited = ImGui::InputText(label, buffer.data(), buffer.size(), flags);
  buffer.resize(std::strlen(buffer.c_str()));
  return edited;
}

bool path_input(const UiFrame& /*frame*/, const std::string& label,
                std::span<const std::string_view> filter_patterns,
                std::optional<std::string_view> filter_description, std::string& text_buffer) {
  bool chosen = false;
  ImGui::BeginGroup();

  // Dear ImGui hides everything from ## on but still hashes it, so several "Open" buttons in one
  // window keep separate ids.
  const std::string button_label = fmt::format("Open##{}", label);
  const float button_width = ImGui::CalcTextSize("Open").x + 8;
  if (ImGui::Button(button_label.c_str(), ImVec2(button_width, 0))) {
    // The dialog blocks the frame until it closes, like every file dialog of the program.
    if (std::optional<std::string> path =
            open_file_dialog("Open", "", filter_patterns, filter_description.value_or(""))) {
      text_buffer = stored_path(*path);
      chosen = true;
    }
  }

  // The field starts 2 pixels after the button and gives up the same width, so a 40 pixel button
  // costs it 42.
  ImGui::SameLine(button_width + 2);
  ImGui::SetNextItemWidth(ImGui::CalcItemWidth() - (button_width + 2));
  input_text_buffer(label.c_str(), text_buffer, ImGuiInputTextFlags_ReadOnly);

  ImGui::EndGroup();
  return chosen;
}

std::string stored_path(std::string_view chosen) {
  const std::string path = replace_invalid_utf8(chosen);
  std::error_code error;
  // The error_code overload reports a failed lookup here instead of throwing.
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error || current.empty())
    return path;
  return path_relative_to(path, current);
}

std::string replace_invalid_utf8(std::string_view text) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // char may be signed, so bytes are widened as unsigned before the mask and range tests.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    uint32_t min_code = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      min_code = 0x80;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      min_code = 0x800;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      min_code = 0x10000;
      code = lead & 0x07;
    }
    // The length check comes before any continuation byte is read, so a sequence cut off by the
    // end of the text is rejected without reading past it. E2 82 AC builds up 0x2, 0x82, then
    // 0x20AC.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid either.
    valid = valid && code >= min_code && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append(replacement);
      // Only one byte is skipped, so a good character after a broken lead survives: E2 41 gives
      // U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace morvex::ui
