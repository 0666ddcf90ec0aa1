#include "interpreter/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace morvex::interpreter {
namespace {

Err<FileError> file_error(FileError::Stage stage, int code) {
  return Err<FileError>{FileError{stage, code}};
}

// Closes a descriptor once; close() reports late write errors, so the write path checks it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  int get() const { return fd_; }
  // Closes now; returns 0 or the errno of close().
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all bytes; returns 0 or the errno of the failing write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

// Writes, syncs and closes; returns 0 or the first errno.
int write_sync_close(Fd& fd, std::string_view bytes) {
  if (const int code = write_all(fd.get(), bytes)) {
    return code;
  }
  if (::fsync(fd.get()) != 0) {
    return errno;
  }
  return fd.close();
}

// The file a symbolic link finally points to, or `path` itself.
std::filesystem::path resolve_link(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return path;
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return path;  // a dangling link: opening it below creates its target or fails
  }
  return resolved;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is done either way
    ::close(fd);
  }
}

}  // namespace

Result<std::string, FileError> read_file(const std::filesystem::path& path, size_t buffer_size) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return file_error(FileError::Stage::Open, errno);
  }
  std::string bytes;
  std::vector<char> buffer(buffer_size);
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return file_error(FileError::Stage::Read, errno);
    }
    if (count == 0) {
      return bytes;
    }
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
}

Result<Ok, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  using Stage = FileError::Stage;
  const std::filesystem::path target = resolve_link(path);

  // Open the target as a direct write would, without truncating it, to get the same errors
  // (missing folder, read-only file, directory). O_NONBLOCK keeps a pipe from blocking.
  bool created = true;
  int raw = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  if (raw < 0 && errno == EEXIST) {
    created = false;
    raw = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (raw < 0) {
    return file_error(Stage::Open, errno);
  }
  Fd probe(raw);
  struct stat st {};
  if (::fstat(probe.get(), &st) != 0) {
    return file_error(Stage::Open, errno);
  }
  const auto remove_created = [&] {
    if (created) {
      ::unlink(target.c_str());
    }
  };
  if (!S_ISREG(st.st_mode)) {
    return file_error(Stage::Open, ENODEV);
  }

  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  // A short fixed name, so that a long target name cannot make it too long.
  std::string temp_name = (folder / ".morvex-save-XXXXXX").string();
  Fd temp(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (temp.get() < 0) {
    const int code = errno;
    if (code == EACCES || code == EPERM) {
      // The folder takes no new files, but the target is writable: rewrite it in place.
      Fd direct(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
      if (direct.get() < 0) {
        return file_error(Stage::Open, errno);
      }
      if (const int write_code = write_sync_close(direct, bytes)) {
        return file_error(Stage::Write, write_code);
      }
      return Ok{};
    }
    remove_created();
    return file_error(Stage::Open, code);
  }
  const auto fail_write = [&](int code) {
    ::unlink(temp_name.c_str());
    remove_created();
    return file_error(Stage::Write, code);
  };
  if (::fchmod(temp.get(), st.st_mode & 07777) != 0) {
    return fail_write(errno);
  }
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    // Only a privileged process may keep another owner; the save goes on either way.
    [[maybe_unused]] const int ignored = ::fchown(temp.get(), st.st_uid, st.st_gid);
  }
  if (const int code = write_sync_close(temp, bytes)) {
    return fail_write(code);
  }
  if (::rename(temp_name.c_str(), target.c_str()) != 0) {
    return fail_write(errno);
  }
  sync_folder(folder);
  return Ok{};
}

}  // namespace morvex::interpreter
