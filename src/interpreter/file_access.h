#pragma once
// Whole-file reading and writing that never leaves a partly written file under a final name:
// project files, OBJ exports and screenshots.
//
//   replace_file(path, bytes)                     a project save: the old file or the new one
//   FileReplacement::begin(path) ... commit()     the same, written piece by piece (OBJ export)
//   NewFile::create(folder) ... publish(stem, ext) a file that never replaces another
//                                                 (screenshots: name.png, name-2.png, ...)
//
// New contents go to a temporary file in the target's folder, are synced, and only then take
// the final name; on any failure the temporary file is removed again. The system calls behind
// this (file_access_internal.h) are file_access_posix.cpp's or file_access_win32.cpp's; the
// rest is the same everywhere.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::interpreter {

struct FileError {
  enum class Stage : uint8_t {
    Open = 0,   // opening or creating a file failed
    Read = 1,   // reading an opened file failed
    Write = 2,  // writing, syncing or renaming failed
  };
  enum class Kind : uint8_t {
    System = 0,          // the system refused; `code` holds the errno value
    NotRegularFile = 1,  // a device, pipe or socket: neither read nor replaced
    TooLarge = 2,        // more bytes than the reader takes
  };

  Stage stage = Stage::Open;
  int code = 0;  // the errno value, for Kind::System
  Kind kind = Kind::System;

  friend bool operator==(const FileError&, const FileError&) = default;
};

// The system's message for Kind::System ("No space left on device"), else "Not a regular
// file" or "File is too large".
std::string to_string(const FileError& error);

// Reads all of the regular file at `path` through a buffer of `buffer_size` bytes. Opening
// never waits (a FIFO without writer, a device): anything but a regular file fails with
// NotRegularFile at the Read stage, a folder with EISDIR. A file of more than `max_bytes` bytes
// fails with TooLarge before it is read (also when it grows while it is read).
[[nodiscard]] Result<std::string, FileError> read_file(const std::filesystem::path& path,
                                                       size_t buffer_size, uint64_t max_bytes);

// A temporary file in a folder, removed when dropped unless it was moved into place.
class TempFile {
 public:
  // Creates an empty file with a fresh hidden name in `folder` (permission bits 0666 less the
  // umask, as a new file gets).
  [[nodiscard]] static Result<TempFile, FileError> create(const std::filesystem::path& folder);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  [[nodiscard]] Result<Ok, FileError> write(std::string_view bytes);
  // Syncs and closes the file; it takes no more bytes.
  [[nodiscard]] Result<Ok, FileError> sync_and_close();
  // Gives the closed file the name `target`, replacing what is there.
  [[nodiscard]] Result<Ok, FileError> rename_over(const std::filesystem::path& target);
  // Gives the closed file the name `target` only while no file has it; EEXIST otherwise.
  [[nodiscard]] Result<Ok, FileError> rename_new(const std::filesystem::path& target);

  int descriptor() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;  // empty once moved into place
};

// A new version of a file, written beside it and renamed over it in one step: the target holds
// either its old bytes or all of the new ones.
class FileReplacement {
 public:
  // Prepares to replace `path`. A symbolic link is followed to the file it names (also when
  // that file does not exist yet), so the link stays and its target gets the new contents.
  // The target must be a regular file the process may write, or absent. The temporary file
  // gets an existing target's permission bits (and its owner, where the process may set it).
  // Errors, all at the Open stage: the system's (ENOENT for a missing folder, EACCES for a
  // read-only file or a folder closed to new files, EISDIR for a folder), NotRegularFile for
  // devices, pipes and sockets, which are never opened for writing.
  [[nodiscard]] static Result<FileReplacement, FileError> begin(const std::filesystem::path& path);

  [[nodiscard]] Result<Ok, FileError> write(std::string_view bytes) { return temp_.write(bytes); }
  // Syncs the new contents and renames them over the target. After a failure the target is as
  // it was; the temporary file goes when the replacement is dropped.
  [[nodiscard]] Result<Ok, FileError> commit();

  // The file that is replaced (links followed).
  const std::filesystem::path& target() const { return target_; }

 private:
  FileReplacement(TempFile temp, std::filesystem::path target)
      : temp_(std::move(temp)), target_(std::move(target)) {}

  TempFile temp_;
  std::filesystem::path target_;
};

// Replaces the contents of `path` with `bytes` as FileReplacement does. When the target's
// folder takes no new files but the target itself is a writable regular file, the target is
// rewritten in place instead, and only after the space for all of `bytes` has been reserved:
// when it does not fit (full disk, file size limit) the old file stays byte for byte.
[[nodiscard]] Result<Ok, FileError> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes);

// A file that never replaces another: written under a temporary name, synced, then given the
// first free name of stem + extension, stem + "-2" + extension, stem + "-3" + extension, ...
class NewFile {
 public:
  // Creates the temporary file in `folder`; errors at the Open stage.
  [[nodiscard]] static Result<NewFile, FileError> create(const std::filesystem::path& folder);

  [[nodiscard]] Result<Ok, FileError> write(std::string_view bytes) { return temp_.write(bytes); }
  // Syncs the file and gives it the first free name; returns its path. An existing file is never
  // touched. Fails with EEXIST when 10000 names are taken.
  [[nodiscard]] Result<std::filesystem::path, FileError> publish(std::string_view stem,
                                                                 std::string_view extension);

 private:
  NewFile(TempFile temp, std::filesystem::path folder)
      : temp_(std::move(temp)), folder_(std::move(folder)) {}

  TempFile temp_;
  std::filesystem::path folder_;
};

}  // namespace morvex::interpreter
