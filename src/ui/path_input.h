#pragma once
// A read-only file path field with an "Open" button that chooses the file through the
// open-file dialog, and the text-buffer field both text widgets are drawn over.

#include "session/project_paths.h"
#include "ui/ui.h"

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvex::ui {

// An InputText over `buffer`, which holds at least text_buffer_capacity bytes while it is
// drawn (more when its text is longer, so a long text is never cut by showing it). Returns
// true when the text was edited in this frame; `buffer` then holds the new text.
bool input_text_buffer(const char* label, std::string& buffer, ImGuiInputTextFlags flags = 0);

// Button "Open##" + `label`, then the read-only field `label` over `text_buffer`. A click
// opens the dialog "Open" with `filter_patterns` and `filter_description`; when a file was
// chosen, `text_buffer` holds stored_path of it and the function returns true.
bool path_input(const UiFrame& frame, const std::string& label,
                std::span<const std::string_view> filter_patterns,
                std::optional<std::string_view> filter_description, std::string& text_buffer);

// `path` relative to `dir` when it lies inside it, otherwise `path` unchanged.
using session::path_relative_to;

// What a chosen path is stored as: its bytes with invalid UTF-8 replaced, relative to the
// current directory when it lies inside it; unchanged when the current directory is unknown.
std::string stored_path(std::string_view chosen);

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace morvex::ui
