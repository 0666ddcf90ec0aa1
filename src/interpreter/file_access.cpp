/*
 * Reads whole files up to a size limit, and writes files by way of a hidden temporary file in the
 * target's folder. The steps have a fixed order: create, write, sync and close, then rename to the
 * final name. TempFile owns the descriptor and the hidden path and removes the file if it is
 * destroyed before a rename succeeds, so an early return needs no cleanup. FileReplacement uses it
 * to replace a target, NewFile to publish under a name not yet taken. replace_file alone can also
 * rewrite the target in place, when the temporary route is denied.
 */
#include "interpreter/file_access.h"

#include "base/utf8_path.h"
#include "interpreter/file_access_internal.h"

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace morvex::interpreter {

using namespace file_calls;
using Stage = FileError::Stage;
namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& path) {
  // A bare name such as "a.txt" has an empty parent path, which stands for the current folder.
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Opens a fresh file with a random hidden name in `folder` (never one that exists, so no other
// file is ever opened). A short fixed pattern, so that a long target name cannot make it too
// long.
Result<std::pair<int, fs::path>, FileError> open_fresh_file(const fs::path& folder) {
  // One generator per thread, seeded on that thread's first call, so concurrent calls need no
  // lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".morvex-";
    for (int i = 0; i < 8; ++i)
      name += letters[random() % letters.size()];
    fs::path path = folder / name;
    const int fd = create_new_file(path);
    if (fd >= 0)
      return std::pair(fd, std::move(path));
    // Only a name that is already taken is worth another attempt; other errors would most likely
    // repeat. errno still belongs to create_new_file here, so no other call may come between.
    if (errno != EEXIST)
      return system_error(Stage::Open, errno);
  }
  return system_error(Stage::Open, EEXIST);
}

}  // namespace

// --- Reading ---

Result<std::string, FileError> read_file(const fs::path& path, size_t buffer_size,
                                         uint64_t max_bytes) {
  Result<OpenedFile, FileError> opened = open_for_reading(path, max_bytes);
  if (!opened)
    return Err{opened.error()};
  std::string bytes;
  // The size seen at opening only saves reallocations. The loop reads until a count of 0, so
  // buffer_size must be above 0.
  bytes.reserve(static_cast<size_t>(opened->size));
  std::vector<char> buffer(buffer_size);
  while (true) {
    Result<size_t, FileError> count = read_some(opened->fd.get(), buffer);
    if (!count)
      return Err{count.error()};
    if (*count == 0)
      return bytes;
    // The size may have grown since the file was opened.
    if (bytes.size() + *count > max_bytes)
      return kind_error(Stage::Read, FileError::Kind::TooLarge);
    // Reached only while the total stays within the limit: with max_bytes 10 and 8 bytes held, 2
    // more are appended but 3 end the read with TooLarge.
    bytes.append(buffer.data(), *count);
  }
}

// --- TempFile ---

Result<TempFile, FileError> TempFile::create(const fs::path& folder) {
  Result<std::pair<int, fs::path>, FileError> opened = open_fresh_file(folder);
  if (!opened)
    return Err{opened.error()};
  return TempFile(opened->first, std::move(opened->second));
}

// The source is left with -1 and an empty path, so its destructor does nothing. Otherwise it would
// close the descriptor and delete the file that the new object now owns.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

TempFile::~TempFile() {
  // The two members are released separately, since after sync_and_close only the path is left.
  // Closing comes first because Windows can refuse to delete an open file.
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
  // fd_ becomes -1 before the result is known, so even after a failure the destructor does not
  // close the number again, which another open may have reused by then.
  if (const int code = sync_and_close_fd(std::exchange(fd_, -1)))
    return system_error(Stage::Write, code);
  return Ok{};
}

Result<Ok, FileError> TempFile::rename_over(const fs::path& target) {
  // Needs a file that is closed and not yet renamed; anything else reports EBADF.
  if (fd_ >= 0 || path_.empty())
    return system_error(Stage::Write, EBADF);
  if (const int code = rename_replacing(path_, target))
    return system_error(Stage::Write, code);
  // The hidden name is gone after the rename, so the destructor must have nothing left to remove.
  // After a failed rename the path stays set and the file is still cleaned up.
  path_.clear();
  sync_folder(folder_of(target));
  return Ok{};
}

Result<Ok, FileError> TempFile::rename_new(const fs::path& target) {
  if (fd_ >= 0 || path_.empty())
    return system_error(Stage::Write, EBADF);
  // Unlike rename_over, an existing target makes this fail. path_ is kept then, so the caller can
  // try again with another name, as NewFile::publish does.
  if (const int code = rename_no_replace(path_, target))
    return system_error(Stage::Write, code);
  path_.clear();
  sync_folder(folder_of(target));
  return Ok{};
}

// --- Errors ---

// The codes are errno values on every system (Windows' system category would read them as its
// own error numbers).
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

// --- FileReplacement ---

Result<FileReplacement, FileError> FileReplacement::begin(const fs::path& path) {
  // Links are resolved first so that the rename replaces the file a link points to, not the link.
  // The temporary file goes into that file's folder because a rename does not work across file
  // systems.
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
  // Syncing comes before the rename so that the target name does not come to refer to data that is
  // not yet on disk. If it fails, the target has not been touched.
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
      // Resolved again because the failed begin() returned only its error. A target that does not
      // exist yet cannot be rewritten, so that case falls through to the original error.
      const fs::path target = resolve_links(path);
      if (names_regular_file(target))
        return rewrite_in_place(target, bytes);
    }
    return Err{error};
  }
  // On failure the replacement is destroyed, which removes the temporary file and leaves the
  // target as it was.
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
  // Done once, ahead of the loop, since rename_new needs a closed file. It also means that publish
  // can succeed only once per NewFile.
  if (Result<Ok, FileError> synced = temp_.sync_and_close(); !synced)
    return Err{synced.error()};
  for (int number = 1; number <= 10000; ++number) {
    std::string name(stem);
    // The first try has no number: stem "scene" with extension ".png" gives scene.png, then
    // scene-2.png, up to scene-10000.png.
    if (number > 1) {
      name += '-';
      name += std::to_string(number);
    }
    name += extension;
    fs::path target = folder_ / path_from_utf8(name);
    // The rename itself finds out whether the name is free. A separate check beforehand would
    // leave a gap in which another process could take the name.
    Result<Ok, FileError> renamed = temp_.rename_new(target);
    if (renamed)
      return target;
    if (renamed.error().code != EEXIST)
      return Err{renamed.error()};
  }
  return system_error(Stage::Write, EEXIST);
}

}  // namespace morvex::interpreter
