/*
 * Converts between UTF-8 text and filesystem paths, with one set of functions for Windows and one
 * for other systems. The Windows set goes through UTF-16 by calling each system conversion twice,
 * first to measure and then to fill; the other set passes the bytes through unchanged.
 */
#include "base/utf8_path.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvex {

#ifdef _WIN32

std::filesystem::path path_from_utf8(std::string_view text) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  // With a null buffer and size 0 the call only returns the length needed. Because the input
  // length is explicit, no terminator is counted.
  const int wide_size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wide_size);
  return std::filesystem::path(std::move(wide));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty())
    return {};
  const int size = static_cast<int>(wide.size());
  const int text_size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(text_size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), text_size, nullptr, nullptr);
  return text;
}

std::string generic_utf8_from_path(const std::filesystem::path& path) {
  // Both are separators on Windows; the byte of "\\" is never part of a longer UTF-8 sequence.
  std::string text = utf8_from_path(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

#else

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  return path.native();
}

// "\\" is a character of a file name here, and "/" the only separator.
std::string generic_utf8_from_path(const std::filesystem::path& path) {
  return path.native();
}

#endif

}  // namespace morvex
