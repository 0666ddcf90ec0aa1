#pragma once
// POSIX only (resource limits, children with other rights, mounts); the tests that use it
// are kept to Linux.
#ifndef _WIN32

// Faults for the tests of failing writes, usable as root (CI runs as root, and root passes
// every permission check):
//
//   FileSizeLimit limit(100);          writes past 100 bytes fail with EFBIG (root too)
//
//   ChildRun child(ChildKind::Unprivileged);
//   if (!child.is_child()) return;     the parent has run the test in a child and ends here
//   ... file permissions hold from here on ...
//
//   ChildRun child(ChildKind::PrivateMounts);
//   if (!child.is_child()) return;
//   mount_tmpfs(child.folder(), 64 * 1024);   a small disk that can be filled
//
// A child is this test program started again for the current test only; its failures and
// skips become the parent's. The test main calls enter_child_from_environment() first.

#include "support/temp_folder.h"

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace morvex::testing_support {

// Lowers RLIMIT_FSIZE for the object's life and ignores SIGXFSZ meanwhile, so that a write past
// the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit_bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

enum class ChildKind : uint8_t {
  Plain,          // a process of its own, for limits (RLIMIT_AS) that would harm the others
  Unprivileged,   // as the user nobody (uid and gid 65534, no groups): permissions hold
  PrivateMounts,  // in a mount namespace of its own, where mount_tmpfs works
};

// Runs the current test again in a child process of the given kind. In the parent the
// constructor waits for the child (with a deadline), fails the test with the child's output
// when the child failed, skips it when the child skipped or could not get its rights (saying
// why), and is_child() is false. In the child is_child() is true and the test goes on there.
// A process that is not root runs Unprivileged tests itself.
class ChildRun {
 public:
  explicit ChildRun(ChildKind kind);
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  bool is_child() const { return is_child_; }
  // A folder for the child's files, owned by the child's user. The parent removes it after
  // the child ended (a tmpfs mounted on it ends with the child's mount namespace).
  const std::filesystem::path& folder() const { return folder_; }

 private:
  // Starts the child, waits for it and reports its outcome.
  void run_child(ChildKind kind);

  bool is_child_ = false;
  std::optional<TempFolder> own_folder_;
  std::filesystem::path folder_;
};

// Mounts a tmpfs of `size_bytes` on `folder` (PrivateMounts children only); every user may
// make files in its root folder.
void mount_tmpfs(const std::filesystem::path& folder, size_t size_bytes);

// Fills the file system of `folder` with one file named `name` until writes fail with ENOSPC.
void fill_disk(const std::filesystem::path& folder, const std::string& name);

// Becomes the user nobody for the rest of the process (a child's test only); false where that
// is not possible (not root).
[[nodiscard]] bool drop_privileges();

// The test main's first call: in a child, takes on the child's kind (drops privileges, enters a
// mount namespace); a child that cannot exits with code 77 and the reason on stderr.
void enter_child_from_environment();

}  // namespace morvex::testing_support

#endif  // _WIN32
