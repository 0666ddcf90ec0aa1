/*
 * Turns Windows file failures into errno values, either from the thread's last Win32 error or by
 * looking at the path behind an ENOENT.
 */
#ifdef _WIN32

#include "base/windows_file_errors.h"

#include <windows.h>

#include <cerrno>
#include <system_error>

namespace morvex {

// Call right after the failed call, as another Win32 call may overwrite the last error.
int errno_of_last_error() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

int refine_missing_path_error(const std::filesystem::path& path, int code) {
  if (code != ENOENT)
    return code;
  constexpr size_t longest_name = 255;  // NTFS, FAT and the Linux file systems under Wine
  for (const std::filesystem::path& part : path) {
    if (part.native().size() > longest_name)
      return ENAMETOOLONG;
  }
  std::error_code error;
  // Climbs from the parent towards the root until something exists. If C:\a\f.txt is a file,
  // C:\a\f.txt\x\y passes the missing x, meets f.txt and gives ENOTDIR; a directory ends the
  // search, since everything above it must be one too.
  for (std::filesystem::path folder = path.parent_path();
       !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (std::filesystem::is_directory(status))
      break;
    if (std::filesystem::exists(status))
      return ENOTDIR;
  }
  return code;
}

}  // namespace morvex

#endif  // _WIN32
