#include "lib/file_dialogs.h"

// zenity's side; Windows has its own dialogs in file_dialogs_win32.cpp.
#ifndef _WIN32

#include "base/logging.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace morvex {
namespace {

// What zenity writes to standard error is only kept for the log; a stuck dialog cannot make
// it grow without bound.
constexpr size_t max_error_text_bytes = 4096;

std::string& program_setting() {
  static std::string program = "zenity";
  return program;
}

spdlog::logger& log() {
  return logging::logger("morvex");
}

// "--file-filter=Wavefront (.obj) | *.obj *.OBJ"; zenity splits the name from the patterns at
// the bar and the patterns at blanks.
std::string file_filter_argument(std::span<const std::string_view> patterns,
                                 std::string_view description) {
  std::string argument = "--file-filter=";
  if (!description.empty()) {
    argument += description;
    argument += " | ";
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0)
      argument += ' ';
    argument += patterns[i];
  }
  return argument;
}

std::vector<std::string> dialog_arguments(bool save, std::string_view title,
                                          std::string_view default_path,
                                          std::span<const std::string_view> patterns,
                                          std::string_view description) {
  std::vector<std::string> arguments = {program_setting(), "--file-selection"};
  if (save) {
    arguments.emplace_back("--save");
    arguments.emplace_back("--confirm-overwrite");
  }
  // Values are joined to their options with "=", so a value that starts with "-" is never
  // read as an option.
  arguments.push_back("--title=" + std::string(title));
  if (!default_path.empty())
    arguments.push_back("--filename=" + std::string(default_path));
  if (!patterns.empty())
    arguments.push_back(file_filter_argument(patterns, description));
  return arguments;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool open_pipe(Pipe& pipe) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0)
    return false;
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
  return true;
}

struct ProgramRun {
  int wait_status = 0;
  std::string output;
  std::string error_text;
};

// Reads both pipes to their ends; reading them together keeps a chatty standard error from
// blocking the program while we wait on its output.
void read_outputs(Fd& output, Fd& error, ProgramRun& run) {
  std::array<char, 4096> buffer{};
  while (output.get() >= 0 || error.get() >= 0) {
    std::array<pollfd, 2> fds = {pollfd{output.get(), POLLIN, 0}, pollfd{error.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      Fd& fd = i == 0 ? output : error;
      const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR)
        continue;
      if (count <= 0) {
        fd.reset();
        continue;
      }
      if (i == 0) {
        run.output.append(buffer.data(), static_cast<size_t>(count));
      } else {
        const size_t room = max_error_text_bytes - run.error_text.size();
        run.error_text.append(buffer.data(), std::min(room, static_cast<size_t>(count)));
      }
    }
  }
}

// Runs `arguments` (program first, looked up in PATH) with standard input from /dev/null;
// returns its wait status and what it wrote, or the errno of a failed start.
std::pair<std::optional<ProgramRun>, int> run_program(const std::vector<std::string>& arguments) {
  Pipe output;
  Pipe error;
  if (!open_pipe(output) || !open_pipe(error))
    return {std::nullopt, errno};

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.write.get(), STDERR_FILENO);
  pid_t pid = 0;
  const int spawn_error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0)
    return {std::nullopt, spawn_error};

  output.write.reset();
  error.write.reset();
  ProgramRun run;
  read_outputs(output.read, error.read, run);
  while (::waitpid(pid, &run.wait_status, 0) < 0) {
    if (errno != EINTR)
      return {std::nullopt, errno};
  }
  return {std::move(run), 0};
}

std::string_view trim_trailing_blank_lines(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::string> run_dialog(bool save, std::string_view title,
                                      std::string_view default_path,
                                      std::span<const std::string_view> patterns,
                                      std::string_view description) {
  const std::vector<std::string> arguments =
      dialog_arguments(save, title, default_path, patterns, description);
  auto [run, start_error] = run_program(arguments);
  if (!run) {
    log().warn("Failed to start the file dialog program {}: {}", arguments[0],
               std::strerror(start_error));
    return std::nullopt;
  }
  const std::string_view error_text = trim_trailing_blank_lines(run->error_text);
  if (!WIFEXITED(run->wait_status)) {
    log().warn("The file dialog program {} was ended by signal {}", arguments[0],
               WIFSIGNALED(run->wait_status) ? WTERMSIG(run->wait_status) : 0);
    return std::nullopt;
  }
  const int status = WEXITSTATUS(run->wait_status);
  // 0: chosen, 1: cancelled or closed; both are normal, and what GTK says then is chatter.
  if (status != 0 && status != 1) {
    log().warn("The file dialog program {} failed with exit status {}: {}", arguments[0], status,
               error_text);
    return std::nullopt;
  }
  if (!error_text.empty())
    log().debug("File dialog program {}: {}", arguments[0], error_text);
  if (status == 1)
    return std::nullopt;
  // zenity ends the path with one line break; a path may itself end with blanks.
  std::string path = std::move(run->output);
  if (!path.empty() && path.back() == '\n')
    path.pop_back();
  if (path.empty())
    return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> open_file_dialog(std::string_view title, std::string_view default_path,
                                            std::span<const std::string_view> filter_patterns,
                                            std::string_view filter_description) {
  return run_dialog(false, title, default_path, filter_patterns, filter_description);
}

std::optional<std::string> save_file_dialog(std::string_view title, std::string_view default_path,
                                            std::span<const std::string_view> filter_patterns,
                                            std::string_view filter_description) {
  return run_dialog(true, title, default_path, filter_patterns, filter_description);
}

void set_file_dialog_program(std::string program) {
  program_setting() = std::move(program);
}

const std::string& file_dialog_program() {
  return program_setting();
}

}  // namespace morvex

#endif  // _WIN32
