#pragma once
// Native open and save dialogs. On Linux zenity is run with an argument vector (never through
// a shell), so no title, path or pattern can change what runs; when zenity is missing or fails
// to start, the dialog counts as cancelled and a warning is logged. On Windows they are the
// system's common item dialogs, owned by the program's active window; a dialog that cannot be
// shown counts as cancelled with a warning too.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvex {

// One file to open; none when cancelled. `filter_patterns` such as "*.obj", "*.OBJ";
// `filter_description` such as "Wavefront (.obj)".
std::optional<std::string> open_file_dialog(std::string_view title, std::string_view default_path,
                                            std::span<const std::string_view> filter_patterns,
                                            std::string_view filter_description);

// A file to save to (the dialog asks before overwriting); none when cancelled.
std::optional<std::string> save_file_dialog(std::string_view title, std::string_view default_path,
                                            std::span<const std::string_view> filter_patterns,
                                            std::string_view filter_description);

#ifndef _WIN32
// The program both dialogs run: "zenity" (looked up in PATH) unless replaced here. Tests put
// a stand-in script here. Main thread only, like the dialogs.
void set_file_dialog_program(std::string program);
const std::string& file_dialog_program();
#endif

}  // namespace morvex
