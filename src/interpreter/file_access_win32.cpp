// Windows side of file_access.h, on the C runtime's wide-character file calls, so that errors
// stay errno values as on Linux. Paths are UTF-16 already (std::filesystem::path). Windows has
// no permission bits or owners to carry over, no symbolic links for ordinary users and no
// folder sync; a rename over an existing file is MoveFileExW's.
#ifdef _WIN32

#include "interpreter/file_access.h"

#include "base/utf8_path.h"
#include "base/windows_file_errors.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// --- System calls (Windows) ---

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::_close(fd_);
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens with the given _O_ flags (always binary, not inherited); -1 with errno on failure.
int open_file(const fs::path& path, int flags) {
  int fd = -1;
  const errno_t code = ::_wsopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT,
                                   _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (code != 0) {
    errno = refine_missing_path_error(path, code);
    return -1;
  }
  return fd;
}

bool is_disk_file(int fd) {
  return ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == FILE_TYPE_DISK;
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

int rename_file(const fs::path& from, const fs::path& to, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(from.c_str(), to.c_str(), flags))
    return 0;
  if (::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS)
    return EEXIST;
  return errno_of_last_error();
}

fs::path folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(L".") : folder;
}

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

Result<std::pair<int, fs::path>, FileError> open_fresh_file(const fs::path& folder) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = L".morvex-";
    for (int i = 0; i < 8; ++i)
      name += static_cast<wchar_t>(letters[random() % letters.size()]);
    fs::path path = folder / name;
    const int fd = open_file(path, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd >= 0)
      return std::pair(fd, std::move(path));
    if (errno != EEXIST)
      return system_error(Stage::Open, errno);
  }
  return system_error(Stage::Open, EEXIST);
}

// An existing target must be a regular file the process may write.
Result<Ok, FileError> check_target(const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (!fs::exists(status))
    return Ok{};  // a missing folder shows when the temporary file is made
  if (fs::is_directory(status))
    return system_error(Stage::Open, EISDIR);
  if (!fs::is_regular_file(status))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  const Fd probe(open_file(target, _O_WRONLY));
  if (probe.get() < 0)
    return system_error(Stage::Open, errno);
  if (!is_disk_file(probe.get()))
    return kind_error(Stage::Open, FileError::Kind::NotRegularFile);
  return Ok{};
}

// Rewrites a regular file in place, for a folder that takes no new files; the file is first
// grown to hold all of `bytes`, so a full disk leaves the old contents whole.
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

}  // namespace

// --- Reading (Windows) ---

Result<std::string, FileError> read_file(const fs::path& path, size_t buffer_size,
                                         uint64_t max_bytes) {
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

  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  std::vector<char> buffer(std::min<size_t>(buffer_size, INT_MAX));
  while (true) {
    const int count = ::_read(fd.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
    if (count < 0)
      return system_error(Stage::Read, errno);
    if (count == 0)
      return bytes;
    if (bytes.size() + static_cast<size_t>(count) > max_bytes)
      return kind_error(Stage::Read, FileError::Kind::TooLarge);
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
}

// --- TempFile (Windows) ---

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
    ::_close(fd_);
  if (!path_.empty())
    ::_wremove(path_.c_str());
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
  if (const int code = rename_file(path_, target, true))
    return system_error(Stage::Write, code);
  path_.clear();
  return Ok{};
}

Result<Ok, FileError> TempFile::rename_new(const fs::path& target) {
  if (fd_ >= 0 || path_.empty())
    return system_error(Stage::Write, EBADF);
  if (const int code = rename_file(path_, target, false))
    return system_error(Stage::Write, code);
  path_.clear();
  return Ok{};
}

// --- Errors ---

// The codes are errno values, which Windows' system category would read as its own errors.
std::string to_string(const FileError& error) {
  switch (error.kind) {
    case FileError::Kind::System:
      return std::generic_category().message(error.code);
    case FileError::Kind::NotRegularFile:
      return "Not a regular file";
    case FileError::Kind::TooLarge:
      return "File is too large";
  }
  return "File is too large";
}

// --- FileReplacement, NewFile: as on Linux, over the calls above ---

Result<FileReplacement, FileError> FileReplacement::begin(const fs::path& path) {
  fs::path target = resolve_links(path);
  if (Result<Ok, FileError> checked = check_target(target); !checked)
    return Err{checked.error()};
  Result<TempFile, FileError> temp = TempFile::create(folder_of(target));
  if (!temp)
    return Err{temp.error()};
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
    if (is_folder_closed) {
      const fs::path target = resolve_links(path);
      std::error_code ignored;
      if (fs::is_regular_file(target, ignored))
        return rewrite_in_place(target, bytes);
    }
    return Err{error};
  }
  if (Result<Ok, FileError> written = replacement->write(bytes); !written)
    return written;
  return replacement->commit();
}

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
    if (number > 1)
      name += "-" + std::to_string(number);
    name += extension;
    fs::path target = folder_ / path_from_utf8(name);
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
