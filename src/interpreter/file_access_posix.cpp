// The system calls of the file access on POSIX systems; Windows has its own in
// file_access_win32.cpp.
#ifndef _WIN32

#include "interpreter/file_access_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace morvex::interpreter::file_calls {

namespace fs = std::filesystem;
using Stage = FileError::Stage;

namespace {

// Writes all bytes from `offset` on (or at the file position for a negative offset); returns 0
// or the errno of the failing write.
int write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                       : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    if (offset >= 0)
      offset += written;
  }
  return 0;
}

}  // namespace

void close_fd(int fd) {
  ::close(fd);
}

// --- Reading ---

Result<OpenedFile, FileError> open_for_reading(const fs::path& path, uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0)
    return system_error(Stage::Open, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return system_error(Stage::Open, errno);
  if (S_ISDIR(st.st_mode))
    return system_error(Stage::Read, EISDIR);
  // Devices and pipes have no end to read to (/dev/zero never ends, a FIFO may never send).
  if (!S_ISREG(st.st_mode))
    return kind_error(Stage::Read, FileError::Kind::NotRegularFile);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes)
    return kind_error(Stage::Read, FileError::Kind::TooLarge);
  // A regular file: reads may block again (some network file systems honour the flag).
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
    return system_error(Stage::Open, errno);
  return OpenedFile{.fd = std::move(fd), .size = size};
}

Result<size_t, FileError> read_some(int fd, std::span<char> buffer) {
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count >= 0)
      return static_cast<size_t>(count);
    if (errno != EINTR)
      return system_error(Stage::Read, errno);
  }
}

// --- Writing ---

int create_new_file(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int write_all(int fd, std::string_view bytes) {
  return write_all_at(fd, bytes, -1);
}

// close() reports late write errors (network file systems), so it is checked too.
int sync_and_close_fd(int fd) {
  int code = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && code == 0)
    code = errno;
  return code;
}

void remove_file(const fs::path& path) {
  ::unlink(path.c_str());
}

int rename_replacing(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A hard link under the new name, then the old name removed. Falls back to renameat2 on file
// systems without hard links.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  const int link_code = errno;
  if (link_code != EPERM && link_code != ENOTSUP && link_code != EOPNOTSUPP && link_code != EMLINK)
    return link_code;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  return errno;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is done either way
    ::close(fd);
  }
}

// --- Replacing ---

fs::path resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return current;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size())
      return current;
    const fs::path next(std::string(target.data(), static_cast<size_t>(length)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An existing file must be writable: it is opened for writing (without truncating) and closed
// again.
Result<TargetInfo, FileError> check_target(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return TargetInfo{};
    return system_error(Stage::Open, errno);
  }
  if (S_ISDIR(st.st_mode))
    return system_error(Stage::Open, EISDIR);
  if (!S_ISREG(st.st_mode))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  // O_NONBLOCK: should the file have turned into a FIFO meanwhile, the open still returns.
  const Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (probe.get() < 0)
    return system_error(Stage::Open, errno);
  if (::fstat(probe.get(), &st) != 0)
    return system_error(Stage::Open, errno);
  if (!S_ISREG(st.st_mode))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  return TargetInfo{.exists = true, .mode = st.st_mode, .owner = st.st_uid, .group = st.st_gid};
}

Result<Ok, FileError> copy_metadata(int fd, const TargetInfo& info) {
  if (::fchmod(fd, static_cast<mode_t>(info.mode & 07777)) != 0)
    return system_error(Stage::Write, errno);
  if (info.owner != ::geteuid() || info.group != ::getegid()) {
    // Only a privileged process may keep another owner; the save goes on either way.
    [[maybe_unused]] const int ignored =
        ::fchown(fd, static_cast<uid_t>(info.owner), static_cast<gid_t>(info.group));
  }
  return Ok{};
}

// Until the reservation succeeded nothing is written; after it, only a failing device can stop
// the write. The file is shortened last.
Result<Ok, FileError> rewrite_in_place(const fs::path& target, std::string_view bytes) {
  // Read access too where granted: without the file system's own reservation, the C library
  // reserves by reading and writing single bytes.
  Fd fd(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 && errno == EACCES)
    fd = Fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0)
    return system_error(Stage::Open, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return system_error(Stage::Open, errno);
  if (!S_ISREG(st.st_mode))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  if (!bytes.empty()) {
    // posix_fallocate returns its error rather than setting errno. A reservation that failed
    // part way may have lengthened the file; the old length comes back.
    if (const int code = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()))) {
      [[maybe_unused]] const int restored = ::ftruncate(fd.get(), st.st_size);
      return system_error(Stage::Write, code);
    }
  }
  if (const int code = write_all_at(fd.get(), bytes, 0))
    return system_error(Stage::Write, code);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
    return system_error(Stage::Write, errno);
  if (const int code = sync_and_close_fd(fd.release()))
    return system_error(Stage::Write, code);
  return Ok{};
}

}  // namespace morvex::interpreter::file_calls

#endif  // _WIN32
