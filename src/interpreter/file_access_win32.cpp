// The system calls of the file access on Windows, on the C runtime's wide-character file calls
// so that errors stay errno values as on POSIX systems. Paths are UTF-16 already
// (std::filesystem::path). Windows has no permission bits or owners to carry over, no symbolic
// links for ordinary users and no folder sync; a rename is MoveFileExW's, written through.
#ifdef _WIN32

#include "interpreter/file_access_internal.h"

#include "base/windows_file_errors.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace morvex::interpreter::file_calls {

namespace fs = std::filesystem;
using Stage = FileError::Stage;

namespace {

// Opens with the given _O_ flags (always binary, not inherited); -1 with errno on failure.
int open_file(const fs::path& path, int flags) {
  int fd = -1;
  const errno_t code = ::_wsopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                                   _S_IREAD | _S_IWRITE);
  if (code != 0) {
    errno = refine_missing_path_error(path, code);
    return -1;
  }
  return fd;
}

bool is_disk_file(int fd) {
  return ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

int move_file(const fs::path& from, const fs::path& to, DWORD flags) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH | flags))
    return 0;
  if (::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS)
    return EEXIST;
  return errno_of_last_error();
}

}  // namespace

void close_fd(int fd) {
  ::_close(fd);
}

// --- Reading ---

Result<OpenedFile, FileError> open_for_reading(const fs::path& path, uint64_t max_bytes) {
  std::error_code error;
  if (fs::is_directory(path, error))
    return system_error(Stage::Read, EISDIR);
  Fd fd(open_file(path, _O_RDONLY));
  if (fd.get() < 0)
    return system_error(Stage::Open, errno);
  if (!is_disk_file(fd.get()))
    return kind_error(Stage::Read, FileError::Kind::NotRegularFile);
  const int64_t size = ::_filelengthi64(fd.get());
  if (size < 0)
    return system_error(Stage::Open, errno);
  if (static_cast<uint64_t>(size) > max_bytes)
    return kind_error(Stage::Read, FileError::Kind::TooLarge);
  return OpenedFile{.fd = std::move(fd), .size = static_cast<uint64_t>(size)};
}

Result<size_t, FileError> read_some(int fd, std::span<char> buffer) {
  const unsigned chunk = static_cast<unsigned>(std::min<size_t>(buffer.size(), INT_MAX));
  const int count = ::_read(fd, buffer.data(), chunk);
  if (count < 0)
    return system_error(Stage::Read, errno);
  return static_cast<size_t>(count);
}

// --- Writing ---

int create_new_file(const fs::path& path) {
  return open_file(path, _O_WRONLY | _O_CREAT | _O_EXCL);
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), INT_MAX));
    const int written = ::_write(fd, bytes.data(), chunk);
    if (written < 0)
      return errno;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int sync_and_close_fd(int fd) {
  int code = ::_commit(fd) == 0 ? 0 : errno;
  if (::_close(fd) != 0 && code == 0)
    code = errno;
  return code;
}

void remove_file(const fs::path& path) {
  ::_wremove(path.c_str());
}

int rename_replacing(const fs::path& from, const fs::path& to) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
  return move_file(from, to, 0);
}

// The rename was written through already.
void sync_folder(const fs::path& /*folder*/) {}

// --- Replacing ---

fs::path resolve_links(const fs::path& path) {
  std::error_code error;
  fs::path current = path;
  for (int hop = 0; hop < 40 && fs::is_symlink(current, error); ++hop) {
    const fs::path next = fs::read_symlink(current, error);
    if (error)
      return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

bool names_regular_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

Result<TargetInfo, FileError> check_target(const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (!fs::exists(status))
    return TargetInfo{};
  if (fs::is_directory(status))
    return system_error(Stage::Open, EISDIR);
  if (!fs::is_regular_file(status))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  const Fd probe(open_file(target, _O_WRONLY));
  if (probe.get() < 0)
    return system_error(Stage::Open, errno);
  if (!is_disk_file(probe.get()))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  return TargetInfo{.exists = true};
}

// No permission bits or owners to carry over.
Result<Ok, FileError> copy_metadata(int /*fd*/, const TargetInfo& /*info*/) {
  return Ok{};
}

// The file is first grown to hold all of `bytes`, which reserves the space.
Result<Ok, FileError> rewrite_in_place(const fs::path& target, std::string_view bytes) {
  Fd fd(open_file(target, _O_WRONLY));
  if (fd.get() < 0)
    return system_error(Stage::Open, errno);
  if (!is_disk_file(fd.get()))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  const int64_t old_size = ::_filelengthi64(fd.get());
  if (old_size >= 0 && static_cast<uint64_t>(old_size) < bytes.size()) {
    if (const errno_t code = ::_chsize_s(fd.get(), static_cast<int64_t>(bytes.size())))
      return system_error(Stage::Write, code);
  }
  if (::_lseeki64(fd.get(), 0, SEEK_SET) < 0)
    return system_error(Stage::Write, errno);
  if (const int code = write_all(fd.get(), bytes))
    return system_error(Stage::Write, code);
  if (const errno_t code = ::_chsize_s(fd.get(), static_cast<int64_t>(bytes.size())))
    return system_error(Stage::Write, code);
  if (const int code = sync_and_close_fd(fd.release()))
    return system_error(Stage::Write, code);
  return Ok{};
}

}  // namespace morvex::interpreter::file_calls

#endif  // _WIN32
