// Windows side of file_access.h, on the C runtime's wide-character file calls, so that errors
// stay errno values as on Linux. Paths are UTF-16 already (std::filesystem::path).
#ifdef _WIN32

#include "interpreter/file_access.h"

#include "base/windows_file_errors.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

namespace morvex::interpreter {
namespace {

namespace fs = std::filesystem;

Err<FileError> file_error(FileError::Stage stage, int code) {
  return Err<FileError>{FileError{stage, code}};
}

// Closes a descriptor once; the write path checks the close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::_close(fd_);
  }

  int get() const { return fd_; }
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::_close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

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

int write_sync_close(Fd& fd, std::string_view bytes) {
  if (const int code = write_all(fd.get(), bytes))
    return code;
  if (::_commit(fd.get()) != 0)
    return errno;
  return fd.close();
}

// The file a symbolic link finally points to, or `path` itself.
fs::path resolve_link(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error))
    return path;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

// A new, empty file with a short fixed-pattern name in `folder`; -1 with errno on failure.
int create_temp_file(const fs::path& folder, fs::path& temp_path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::wstring name = (folder / L".morvex-save-XXXXXX").native();
    if (::_wmktemp_s(name.data(), name.size() + 1) != 0) {
      errno = EEXIST;
      continue;
    }
    const int fd = open_file(name, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd >= 0 || errno != EEXIST) {
      temp_path = std::move(name);
      return fd;
    }
  }
  return -1;
}

}  // namespace

Result<std::string, FileError> read_file(const fs::path& path, size_t buffer_size) {
  std::error_code error;
  if (fs::is_directory(path, error))
    return file_error(FileError::Stage::Read, EISDIR);
  Fd fd(open_file(path, _O_RDONLY));
  if (fd.get() < 0)
    return file_error(FileError::Stage::Open, errno);
  std::string bytes;
  std::vector<char> buffer(std::min<size_t>(buffer_size, INT_MAX));
  while (true) {
    const int count = ::_read(fd.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
    if (count < 0)
      return file_error(FileError::Stage::Read, errno);
    if (count == 0)
      return bytes;
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
}

Result<Ok, FileError> replace_file(const fs::path& path, std::string_view bytes) {
  using Stage = FileError::Stage;
  const fs::path target = resolve_link(path);

  // Open the target as a direct write would, without truncating it, to get the same errors
  // (missing folder, read-only file, directory).
  std::error_code error;
  if (fs::is_directory(target, error))
    return file_error(Stage::Open, EISDIR);
  bool created = true;
  int raw = open_file(target, _O_WRONLY | _O_CREAT | _O_EXCL);
  if (raw < 0 && errno == EEXIST) {
    created = false;
    raw = open_file(target, _O_WRONLY);
  }
  if (raw < 0)
    return file_error(Stage::Open, errno);
  {
    Fd probe(raw);
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(probe.get()));
    if (::GetFileType(handle) != FILE_TYPE_DISK)
      return file_error(Stage::Open, ENODEV);
  }  // closed: Windows renames nothing over an open file
  const auto remove_created = [&] {
    if (created)
      ::_wremove(target.c_str());
  };

  fs::path folder = target.parent_path();
  if (folder.empty())
    folder = L".";
  fs::path temp_path;
  Fd temp(create_temp_file(folder, temp_path));
  if (temp.get() < 0) {
    const int code = errno;
    if (code == EACCES || code == EPERM) {
      // The folder takes no new files, but the target is writable: rewrite it in place.
      Fd direct(open_file(target, _O_WRONLY | _O_TRUNC));
      if (direct.get() < 0)
        return file_error(Stage::Open, errno);
      if (const int write_code = write_sync_close(direct, bytes))
        return file_error(Stage::Write, write_code);
      return Ok{};
    }
    remove_created();
    return file_error(Stage::Open, code);
  }
  const auto fail_write = [&](int code) {
    ::_wremove(temp_path.c_str());
    remove_created();
    return file_error(Stage::Write, code);
  };
  if (const int code = write_sync_close(temp, bytes))
    return fail_write(code);
  if (!::MoveFileExW(temp_path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail_write(errno_of_last_error());
  return Ok{};
}

}  // namespace morvex::interpreter

#endif  // _WIN32
