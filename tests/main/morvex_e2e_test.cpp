// The real program on the test display (Xvfb): it starts, stays up, shows its window with the
// start-up title, and ends with exit code 0 when the window is asked to close, as a window
// manager asks (a WM_DELETE_WINDOW message). Bad settings end it with code 101.

#include "support/environment.h"
#include "support/temp_folder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvex {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// The program, started with the test's environment plus `extra`, its standard error going to
// `stderr_path`; with a file size limit when `file_size_limit` is given (and SIGXFSZ at its
// default action, as a shell would start it).
class Program {
 public:
  Program(const std::vector<std::string>& extra, const std::filesystem::path& stderr_path,
          std::optional<rlim_t> file_size_limit = std::nullopt) {
    std::vector<std::string> env = testing_support::environment_with(extra);
    std::vector<char*> envp;
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The child inherits the limit; this process writes nothing while it is lowered.
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    if (file_size_limit) {
      rlimit lower = old_limit;
      lower.rlim_cur = *file_size_limit;
      EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    std::string path = MV_MORVEX_EXECUTABLE;
    char* argv[] = {path.data(), nullptr};
    const int error = posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp.data());
    if (file_size_limit)
      ::setrlimit(RLIMIT_FSIZE, &old_limit);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(error);
      pid_ = -1;
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit status once the program has ended within `timeout`; none while it runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process that made `window`, from the _NET_WM_PID property GLFW sets; 0 when unknown.
pid_t window_pid(Display* display, ::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long item_count = 0;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  pid_t pid = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &item_count, &bytes_after, &data) == Success &&
      data != nullptr && format == 32 && item_count == 1)
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr)
    XFree(data);
  return pid;
}

// The top-level windows of the display named `name` that process `pid` made (no window
// manager: they are the root's children). Other tests' programs may show the same title.
std::vector<::Window> windows_named(Display* display, const std::string& name, pid_t pid) {
  std::vector<::Window> found;
  ::Window root_return = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0)
    return found;
  for (unsigned int i = 0; i < count; ++i) {
    char* window_name = nullptr;
    if (XFetchName(display, children[i], &window_name) != 0 && window_name != nullptr) {
      if (name == window_name && window_pid(display, children[i]) == pid)
        found.push_back(children[i]);
      XFree(window_name);
    }
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

// What a window manager sends when the user closes a window.
void send_close_request(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Waits for the program's window "Morvex - unsaved project", lets it run a few seconds, asks
// the window to close and checks that the program then ends with exit code 0.
void expect_runs_until_closed(Display* display, Program& program,
                              const std::filesystem::path& stderr_path) {
  const std::string title = "Morvex - unsaved project";
  std::optional<::Window> window;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!window && std::chrono::steady_clock::now() < deadline) {
    const std::optional<int> early = program.wait_for_exit(100ms);
    ASSERT_FALSE(early) << "ended with status " << *early << ": " << read_file(stderr_path);
    const std::vector<::Window> named = windows_named(display, title, program.pid());
    if (!named.empty())
      window = named.back();
  }
  ASSERT_TRUE(window.has_value()) << "no window \"" << title << "\" within 30 s";

  // It keeps running frames.
  EXPECT_FALSE(program.wait_for_exit(3s)) << read_file(stderr_path);

  send_close_request(display, *window);
  const std::optional<int> status = program.wait_for_exit(30s);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after the close request";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << read_file(stderr_path);
  EXPECT_EQ(read_file(stderr_path), "");
}

// A test display and a home of its own for one run of the program.
class MorvexProgramWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (scripts/test starts Xvfb)";
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_NE(display_, nullptr);
  }

  void expect_runs_until_closed(Program& program) {
    morvex::expect_runs_until_closed(display_.get(), program, stderr_path_);
  }
  std::filesystem::path logs() const { return home_.path() / "data" / "Morvex" / "Logs"; }

  std::unique_ptr<Display, DisplayCloser> display_;
  TempFolder home_{"morvex-e2e"};
  const std::filesystem::path stderr_path_ = home_.path() / "stderr.txt";
  const std::string data_home_ = "XDG_DATA_HOME=" + (home_.path() / "data").string();
};

TEST_F(MorvexProgramWindow, RunsUntilItsWindowIsClosedThenExitsWithZero) {
  Program program({data_home_}, stderr_path_);
  ASSERT_TRUE(program.started());
  expect_runs_until_closed(program);

  // The day's log holds the shut-down of the interpreter server.
  ASSERT_TRUE(std::filesystem::is_directory(logs()));
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(logs()))
    log += read_file(entry.path());
  EXPECT_NE(log.find("Waiting for interpreter server to shut down"), std::string::npos) << log;
}

TEST_F(MorvexProgramWindow, AWritePastTheFileSizeLimitDoesNotEndIt) {
  // The log's first line passes 64 bytes: its write fails with EFBIG, which the program must
  // survive (the default action of SIGXFSZ would end it).
  constexpr rlim_t limit = 64;
  Program program({data_home_, "XDG_CACHE_HOME=" + (home_.path() / "cache").string()},
                  stderr_path_, limit);
  ASSERT_TRUE(program.started());
  expect_runs_until_closed(program);

  ASSERT_TRUE(std::filesystem::is_directory(logs()));
  for (const auto& entry : std::filesystem::directory_iterator(logs()))
    EXPECT_LE(std::filesystem::file_size(entry.path()), limit) << entry.path();
}

TEST(MorvexProgram, BadSettingStopsWithItsMessageAndCode101) {
  TempFolder home("morvex-e2e");
  const std::filesystem::path stderr_path = home.path() / "stderr.txt";
  Program program({"MV_THEME=Dark", "MV_MSAA=3"}, stderr_path);
  ASSERT_TRUE(program.started());
  const std::optional<int> status = program.wait_for_exit(30s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 101);
  EXPECT_EQ(read_file(stderr_path), "Unsupported theme value requested: Dark\n");
}

}  // namespace
}  // namespace morvex
