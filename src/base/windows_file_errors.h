#pragma once
// Windows only: failed file calls as the errno values that the POSIX side reports, so that
// callers tell the same failures apart on both systems.
#ifdef _WIN32

#include <filesystem>

namespace morvex {

// The errno value closest to the calling thread's last Win32 error.
int errno_of_last_error();

// The C runtime reports every path that leads nowhere as ENOENT. POSIX says ENOTDIR when a
// leading component is a file and ENAMETOOLONG when a name is longer than the file system
// allows; this gives those for `path`, and `code` itself otherwise.
int refine_missing_path_error(const std::filesystem::path& path, int code);

}  // namespace morvex

#endif  // _WIN32
