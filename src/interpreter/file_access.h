#pragma once
// Whole-file reading and replacing with the system's error numbers, for project files.

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::interpreter {

struct FileError {
  enum class Stage : uint8_t {
    Open = 0,   // opening or creating a file failed
    Read = 1,   // reading an opened file failed
    Write = 2,  // writing, syncing or renaming failed
  };

  Stage stage = Stage::Open;
  int code = 0;  // the errno value
};

// Reads all of `path` through a buffer of `buffer_size` bytes.
[[nodiscard]] Result<std::string, FileError> read_file(const std::filesystem::path& path,
                                                       size_t buffer_size);

// Replaces the contents of `path` with `bytes`, creating the file if needed. The bytes go to
// a temporary file beside the target, which is synced and then renamed over it; on any
// failure the temporary file is removed and an existing target is left untouched. The target
// is first opened for writing (without truncating) so that a missing folder, a read-only
// file or a directory fail as a direct write would. A symbolic link is replaced through: the
// file it points to gets the new contents. The new file keeps the old one's permission bits
// (and its owner, where the process may set it).
// Targets that are not regular files (devices, pipes) fail with ENODEV. When the folder
// refuses new files but the target itself is writable, the target is rewritten in place.
[[nodiscard]] Result<Ok, FileError> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes);

}  // namespace morvex::interpreter
