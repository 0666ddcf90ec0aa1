/*
 * Tests the log line format, the file name, the target rule and the logger that init_logger
 * installs. The first three run in the test process; the installed logger runs in a forked child
 * through run_in_child, which sets the environment, redirects standard output and calls the test's
 * body. The parent then finds the child's log file, and parse_line and summarise turn its lines
 * into text without the time. Expectations that fail inside a child would not reach the parent, so
 * the bodies report trouble through exit codes. Tests note the day's file name before the child
 * starts, because midnight may pass meanwhile.
 */
#include "lib/logger.h"

#include "base/invariant.h"
#include "base/logging.h"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#ifndef _WIN32
#include <latch>
#endif
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;

std::string today_file_name() {
  return log_file_name(std::chrono::system_clock::now());
}

// The installed logger is tested in child processes with their own environment, which the
// POSIX side sets up (fork-style death tests, XDG_DATA_HOME, descriptors); on Windows the
// end-to-end run of morvex.exe checks the log file in the known folder.
#ifndef _WIN32

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer, and
  // afterwards `pattern` holds the real path. Without a folder the tests cannot go on, hence the
  // abort.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "morvex-logger-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    path_ = pattern;
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor. A
  // forked child ends through std::exit or std::_Exit, neither of which unwinds the stack, so it
  // does not delete the folder that the parent still has to read.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An empty optional means the variable is unset, while an empty string means it is set to nothing;
// the tests need both.
struct Environment {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
};

// Called after the fork, so the parent's own environment stays as it was.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Runs `body` in a child process (the logger is process-wide) with `environment` and with
// standard output going to `stdout_path`. The child must exit with 0 and write nothing to
// standard error.
void run_in_child(const Environment& environment, const fs::path& stdout_path,
                  const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see the parent's folders
  // The environment and the redirection must be in place before `body` runs, because the logger
  // looks for its folder when it is installed. O_TRUNC makes the captured output that of this run
  // alone, even when a test uses the path twice. Exit code 3 means the redirection failed, and 4
  // is used by bodies whose own check failed; either one fails the expectation for 0. The pattern
  // "^$" matches only an empty standard error.
  EXPECT_EXIT(
      {
        set_or_unset("XDG_DATA_HOME", environment.xdg_data_home);
        set_or_unset("HOME", environment.home);
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
          std::_Exit(3);
        body();
        std::fflush(stdout);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, just
// like an empty file, and no exception.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. A missing file gives no lines.
std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::stringstream content(read_file(path));
  for (std::string line; std::getline(content, line);)
    lines.push_back(line);
  return lines;
}

// The day's log file under `data_folder`, as the child found it (the day may have turned).
fs::path find_log_file(const fs::path& data_folder, const std::string& day_before) {
  const fs::path folder = data_folder / "Morvex" / "Logs";
  // If a test starts at 23:59:59 on 2020-05-04 and the child opens its file after midnight,
  // 2020-05-04.log does not exist and the name for the new day is returned. The returned path
  // itself may not exist, in which case read_lines gives an empty list.
  if (fs::exists(folder / day_before))
    return folder / day_before;
  return folder / today_file_name();
}

#endif  // _WIN32

// "[2020-05-04 14:03:07] [target] [LEVEL] message"; captures the date, target, level and
// message.
const std::regex line_form(
    R"(^\[(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\] \[([^\]]*)\] \[([A-Z]+)\] (.*)$)");

struct ParsedLine {
  std::string date;
  std::string target;
  std::string level;
  std::string message;
};

// The whole line has to match. "[2020-05-04 14:03:07] [tinyobj] [WARN] lib warning" gives
// "2020-05-04", "tinyobj", "WARN" and "lib warning". The match refers to the characters of `line`,
// so the parts are copied into strings before returning.
std::optional<ParsedLine> parse_line(const std::string& line) {
  std::smatch match;
  if (!std::regex_match(line, match, line_form))
    return std::nullopt;
  return ParsedLine{match[1], match[2], match[3], match[4]};
}

// "target LEVEL message" of every line; a line off the format becomes "MALFORMED: line".
[[maybe_unused]] std::vector<std::string> summarise(const std::vector<std::string>& lines) {
  // One entry per line, in order, so a malformed line shows up as a difference instead of
  // disappearing. The date is left out because it changes from run to run.
  std::vector<std::string> result;
  for (const std::string& line : lines) {
    auto parsed = parse_line(line);
    result.push_back(parsed ? parsed->target + " " + parsed->level + " " + parsed->message
                            : "MALFORMED: " + line);
  }
  return result;
}

// --- Line format ---

TEST(LogLineFormatter, WritesStampTargetLevelNameAndMessage) {
  struct Case {
    spdlog::level::level_enum level;
    const char* name;
  };
  // critical has no name of its own in the log; it is written as ERROR.
  const Case cases[] = {
      {spdlog::level::err, "ERROR"},   {spdlog::level::warn, "WARN"},
      {spdlog::level::info, "INFO"},   {spdlog::level::debug, "DEBUG"},
      {spdlog::level::trace, "TRACE"}, {spdlog::level::critical, "ERROR"},
  };
  const auto formatter = make_log_line_formatter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const spdlog::details::log_msg msg("morvex::session", c.level, "Interpreting up until 3");
    spdlog::memory_buf_t line;
    const std::string day_before = today_file_name();
    formatter->format(msg, line);
    // The buffer is not null-terminated, so its size has to be passed.
    const std::string text(line.data(), line.size());
    // Unlike line_form, this pattern includes the newline, because the formatter itself ends the
    // line.
    const std::regex form(std::string(R"(^\[(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\] )") +
                          R"(\[morvex::session\] \[)" + c.name +
                          R"(\] Interpreting up until 3\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, form)) << text;
    // Formatting may fall on either side of midnight, so the day noted before it and the current
    // day are both accepted.
    const std::string stamped_day = match[1].str() + ".log";
    EXPECT_TRUE(stamped_day == day_before || stamped_day == today_file_name()) << text;
  }
}

TEST(LogFileName, IsTheLocalDate) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* name;
  };
  // The first and the last second of a day must give the same name, which a conversion to UTC
  // would break in most time zones.
  const Case cases[] = {
      {2020, 5, 4, 14, 3, 7, "2020-05-04.log"},
      {2020, 5, 4, 0, 0, 0, "2020-05-04.log"},
      {2020, 5, 4, 23, 59, 59, "2020-05-04.log"},
      {1999, 12, 31, 12, 0, 0, "1999-12-31.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // std::tm counts years from 1900 and months from 0, so May 2020 is stored as 120 and 4.
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    // A negative value lets mktime work out whether daylight saving time applies. With 0, 23:59:59
    // on a summer day would be read as standard time and could land at 00:59:59 on the next day.
    local.tm_isdst = -1;
    EXPECT_EQ(log_file_name(std::chrono::system_clock::from_time_t(std::mktime(&local))), c.name);
  }
}

// A target is the program's own if it is exactly "morvex" or begins with "morvex::", with case
// respected. A shared beginning such as "morvexish", a single colon, or the name further along is
// not enough.
TEST(LoggingTarget, OwnTargetsAreMorvexAndItsModulePaths) {
  EXPECT_TRUE(logging::is_own_target("morvex"));
  EXPECT_TRUE(logging::is_own_target("morvex::session"));
  EXPECT_TRUE(logging::is_own_target("morvex::renderer::gpu"));
  EXPECT_FALSE(logging::is_own_target("morvexish"));
  EXPECT_FALSE(logging::is_own_target("morvex:session"));
  EXPECT_FALSE(logging::is_own_target("lib::morvex"));
  EXPECT_FALSE(logging::is_own_target("Morvex"));
  EXPECT_FALSE(logging::is_own_target(""));
}

// --- The installed logger, each run in its own process ---

#ifndef _WIN32

TEST(InitLoggerDeathTest, WritesFormattedLinesToTheDaysFile) {
  TempFolder temp;
  const fs::path data = temp.path() / "data";
  const std::string day_before = today_file_name();
  run_in_child({.xdg_data_home = data.string(), .home = std::nullopt}, temp.path() / "stdout", [] {
    // The reference is taken before installation and used after it, so init_logger has to
    // reconfigure the existing logger; replacing it would leave holders of old references writing
    // elsewhere.
    spdlog::logger& session = logging::logger("morvex::session");  // before init
    init_logger(std::nullopt, std::nullopt);
    session.info("Interpreting up until {}", 3);
    logging::logger("morvex::renderer").error("Failed: {}", "device lost");
    logging::logger("morvex").debug("debug line");
    logging::logger("morvex").trace("trace line");
    logging::logger("tinyobj").warn("lib warning");
    logging::logger("tinyobj").info("lib info");
  });
  const fs::path file = find_log_file(data, day_before);
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  const std::vector<std::string> lines = read_lines(file);
  // Two of the six lines are missing on purpose: without given levels, own targets log from debug
  // and other targets from warn, so the trace line and "lib info" are dropped.
  EXPECT_EQ(summarise(lines), (std::vector<std::string>{
                                  "morvex::session INFO Interpreting up until 3",
                                  "morvex::renderer ERROR Failed: device lost",
                                  "morvex DEBUG debug line",
                                  "tinyobj WARN lib warning",
                              }));
  for (const std::string& line : lines) {
    auto parsed = parse_line(line);
    ASSERT_TRUE(parsed);
    // The date stamped in a line and the date in the file's name must agree.
    EXPECT_EQ(parsed->date + ".log", file.filename().string());
  }
  const std::string content = read_file(file);
  EXPECT_TRUE(content.ends_with("] [tinyobj] [WARN] lib warning\n")) << content;
  EXPECT_EQ(read_file(temp.path() / "stdout"), "");
}

TEST(InitLoggerDeathTest, AppliesTheLevelRuleToEveryTarget) {
  // The first three are own targets, the other three fall under the library level.
  const char* targets[] = {"morvex",    "morvex::session", "morvex::interpreter_server::x",
                           "morvexish", "tinyobj",         "lib::morvex"};
  struct Level {
    spdlog::level::level_enum level;
    const char* name;
  };
  const Level levels[] = {{spdlog::level::err, "ERROR"},
                          {spdlog::level::warn, "WARN"},
                          {spdlog::level::info, "INFO"},
                          {spdlog::level::debug, "DEBUG"},
                          {spdlog::level::trace, "TRACE"}};
  struct Case {
    std::optional<LogLevel> app_level, lib_level;
    spdlog::level::level_enum app_threshold, lib_threshold;
  };
  // The first case gives no levels and so pins the defaults. The others place the library level
  // both below and above the application level, so swapping the two would be noticed.
  const Case cases[] = {
      {std::nullopt, std::nullopt, spdlog::level::debug, spdlog::level::warn},
      {LogLevel::Error, LogLevel::Debug, spdlog::level::err, spdlog::level::debug},
      {LogLevel::Info, LogLevel::Error, spdlog::level::info, spdlog::level::err},
      {LogLevel::Warning, LogLevel::Info, spdlog::level::warn, spdlog::level::info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "app " << c.app_threshold << ", lib " << c.lib_threshold);
    TempFolder temp;
    const std::string day_before = today_file_name();
    run_in_child({.xdg_data_home = temp.path().string(), .home = std::nullopt},
                 temp.path() / "stdout", [&] {
                   // Half the loggers exist before installation, half are made after it.
                   logging::logger(targets[0]);
                   logging::logger(targets[3]);
                   init_logger(c.app_level, c.lib_level);
                   for (const char* target : targets) {
                     for (const Level& l : levels) {
                       // The message repeats the target and level, so a line stamped with another
                       // logger's name or level does not match.
                       logging::logger(target).log(l.level, "{} {}", target, l.name);
                     }
                   }
                 });
    // Built with the same loop order as in the child, so the comparison covers order as well as
    // content. With the default levels an own target passes ERROR, WARN, INFO and DEBUG, and a
    // library target passes ERROR and WARN: 3 * 4 + 3 * 2 = 18 lines.
    std::vector<std::string> expected;
    for (const char* target : targets) {
      const auto threshold = logging::is_own_target(target) ? c.app_threshold : c.lib_threshold;
      for (const Level& l : levels) {
        if (l.level >= threshold) {
          expected.push_back(std::string(target) + " " + l.name + " " + target + " " + l.name);
        }
      }
    }
    EXPECT_EQ(summarise(read_lines(find_log_file(temp.path(), day_before))), expected);
  }
}

TEST(InitLoggerDeathTest, LoggersMadeThroughSpdlogFollowTheLibraryLevel) {
  TempFolder temp;
  run_in_child({.xdg_data_home = temp.path().string(), .home = std::nullopt},
               temp.path() / "stdout", [] {
                 // Loggers that a library creates directly through spdlog do not pass through
                 // logging::logger, yet they must get the library level whether they are made
                 // before or after installation. The null sink discards whatever they log.
                 auto before = spdlog::create<spdlog::sinks::null_sink_mt>("lib_before");
                 logging::logger("morvex::session");
                 init_logger(LogLevel::Error, LogLevel::Info);
                 auto after = spdlog::create<spdlog::sinks::null_sink_mt>("lib_after");
                 // The own logger is checked along with them, since setting one level for all
                 // loggers would satisfy the first three conditions alone.
                 const bool ok = before->level() == spdlog::level::info &&
                                 after->level() == spdlog::level::info &&
                                 spdlog::default_logger_raw()->level() == spdlog::level::info &&
                                 logging::logger("morvex::session").level() == spdlog::level::err;
                 if (!ok)
                   std::_Exit(4);
                 // spdlog's default logger goes to the file too, never to standard output.
                 spdlog::warn("through the default logger");
               });
  const std::string content = read_file(temp.path() / "Morvex" / "Logs" / today_file_name());
  // The search starts at the level, so the test leaves open which target name the default logger
  // writes.
  EXPECT_NE(content.find("[WARN] through the default logger\n"), std::string::npos) << content;
  EXPECT_EQ(read_file(temp.path() / "stdout"), "");
}

TEST(InitLoggerDeathTest, AppendsToTheDaysFile) {
  TempFolder temp;
  const fs::path folder = temp.path() / "Morvex" / "Logs";
  fs::create_directories(folder);
  const std::string day_before = today_file_name();
  // Put there before the first child runs, so a logger that truncated the file on opening would
  // lose this line.
  std::ofstream(folder / day_before) << "earlier content\n";

  // Two processes in turn open the same file, as two starts of the program on one day would.
  for (const char* run : {"first run", "second run"}) {
    run_in_child({.xdg_data_home = temp.path().string(), .home = std::nullopt},
                 temp.path() / "stdout", [run] {
                   init_logger(std::nullopt, std::nullopt);
                   logging::logger("morvex").info("{}", run);
                 });
  }
  const fs::path file = find_log_file(temp.path(), day_before);
  // After a change of day the lines would be spread over two files, and the count below would mean
  // nothing.
  ASSERT_EQ(file.filename(), day_before) << "the day turned during the test";
  const std::vector<std::string> lines = read_lines(file);
  // Has to stop the test on a mismatch, because the lines are indexed next. The first one is not
  // in the log format and is compared as plain text.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier content");
  EXPECT_EQ(summarise({lines[1], lines[2]}),
            (std::vector<std::string>{"morvex INFO first run", "morvex INFO second run"}));
}

TEST(InitLoggerDeathTest, FindsTheLocalDataFolder) {
  struct Case {
    const char* label;
    std::optional<std::string> xdg_data_home;  // relative to the temp folder when set
    const char* expected_data_folder;          // under the temp folder
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", "xdg", "xdg"},
      {"XDG_DATA_HOME missing", std::nullopt, "home/.local/share"},
      {"XDG_DATA_HOME empty", "", "home/.local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    std::optional<std::string> xdg;
    if (c.xdg_data_home) {
      // An empty value must stay empty: joined to the temporary folder it would become an absolute
      // path, and the case would no longer test an empty variable.
      xdg = c.xdg_data_home->empty() ? "" : (temp.path() / *c.xdg_data_home).string();
    }
    const std::string day_before = today_file_name();
    // HOME is set in all three cases, so the first shows that XDG_DATA_HOME goes before it. None
    // of the expected folders exists yet; init_logger has to create the whole chain.
    run_in_child({.xdg_data_home = xdg, .home = (temp.path() / "home").string()},
                 temp.path() / "stdout", [] {
                   init_logger(std::nullopt, std::nullopt);
                   logging::logger("morvex").info("found");
                 });
    const fs::path file = find_log_file(temp.path() / c.expected_data_folder, day_before);
    EXPECT_EQ(summarise(read_lines(file)), std::vector<std::string>{"morvex INFO found"});
  }
}

TEST(InitLoggerDeathTest, RelativeDataFolderIsIgnored) {
  TempFolder temp;
  const fs::path work = temp.path() / "work";
  fs::create_directories(work);
  const std::string day_before = today_file_name();
  run_in_child({.xdg_data_home = "relative", .home = (temp.path() / "home").string()},
               temp.path() / "stdout", [&work] {
                 // A logger that accepted the relative value would create it below the current
                 // folder, so the child moves to an empty one where that can be seen. The parent's
                 // current folder does not change.
                 fs::current_path(work);
                 init_logger(std::nullopt, std::nullopt);
                 logging::logger("morvex").info("found");
               });
  EXPECT_FALSE(fs::exists(work / "relative"));
  EXPECT_EQ(summarise(read_lines(find_log_file(temp.path() / "home/.local/share", day_before))),
            std::vector<std::string>{"morvex INFO found"});
}

TEST(InitLoggerDeathTest, WithoutAFileEveryLineIsDroppedSilently) {
  struct Case {
    const char* label;
    // Puts the obstacle, if there is one, into the given folder and returns the environment that
    // leads the logger to it.
    std::function<Environment(const fs::path& temp)> prepare;
  };
  const Case cases[] = {
      {"data folder under a regular file",
       [](const fs::path& temp) {
         // No folder can be created below a regular file, so "file.txt/sub" stays impossible.
         std::ofstream(temp / "file.txt") << "not a folder\n";
         return Environment{.xdg_data_home = (temp / "file.txt" / "sub").string(),
                            .home = std::nullopt};
       }},
      {"log folder is a regular file",
       [](const fs::path& temp) {
         fs::create_directories(temp / "Morvex");
         std::ofstream(temp / "Morvex" / "Logs") << "not a folder\n";
         return Environment{.xdg_data_home = temp.string(), .home = std::nullopt};
       }},
      {"log file is a folder",
       [](const fs::path& temp) {
         // The folder takes the name the log file would have, so the log folder is usable but
         // opening the file fails.
         fs::create_directories(temp / "Morvex" / "Logs" / today_file_name());
         return Environment{.xdg_data_home = temp.string(), .home = std::nullopt};
       }},
      {"no folder known",
       [](const fs::path&) {
         return Environment{.xdg_data_home = std::nullopt, .home = std::nullopt};
       }},
      {"empty home", [](const fs::path&) { return Environment{.xdg_data_home = "", .home = ""}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const fs::path data = temp.path() / "data";
    // Must exist before `prepare` runs, which writes straight into it.
    fs::create_directories(data);
    const Environment environment = c.prepare(data);
    run_in_child(environment, temp.path() / "stdout", [] {
      // Debug is asked for on both sides, so a level of off can only come from the missing file
      // and not from the requested levels.
      init_logger(LogLevel::Debug, LogLevel::Debug);
      for (const char* target : {"morvex", "morvex::session", "tinyobj", ""}) {
        // Off means the lines are refused at the logger. The empty target is included, as it too
        // must get a logger that is switched off.
        if (logging::logger(target).level() != spdlog::level::off)
          std::_Exit(4);
        logging::logger(target).error("dropped");
      }
      spdlog::error("dropped");
    });
    EXPECT_EQ(read_file(temp.path() / "stdout"), "");
    // Nothing was made: no log folder, no file in a folder that stands in the way.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      // The regular files here are the obstacles made by `prepare`; their text must be unchanged,
      // with no log line appended.
      if (entry.is_regular_file()) {
        EXPECT_EQ(read_file(entry.path()), "not a folder\n") << entry.path();
      }
    }
    // Only the first case has a data folder ending in "sub". The check cannot run for all cases,
    // because two of them create "Morvex" themselves.
    if (environment.xdg_data_home && environment.xdg_data_home->ends_with("sub")) {
      EXPECT_FALSE(fs::exists(data / "Morvex"));
    }
  }
}

TEST(InitLoggerDeathTest, SecondInstallationStops) {
  TempFolder temp;
  GTEST_FLAG_SET(death_test_style, "fast");
  // run_in_child does not fit here, since it demands exit code 0 and an empty standard error. The
  // first installation stands outside the try block, so an InvariantError from it would not pass
  // for the expected one. If the second call returns normally, the child exits with 0 and the test
  // fails. Expecting the number 101 also pins the value of stop_exit_code.
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
        init_logger(std::nullopt, std::nullopt);
        try {
          init_logger(std::nullopt, std::nullopt);
        } catch (const InvariantError& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::exit(stop_exit_code);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(101), "^Failed to build logger\n$");
}

TEST(InitLoggerDeathTest, LinesOfTwoThreadsNeverMix) {
  constexpr int line_count = 2000;
  // Each message is one repeated letter, so a piece of one line inside another changes the text
  // and is noticed.
  const std::string a_message(300, 'a');
  const std::string b_message(300, 'b');
  TempFolder temp;
  const std::string day_before = today_file_name();
  run_in_child({.xdg_data_home = temp.path().string(), .home = std::nullopt},
               temp.path() / "stdout", [&] {
                 init_logger(std::nullopt, std::nullopt);
                 // Both threads wait here until the other has arrived, so that their loops overlap
                 // instead of running one after the other.
                 std::latch start(2);
                 auto write = [&](const char* target, const std::string& message) {
                   start.arrive_and_wait();
                   for (int i = 0; i < line_count; ++i) {
                     // The logger is looked up again for each line, so concurrent lookups are
                     // exercised along with concurrent writes.
                     logging::logger(target).info("{}", message);
                   }
                 };
                 // The thread is started inside the child, after the fork. It uses `start` and the
                 // messages by reference, so it has to be joined before this body returns.
                 std::thread server(write, "morvex::interpreter_server", std::cref(a_message));
                 write("morvex::session", b_message);
                 server.join();
               });
  int a_count = 0;
  int b_count = 0;
  for (const std::string& line : read_lines(find_log_file(temp.path(), day_before))) {
    auto parsed = parse_line(line);
    ASSERT_TRUE(parsed) << line;
    // Target and message must belong together; a whole message under the other thread's target
    // counts as mixed too.
    if (parsed->target == "morvex::interpreter_server" && parsed->message == a_message) {
      ++a_count;
    } else if (parsed->target == "morvex::session" && parsed->message == b_message) {
      ++b_count;
    } else {
      ADD_FAILURE() << "mixed line: " << line;
    }
  }
  // Lines that were lost would not show up as mixed, so the totals are compared as well.
  EXPECT_EQ(a_count, line_count);
  EXPECT_EQ(b_count, line_count);
}

#endif  // _WIN32

}  // namespace
}  // namespace morvex
