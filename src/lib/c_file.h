#pragma once
// C stdio files opened by path: the path's bytes on Linux, its UTF-16 name on Windows (where
// a narrow name would be read in the ANSI code page).

#include <cstdio>
#include <filesystem>
#include <memory>

namespace morvex {

struct CFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueCFile = std::unique_ptr<std::FILE, CFileCloser>;

// std::fopen with a stdio `mode` such as "ab"; null when the file cannot be opened.
UniqueCFile open_c_file(const std::filesystem::path& path, const char* mode);

}  // namespace morvex
