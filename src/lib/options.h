#pragma once
// The seven settings, read once from the environment when the process starts:
//
//   MV_THEME                 "dark" | "funky"                     (absent: funky)
//   MV_MSAA                  "1" | "2" | "4" | "8" | "16"         (absent: 1, no multisampling)
//   MV_VSYNC                 "0" | "1"                            (absent: 1)
//   MV_GPU_BACKEND           "vulkan" | "d3d12" | "metal"         (absent: the GPU layer's choice)
//   MV_GPU_POWER_PREFERENCE  "low-power" | "high-performance"     (absent: the layer's default)
//   MV_APP_LOG_LEVEL         "error" | "warning" | "info" | "debug" (absent: debug)
//   MV_LIB_LOG_LEVEL         the same four                        (absent: warning)
//
// Values compare exactly (case, blanks). A set but empty variable is a value and is refused;
// a value that is not valid UTF-8 counts as absent. The first refused value stops the program
// before the later variables are read.

#include "base/result.h"
#include "renderer/renderer_options.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morvex {

enum class Theme : uint8_t { Dark = 0, Funky = 1 };

enum class LogLevel : uint8_t { Error = 0, Warning = 1, Info = 2, Debug = 3 };

struct Options {
  Theme theme = Theme::Funky;  // palette, viewport clear colour, consumed opacity, logo
  renderer::Msaa msaa = renderer::Msaa::Disabled;
  bool vsync = true;
  std::optional<renderer::GpuBackend> gpu_backend;  // absent: the GPU layer's own choice
  std::optional<renderer::GpuPowerPreference> gpu_power_preference;  // absent: its default
  std::optional<LogLevel> app_log_level;  // own targets; the logger reads absent as Debug
  std::optional<LogLevel> lib_log_level;  // every other target; absent means Warning

  friend bool operator==(const Options&, const Options&) = default;
};

// The raw value of one environment variable, absent when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the variables through `lookup` in the order above, each parsed right after it is
// read. Returns the settings or the stop message of the first refused value, such as
// "Unsupported theme value requested: Dark".
[[nodiscard]] Result<Options, std::string> parse_options(const EnvLookup& lookup);

// parse_options over the process environment. On a refused value writes its message to
// standard error and exits with code 101. Main thread, before any other thread exists.
Options read_options();

}  // namespace morvex
