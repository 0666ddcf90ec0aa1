/*
 * Checks how the MV_* variables become an Options value, through parse_options with a lookup over
 * a map and through read_options with the real process environment. One table feeds three of the
 * four tests: a row holds the variables to set and either the expected settings or the expected
 * stop message. The parse tests stay in this process. The death tests write a row into a child
 * process's environment and judge the child by its exit code and standard error.
 */
#include "lib/options.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

using renderer::GpuBackend;
using renderer::GpuPowerPreference;
using renderer::Msaa;

// Kept in the order in which parse_options asks for them, because the read-order test compares the
// recorded names with a prefix of this array. set_environment clears exactly these names.
constexpr std::array<const char*, 7> variable_names = {
    "MV_THEME",         "MV_MSAA",          "MV_VSYNC", "MV_GPU_BACKEND", "MV_GPU_POWER_PREFERENCE",
    "MV_APP_LOG_LEVEL", "MV_LIB_LOG_LEVEL",
};

using Variables = std::map<std::string, std::string>;

// A row expects success when options holds a value and a stop otherwise. The message is compared
// only in the second case, so accepted rows leave it empty.
struct Case {
  Variables variables;
  std::optional<Options> options;  // expected settings, or
  std::string message;             // the stop message
};

// Applies the change to default Options, so a row states just the fields that differ from the
// defaults.
Options with(auto change) {
  Options options;
  change(options);
  return options;
}

// The first two rows both describe an empty environment: Options{} ties the parser to the struct's
// own defaults, and the spelled-out row pins what those defaults are.
const Case cases[] = {
    // Defaults.
    {{}, Options{}, ""},
    {{},
     Options{.theme = Theme::Funky,
             .msaa = Msaa::Disabled,
             .vsync = true,
             .gpu_backend = std::nullopt,
             .gpu_power_preference = std::nullopt,
             .app_log_level = std::nullopt,
             .lib_log_level = std::nullopt},
     ""},
    // Every accepted value.
    {{{"MV_THEME", "dark"}}, with([](Options& o) { o.theme = Theme::Dark; }), ""},
    {{{"MV_THEME", "funky"}}, Options{}, ""},
    {{{"MV_MSAA", "1"}}, Options{}, ""},
    {{{"MV_MSAA", "2"}}, with([](Options& o) { o.msaa = Msaa::X2; }), ""},
    {{{"MV_MSAA", "4"}}, with([](Options& o) { o.msaa = Msaa::X4; }), ""},
    {{{"MV_MSAA", "8"}}, with([](Options& o) { o.msaa = Msaa::X8; }), ""},
    {{{"MV_MSAA", "16"}}, with([](Options& o) { o.msaa = Msaa::X16; }), ""},
    {{{"MV_VSYNC", "0"}}, with([](Options& o) { o.vsync = false; }), ""},
    {{{"MV_VSYNC", "1"}}, Options{}, ""},
    {{{"MV_GPU_BACKEND", "vulkan"}},
     with([](Options& o) { o.gpu_backend = GpuBackend::Vulkan; }),
     ""},
    {{{"MV_GPU_BACKEND", "d3d12"}},
     with([](Options& o) { o.gpu_backend = GpuBackend::D3d12; }),
     ""},
    {{{"MV_GPU_BACKEND", "metal"}},
     with([](Options& o) { o.gpu_backend = GpuBackend::Metal; }),
     ""},
    {{{"MV_GPU_POWER_PREFERENCE", "low-power"}},
     with([](Options& o) { o.gpu_power_preference = GpuPowerPreference::LowPower; }),
     ""},
    {{{"MV_GPU_POWER_PREFERENCE", "high-performance"}},
     with([](Options& o) { o.gpu_power_preference = GpuPowerPreference::HighPerformance; }),
     ""},
    {{{"MV_APP_LOG_LEVEL", "error"}, {"MV_LIB_LOG_LEVEL", "debug"}},
     with([](Options& o) {
       // In this row and the next three, each level comes up once for each variable and the two
       // levels always differ, so mixing up the two variables would fail.
       o.app_log_level = LogLevel::Error;
       o.lib_log_level = LogLevel::Debug;
     }),
     ""},
    {{{"MV_APP_LOG_LEVEL", "warning"}, {"MV_LIB_LOG_LEVEL", "info"}},
     with([](Options& o) {
       o.app_log_level = LogLevel::Warning;
       o.lib_log_level = LogLevel::Info;
     }),
     ""},
    {{{"MV_APP_LOG_LEVEL", "info"}, {"MV_LIB_LOG_LEVEL", "warning"}},
     with([](Options& o) {
       o.app_log_level = LogLevel::Info;
       o.lib_log_level = LogLevel::Warning;
     }),
     ""},
    {{{"MV_APP_LOG_LEVEL", "debug"}, {"MV_LIB_LOG_LEVEL", "error"}},
     with([](Options& o) {
       o.app_log_level = LogLevel::Debug;
       o.lib_log_level = LogLevel::Error;
     }),
     ""},
    {{{"MV_THEME", "dark"},
      {"MV_MSAA", "8"},
      {"MV_VSYNC", "0"},
      {"MV_GPU_BACKEND", "vulkan"},
      {"MV_GPU_POWER_PREFERENCE", "high-performance"},
      {"MV_APP_LOG_LEVEL", "info"},
      {"MV_LIB_LOG_LEVEL", "error"}},
     Options{.theme = Theme::Dark,
             .msaa = Msaa::X8,
             .vsync = false,
             .gpu_backend = GpuBackend::Vulkan,
             .gpu_power_preference = GpuPowerPreference::HighPerformance,
             .app_log_level = LogLevel::Info,
             .lib_log_level = LogLevel::Error},
     ""},
    // A value that is not UTF-8 text counts as absent.
    {{{"MV_THEME", "\xff"}}, Options{}, ""},
    {{{"MV_LIB_LOG_LEVEL", "\xc3\x28"}}, Options{}, ""},
    {{{"MV_MSAA", "\xc0\xb2"}}, Options{}, ""},  // overlong "2"
    // Unaccepted values: exact, case-sensitive, untrimmed comparison.
    {{{"MV_THEME", "Dark"}}, std::nullopt, "Unsupported theme value requested: Dark"},
    {{{"MV_THEME", ""}}, std::nullopt, "Unsupported theme value requested: "},
    {{{"MV_THEME", " dark"}}, std::nullopt, "Unsupported theme value requested:  dark"},
    {{{"MV_THEME", "dark "}}, std::nullopt, "Unsupported theme value requested: dark "},
    {{{"MV_THEME", "d\xc3\xa1rk"}}, std::nullopt, "Unsupported theme value requested: d\xc3\xa1rk"},
    {{{"MV_MSAA", "32"}}, std::nullopt, "Unsupported MSAA value requested: 32"},
    {{{"MV_MSAA", "2x"}}, std::nullopt, "Unsupported MSAA value requested: 2x"},
    {{{"MV_MSAA", "0"}}, std::nullopt, "Unsupported MSAA value requested: 0"},
    {{{"MV_MSAA", ""}}, std::nullopt, "Unsupported MSAA value requested: "},
    {{{"MV_VSYNC", "true"}}, std::nullopt, "Unsupported vsync behavior requested: true"},
    {{{"MV_VSYNC", ""}}, std::nullopt, "Unsupported vsync behavior requested: "},
    {{{"MV_GPU_BACKEND", "Vulkan"}}, std::nullopt, "Unknown gpu backend requested"},
    {{{"MV_GPU_BACKEND", ""}}, std::nullopt, "Unknown gpu backend requested"},
    {{{"MV_GPU_POWER_PREFERENCE", "low_power"}},
     std::nullopt,
     "Unknown gpu power preference requested"},
    {{{"MV_APP_LOG_LEVEL", "warn"}}, std::nullopt, "Unknown application log level requested"},
    {{{"MV_APP_LOG_LEVEL", ""}}, std::nullopt, "Unknown application log level requested"},
    {{{"MV_LIB_LOG_LEVEL", "trace"}}, std::nullopt, "Unknown library log level requested"},
    {{{"MV_LIB_LOG_LEVEL", "Debug"}}, std::nullopt, "Unknown library log level requested"},
    // The first unaccepted variable in reading order wins.
    {{{"MV_THEME", "Dark"}, {"MV_MSAA", "32"}},
     std::nullopt,
     "Unsupported theme value requested: Dark"},
    {{{"MV_MSAA", "3"}, {"MV_LIB_LOG_LEVEL", "trace"}},
     std::nullopt,
     "Unsupported MSAA value requested: 3"},
    {{{"MV_GPU_POWER_PREFERENCE", "x"}, {"MV_GPU_BACKEND", "x"}},
     std::nullopt,
     "Unknown gpu backend requested"},
    {{{"MV_APP_LOG_LEVEL", "x"}, {"MV_LIB_LOG_LEVEL", "x"}, {"MV_VSYNC", "on"}},
     std::nullopt,
     "Unsupported vsync behavior requested: on"},
    {{{"MV_THEME", "\xff"}, {"MV_APP_LOG_LEVEL", "trace"}},
     std::nullopt,
     "Unknown application log level requested"},
};

// Labels a failure with its row. The map yields names in alphabetical order, not in reading order,
// and the quotes make empty or padded values visible.
std::string describe(const Variables& variables) {
  std::string text;
  for (const auto& [name, value] : variables)
    text += name + "=\"" + value + "\" ";
  return text.empty() ? "(no variables)" : text;
}

// The returned lookup keeps a reference to the map, so the map must outlive it; the callers pass
// maps that live in their case tables.
EnvLookup lookup_in(const Variables& variables) {
  return [&variables](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    // Absent and empty are different answers: an absent name leaves the default in place, while an
    // empty string is a value and gets refused.
    if (found == variables.end())
      return std::nullopt;
    return found->second;
  };
}

// The message as a POSIX extended regex matching exactly that text and one line end.
std::string exact_line(const std::string& text) {
  // The death test searches for the pattern anywhere in the child's standard error, so without the
  // anchors extra output around the message would go unnoticed.
  std::string pattern = "^";
  for (char c : text) {
    // Characters with a meaning in regular expressions get a backslash so that they match
    // themselves: a.b becomes a\.b.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern + "\n$";
}

// Replaces the process's MV_* variables by `variables` (run inside a child process only).
void set_environment(const Variables& variables) {
#ifdef _WIN32
  // All known names are cleared, not just those of the row, so a value inherited from the parent
  // process cannot change the outcome.
  for (const char* name : variable_names)
    _putenv_s(name, "");  // removes it
  for (const auto& [name, value] : variables)
    _putenv_s(name.c_str(), value.c_str());
#else
  for (const char* name : variable_names)
    unsetenv(name);
  for (const auto& [name, value] : variables)
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

TEST(ParseOptions, TableOfVariables) {
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.variables));
    const Result<Options, std::string> result = parse_options(lookup_in(c.variables));
    // The ASSERT lines leave the test at once, since reading the value of a failed result, or the
    // error of a good one, would be invalid. A wrong value or message is reported and the loop
    // goes on.
    if (c.options) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_TRUE(*result == *c.options);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

TEST(ParseOptions, ReadsInOrderAndStopsAtTheFirstUnacceptedValue) {
  struct OrderCase {
    Variables variables;
    // Counts the refused name too. It must not exceed 7, as it cuts a prefix from variable_names.
    size_t read_count;
  };
  // MV_MSAA=32 gives 2: MV_THEME is asked for and found absent, then MV_MSAA is refused and the
  // other five stay unread. A bad last variable gives 7, the same as full success.
  const OrderCase order_cases[] = {
      {{}, 7},
      {{{"MV_THEME", "dark"}, {"MV_LIB_LOG_LEVEL", "info"}}, 7},
      {{{"MV_THEME", ""}, {"MV_LIB_LOG_LEVEL", "trace"}}, 1},
      {{{"MV_MSAA", "32"}}, 2},
      {{{"MV_GPU_POWER_PREFERENCE", "x"}}, 5},
      {{{"MV_LIB_LOG_LEVEL", "x"}}, 7},
  };
  for (const OrderCase& c : order_cases) {
    SCOPED_TRACE(describe(c.variables));
    std::vector<std::string> read;
    const EnvLookup inner = lookup_in(c.variables);
    (void)parse_options([&](const char* name) {
      read.emplace_back(name);
      return inner(name);
    });
    const std::vector<std::string> expected(variable_names.begin(),
                                            variable_names.begin() + c.read_count);
    EXPECT_EQ(read, expected);
  }
}

// Windows' C runtime keeps no empty variables (setting one removes it), so there the cases of
// set but empty values are left to the parse table above.
bool has_empty_value([[maybe_unused]] const Variables& variables) {
#ifdef _WIN32
  // With an empty MV_THEME removed by the runtime, read_options would see the defaults and the
  // child would exit with 0, not 101.
  for (const auto& [name, value] : variables) {
    if (value.empty())
      return true;
  }
#endif
  return false;
}

// The statement runs in a child, so neither the changed environment nor the exit touches the test
// process. Should read_options return, the child ends with 0 and the expected 101 is missed.
TEST(ReadOptionsDeathTest, StopsWithTheMessageOnStandardErrorAndCode101) {
  for (const Case& c : cases) {
    if (c.options || has_empty_value(c.variables))
      continue;
    SCOPED_TRACE(describe(c.variables));
    EXPECT_EXIT(
        {
          set_environment(c.variables);
          (void)read_options();
          std::exit(0);
        },
        testing::ExitedWithCode(101), exact_line(c.message));
  }
}

// The child reports the comparison through its exit code, 0 for equal settings and 1 for different
// ones, and ^$ demands an empty standard error. No accepted row holds an empty value, so this loop
// can do without has_empty_value.
TEST(ReadOptionsDeathTest, ReturnsTheSettingsSilently) {
  for (const Case& c : cases) {
    if (!c.options)
      continue;
    SCOPED_TRACE(describe(c.variables));
    EXPECT_EXIT(
        {
          set_environment(c.variables);
          std::exit(read_options() == *c.options ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
}  // namespace morvex
