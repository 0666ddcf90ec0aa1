/*
 * Runs the current GoogleTest test again in a child process that has other rights, and turns the
 * child's outcome into the parent's. The parent spawns its own executable with a filter for one
 * test and passes the kind and the folder in two environment variables. The child takes on that
 * kind in enter_child_from_environment(), before any test runs, and ChildRun's constructor then
 * finds the same variable and lets the test body go on. Exit code 77 carries "cannot run here"
 * back to the parent. The remaining helpers limit file sizes, mount small disks and fill them.
 */
#include "support/fault_injection.h"

#ifndef _WIN32

#include "support/environment.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace morvex::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kind_variable = "MV_TEST_CHILD";
constexpr const char* folder_variable = "MV_TEST_CHILD_FOLDER";
constexpr uid_t nobody = 65534;
// A child that cannot take on its kind exits with this code, the reason on stderr.
constexpr int cannot_enter_code = 77;

// These names travel through the environment and are compared on the other side, so each kind
// needs its own.
const char* kind_name(ChildKind kind) {
  switch (kind) {
    case ChildKind::Plain:
      return "plain";
    case ChildKind::Unprivileged:
      return "unprivileged";
    case ChildKind::PrivateMounts:
      return "private-mounts";
  }
  return "plain";
}

// Call it straight after the failing call, while errno still holds the reason. _Exit skips static
// destructors and exit handlers.
[[noreturn]] void cannot_enter(const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
  std::_Exit(cannot_enter_code);
}

// Opens existing files only and writes in one call, since the kernel takes an id map in a single
// write; a short write counts as failure.
bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of its own: directly as root, else inside a user namespace where this
// user is root (where the system allows unprivileged user namespaces).
void enter_private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before the unshare: in a new user namespace without a mapping these calls give the
    // overflow id instead.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      cannot_enter("no mount namespace of its own (unshare)");
    // An unprivileged process may write gid_map only after setgroups is denied. With uid 1000 the
    // map is "0 1000 1": one id, 1000 outside, is root inside.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      cannot_enter("no user mapping in the new user namespace");
  }
  // Mounts made here must not reach the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    cannot_enter("cannot make the mounts private");
}

bool become_nobody() {
  // The user goes last, because after setuid the process no longer has the right to change its
  // groups or gid.
  if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
    return false;
  // A change of user makes the process undumpable, which would keep LeakSanitizer from
  // inspecting its own threads.
  ::prctl(PR_SET_DUMPABLE, 1);
  return true;
}

// The child wrote through a duplicate of this descriptor and so moved the shared offset to the
// end; reading has to rewind first.
std::string read_all(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(count));
  return text;
}

// The status of `pid` once it ended, or none after the deadline (the child is killed then).
std::optional<int> wait_with_deadline(pid_t pid, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Polls every 10 ms rather than blocking, so that the deadline can be noticed.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return status;
    if (done < 0 && errno != EINTR)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

}  // namespace

// --- FileSizeLimit ---

FileSizeLimit::FileSizeLimit(rlim_t limit_bytes) {
  // The signal is ignored before the limit drops and restored after the limit is back, so no write
  // in between can end the process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  rlimit lower = old_;
  // Only the soft limit changes, so restoring it needs no privilege. A value above the hard limit
  // makes setrlimit fail, and ok() tells.
  lower.rlim_cur = limit_bytes;
  ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, old_handler_);
}

// --- ChildRun ---

ChildRun::ChildRun(ChildKind kind) {
  // The variable marks the child, which therefore never spawns another. own_folder_ stays empty
  // there, leaving removal to the parent.
  if (const char* child_kind = std::getenv(kind_variable)) {
    is_child_ = true;
    const char* folder = std::getenv(folder_variable);
    folder_ = folder != nullptr ? folder : "";
    EXPECT_EQ(std::string_view(child_kind), kind_name(kind));
    return;
  }
  own_folder_.emplace("morvex-child");
  folder_ = own_folder_->path();
  if (kind == ChildKind::Unprivileged && ::geteuid() != 0) {
    is_child_ = true;  // permissions hold here already
    return;
  }
  // Reached only as root; the child, running as nobody, could not otherwise create files in the
  // folder.
  if (kind == ChildKind::Unprivileged && ::chown(folder_.c_str(), nobody, nobody) != 0) {
    ADD_FAILURE() << "cannot give " << folder_ << " to nobody: " << std::strerror(errno);
    return;
  }
  run_child(kind);
}

void ChildRun::run_child(ChildKind kind) {

  // The child's output goes to an unnamed file that the child inherits open.
  std::string output_pattern = (fs::temp_directory_path() / "morvex-child-output-XXXXXX").string();
  const int output = ::mkstemp(output_pattern.data());
  if (output < 0) {
    ADD_FAILURE() << "no file for the child's output: " << std::strerror(errno);
    return;
  }
  ::unlink(output_pattern.c_str());

  // Null outside a running test, so a ChildRun must be built inside a test body.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string program = "/proc/self/exe";
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<char*> argv = {program.data(), filter.data(), nullptr};
  std::vector<std::string> env =
      environment_with({std::string(kind_variable) + "=" + kind_name(kind),
                        std::string(folder_variable) + "=" + folder_.string()});
  // Holds pointers into the strings of env, which must stay unchanged until the spawn.
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file and thus one offset, so their texts follow each other instead
  // of overwriting.
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                    envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
  if (spawned != 0) {
    ::close(output);
    ADD_FAILURE() << "cannot start the child: " << std::strerror(spawned);
    return;
  }
  const std::optional<int> status = wait_with_deadline(pid, std::chrono::seconds(300));
  const std::string text = read_all(output);
  ::close(output);

  if (!status) {
    ADD_FAILURE() << "the " << kind_name(kind) << " child did not end within 300 s:\n" << text;
  } else if (WIFEXITED(*status) && WEXITSTATUS(*status) == cannot_enter_code) {
    // The skip returns from run_child alone; the test body still runs on and has to check
    // is_child(). Code 77 is tested before the general failure branch, which would catch it too.
    GTEST_SKIP() << "the " << kind_name(kind) << " child cannot run here: " << text;
  } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    // Prints the raw wait status: exit code 1 shows as 256.
    ADD_FAILURE() << "the " << kind_name(kind) << " child failed (status " << *status
                  << "):\n"
                  << text;
  } else if (text.find("[  SKIPPED ]") != std::string::npos) {
    // A skipped test still exits with 0, so only the output reveals the skip.
    GTEST_SKIP() << "skipped in the " << kind_name(kind) << " child:\n" << text;
  }
}

// --- Child helpers ---

void mount_tmpfs(const fs::path& folder, size_t size_bytes) {
  const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0777";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    ADD_FAILURE() << "cannot mount a tmpfs on " << folder << ": " << std::strerror(errno);
}

void fill_disk(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
    return;
  }
  // Whole pages first, then single bytes into the last page.
  const std::vector<char> page(4096, 'f');
  // A short or failed page write ends the first pass; single bytes then continue until a write
  // fails outright, which leaves errno set for the check below.
  for (size_t chunk : {page.size(), size_t{1}}) {
    while (::write(fd, page.data(), chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  EXPECT_EQ(errno, ENOSPC) << "filling " << path;
  ::close(fd);
}

bool drop_privileges() {
  return become_nobody();
}

// Must run while the process has a single thread, as unshare refuses a new user namespace
// otherwise. Plain changes nothing.
void enter_child_from_environment() {
  const char* kind = std::getenv(kind_variable);
  if (kind == nullptr)
    return;
  const std::string_view name = kind;
  if (name == kind_name(ChildKind::Unprivileged)) {
    if (!become_nobody())
      cannot_enter("cannot become the user nobody");
  } else if (name == kind_name(ChildKind::PrivateMounts)) {
    enter_private_mounts();
  }
}

}  // namespace morvex::testing_support

#endif  // _WIN32
