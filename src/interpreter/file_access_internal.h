#pragma once
// The system calls under file_access.cpp: file_access_posix.cpp and file_access_win32.cpp each
// define them for their system, file_access.cpp builds everything else on them. Failures are
// errno values on both systems, so callers tell the same failures apart everywhere. Internal
// to the file access; no promise that it stays stable.

#include "interpreter/file_access.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

namespace morvex::interpreter::file_calls {

inline Err<FileError> system_error(FileError::Stage stage, int code) {
  return Err<FileError>{FileError{stage, code, FileError::Kind::System}};
}

inline Err<FileError> kind_error(FileError::Stage stage, FileError::Kind kind) {
  return Err<FileError>{FileError{stage, 0, kind}};
}

// Closes a descriptor (never reporting).
void close_fd(int fd);

// Closes a descriptor once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0)
        close_fd(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      close_fd(fd_);
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// --- Reading ---

// A regular file opened for reading, and its size when it was opened.
struct OpenedFile {
  Fd fd;
  uint64_t size = 0;
};

// Opens the regular file at `path` for reading without waiting (a FIFO without writer, a
// device): Open-stage errors from the system, EISDIR for a folder, NotRegularFile for anything
// else and TooLarge for more than `max_bytes` bytes, all three at the Read stage.
Result<OpenedFile, FileError> open_for_reading(const std::filesystem::path& path,
                                               uint64_t max_bytes);

// Reads at most `buffer.size()` bytes; their count, 0 at the end of the file.
Result<size_t, FileError> read_some(int fd, std::span<char> buffer);

// --- Writing ---

// Creates the file `path` for writing only if no file has that name (permission bits 0666 less
// the umask); its descriptor, or -1 with errno set.
int create_new_file(const std::filesystem::path& path);

// Writes all bytes at the file position; 0 or the errno of the failing write.
int write_all(int fd, std::string_view bytes);

// Syncs and closes; 0 or the first errno (closing may report a late write error).
int sync_and_close_fd(int fd);

void remove_file(const std::filesystem::path& path);

// Renames over whatever has the name `to`; 0 or the errno.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames only while no file has the name `to`; 0, EEXIST when one has, or another errno.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename in `folder` durable, as far as the system lets it (best effort).
void sync_folder(const std::filesystem::path& folder);

// --- Replacing ---

// The file a chain of symbolic links finally names, whether or not that file exists; `path`
// itself when it is no link (or the chain is too long to follow, which the open then reports).
std::filesystem::path resolve_links(const std::filesystem::path& path);

bool names_regular_file(const std::filesystem::path& path);

// What a replacement learns of an existing target, to give the new file.
struct TargetInfo {
  bool exists = false;
  uint32_t mode = 0;   // permission bits and type, where the system has them
  uint32_t owner = 0;  // user and group, where the system has them
  uint32_t group = 0;
};

// Checks a target without opening anything but a regular file, so no device acts on an open
// and no FIFO blocks. An existing file must be writable. A missing one is fine (a missing
// folder shows when the temporary file is made). Errors at the Open stage.
Result<TargetInfo, FileError> check_target(const std::filesystem::path& target);

// Gives the new file at `fd` the old file's permission bits and, where allowed, its owner.
Result<Ok, FileError> copy_metadata(int fd, const TargetInfo& info);

// Rewrites a regular file in place, for a folder that takes no new files. The space for all of
// `bytes` is reserved first, so a full disk or a file size limit leaves the old contents whole.
Result<Ok, FileError> rewrite_in_place(const std::filesystem::path& target, std::string_view bytes);

}  // namespace morvex::interpreter::file_calls
