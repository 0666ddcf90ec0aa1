/*
 * Opens a file with the stdio call that fits the platform's path type and returns an owning
 * handle.
 */
#include "lib/c_file.h"

#include <string>

namespace morvex {

UniqueCFile open_c_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  // Widens char by char, so the mode must be plain ASCII.
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return UniqueCFile(::_wfopen(path.c_str(), wide_mode.c_str()));
#else
  return UniqueCFile(std::fopen(path.c_str(), mode));
#endif
}

}  // namespace morvex
