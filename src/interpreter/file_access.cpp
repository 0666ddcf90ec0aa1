#include "interpreter/file_access.h"

// The POSIX side; Windows has its own in file_access_win32.cpp.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace morvex::interpreter {
namespace {

namespace fs = std::filesystem;
using Stage = FileError::Stage;

Err<FileError> system_error(Stage stage, int code) {
  return Err<FileError>{FileError{stage, code, FileError::Kind::System}};
}

Err<FileError> kind_error(Stage stage, FileError::Kind kind) {
  return Err<FileError>{FileError{stage, 0, kind}};
}

// --- System calls (POSIX) ---

// Closes a descriptor once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0)
        ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes all bytes from `offset` on (or at the file position for a negative offset); returns 0
// or the errno of the failing write.
int write_all(int fd, std::string_view bytes, off_t offset = -1) {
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

// Syncs and closes; returns 0 or the first errno. close() reports late write errors (network
// file systems), so it is checked too.
int sync_and_close_fd(int fd) {
  int code = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && code == 0)
    code = errno;
  return code;
}

void close_fd(int fd) {
  ::close(fd);
}

void remove_file(const fs::path& path) {
  ::unlink(path.c_str());
}

// Renames over whatever has the name `to`; returns 0 or the errno.
int rename_replacing(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is done either way
    ::close(fd);
  }
}

fs::path folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// The file a chain of symbolic links finally names, whether or not that file exists; `path`
// itself when it is no link (or the chain is too long to follow, which the open then reports).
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

// Opens a fresh file with a random hidden name in `folder` (O_EXCL, so no other file is ever
// opened). A short fixed pattern, so that a long target name cannot make it too long.
Result<std::pair<int, fs::path>, FileError> open_fresh_file(const fs::path& folder) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".morvex-";
    for (int i = 0; i < 8; ++i)
      name += letters[random() % letters.size()];
    fs::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
      return std::pair(fd, std::move(path));
    if (errno != EEXIST)
      return system_error(Stage::Open, errno);
  }
  return system_error(Stage::Open, EEXIST);
}

// Renames without replacing: a hard link under the new name, then the old name removed.
// Falls back to renameat2 on file systems without hard links.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  const int link_code = errno;
  if (link_code != EPERM && link_code != ENOTSUP && link_code != EOPNOTSUPP &&
      link_code != EMLINK)
    return link_code;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  return errno;
}

// What begin() learns of an existing target.
struct TargetInfo {
  bool exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Checks a target without opening anything but a regular file, so no device acts on an open
// and no FIFO blocks. An existing file must be writable: it is opened for writing (without
// truncating) and closed again.
Result<TargetInfo, FileError> check_target(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return TargetInfo{};  // a missing folder shows when the temporary file is made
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

// Gives the temporary file the old file's permission bits and, where allowed, its owner.
Result<Ok, FileError> copy_metadata(int fd, const TargetInfo& info) {
  if (::fchmod(fd, info.mode & 07777) != 0)
    return system_error(Stage::Write, errno);
  if (info.owner != ::geteuid() || info.group != ::getegid()) {
    // Only a privileged process may keep another owner; the save goes on either way.
    [[maybe_unused]] const int ignored = ::fchown(fd, info.owner, info.group);
  }
  return Ok{};
}

// Rewrites a regular file in place, for a folder that takes no new files. The space for all of
// `bytes` is reserved first: until that succeeded nothing is written, so a full disk or a file
// size limit leaves the old contents whole. After it, only a failing device can stop the
// write. The file is shortened last.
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
  if (const int code = write_all(fd.get(), bytes, 0))
    return system_error(Stage::Write, code);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
    return system_error(Stage::Write, errno);
  if (const int code = sync_and_close_fd(fd.release()))
    return system_error(Stage::Write, code);
  return Ok{};
}

}  // namespace

// --- Reading (POSIX) ---

Result<std::string, FileError> read_file(const fs::path& path, size_t buffer_size,
                                         uint64_t max_bytes) {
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

  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  std::vector<char> buffer(buffer_size);
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return system_error(Stage::Read, errno);
    }
    if (count == 0)
      return bytes;
    // The size may have grown since the fstat.
    if (bytes.size() + static_cast<size_t>(count) > max_bytes)
      return kind_error(Stage::Read, FileError::Kind::TooLarge);
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
}

// --- TempFile (POSIX) ---

Result<TempFile, FileError> TempFile::create(const fs::path& folder) {
  Result<std::pair<int, fs::path>, FileError> opened = open_fresh_file(folder);
  if (!opened)
    return Err{opened.error()};
  return TempFile(opened->first, std::move(opened->second));
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

TempFile::~TempFile() {
  if (fd_ >= 0)
    close_fd(fd_);
  if (!path_.empty())
    remove_file(path_);
}

Result<Ok, FileError> TempFile::write(std::string_view bytes) {
  if (fd_ < 0)
    return system_error(Stage::Write, EBADF);
  if (const int code = write_all(fd_, bytes))
    return system_error(Stage::Write, code);
  return Ok{};
}

Result<Ok, FileError> TempFile::sync_and_close() {
  if (fd_ < 0)
    return system_error(Stage::Write, EBADF);
  if (const int code = sync_and_close_fd(std::exchange(fd_, -1)))
    return system_error(Stage::Write, code);
  return Ok{};
}

Result<Ok, FileError> TempFile::rename_over(const fs::path& target) {
  if (fd_ >= 0 || path_.empty())
    return system_error(Stage::Write, EBADF);
  if (const int code = rename_replacing(path_, target))
    return system_error(Stage::Write, code);
  path_.clear();
  sync_folder(folder_of(target));
  return Ok{};
}

Result<Ok, FileError> TempFile::rename_new(const fs::path& target) {
  if (fd_ >= 0 || path_.empty())
    return system_error(Stage::Write, EBADF);
  if (const int code = rename_no_replace(path_, target))
    return system_error(Stage::Write, code);
  path_.clear();
  sync_folder(folder_of(target));
  return Ok{};
}

// --- Errors ---

std::string to_string(const FileError& error) {
  switch (error.kind) {
    case FileError::Kind::System:
      return std::system_category().message(error.code);
    case FileError::Kind::NotRegularFile:
      return "Not a regular file";
    case FileError::Kind::TooLarge:
      return "File is too large";
  }
  return "File is too large";
}

// --- FileReplacement ---
//
// From here on the system is reached only through the functions above and TempFile, so
// another platform ports those and keeps the rest.

Result<FileReplacement, FileError> FileReplacement::begin(const fs::path& path) {
  fs::path target = resolve_links(path);
  Result<TargetInfo, FileError> info = check_target(target);
  if (!info)
    return Err{info.error()};
  Result<TempFile, FileError> temp = TempFile::create(folder_of(target));
  if (!temp)
    return Err{temp.error()};
  if (info->exists) {
    if (Result<Ok, FileError> copied = copy_metadata(temp->descriptor(), *info); !copied)
      return Err{copied.error()};
  }
  return FileReplacement(std::move(*temp), std::move(target));
}

Result<Ok, FileError> FileReplacement::commit() {
  if (Result<Ok, FileError> synced = temp_.sync_and_close(); !synced)
    return synced;
  return temp_.rename_over(target_);
}

Result<Ok, FileError> replace_file(const fs::path& path, std::string_view bytes) {
  Result<FileReplacement, FileError> replacement = FileReplacement::begin(path);
  if (!replacement) {
    const FileError& error = replacement.error();
    const bool is_folder_closed =
        error.kind == FileError::Kind::System && (error.code == EACCES || error.code == EPERM);
    // The folder refused the temporary file (or the target refused writing, which the
    // rewrite then reports again).
    if (is_folder_closed) {
      const fs::path target = resolve_links(path);
      if (names_regular_file(target))
        return rewrite_in_place(target, bytes);
    }
    return Err{error};
  }
  if (Result<Ok, FileError> written = replacement->write(bytes); !written)
    return written;
  return replacement->commit();
}

// --- NewFile ---

Result<NewFile, FileError> NewFile::create(const fs::path& folder) {
  Result<TempFile, FileError> temp = TempFile::create(folder);
  if (!temp)
    return Err{temp.error()};
  return NewFile(std::move(*temp), folder);
}

Result<fs::path, FileError> NewFile::publish(std::string_view stem, std::string_view extension) {
  if (Result<Ok, FileError> synced = temp_.sync_and_close(); !synced)
    return Err{synced.error()};
  for (int number = 1; number <= 10000; ++number) {
    std::string name(stem);
    if (number > 1) {
      name += '-';
      name += std::to_string(number);
    }
    name += extension;
    fs::path target = folder_ / name;
    Result<Ok, FileError> renamed = temp_.rename_new(target);
    if (renamed)
      return target;
    if (renamed.error().code != EEXIST)
      return Err{renamed.error()};
  }
  return system_error(Stage::Write, EEXIST);
}

}  // namespace morvex::interpreter

#endif  // _WIN32
