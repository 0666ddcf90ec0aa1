#pragma once
// File paths to and from the program's UTF-8 text. On Linux the bytes are the path as they
// are. On Windows a std::string would be read in the ANSI code page, so the text goes through
// UTF-16 there; text that is not valid UTF-8 (and a path with an unpaired surrogate) is
// converted with U+FFFD in place of the bad sequence, never an exception.

#include <filesystem>
#include <string>
#include <string_view>

namespace morvex {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);
// utf8_from_path with "/" between the parts on every system (Windows' "\" replaced).
std::string generic_utf8_from_path(const std::filesystem::path& path);

}  // namespace morvex
