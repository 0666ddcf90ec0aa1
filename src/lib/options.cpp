/*
 * Turns environment text into an Options value by exact lookup in small constant tables. Each
 * setting takes the same path: read_variable fetches the text, find_choice searches the table for
 * its type, and a miss returns the error before the next variable is touched. parse_options
 * reaches the environment only through the lookup it is given, so it can run on any source of
 * names and values. read_options plugs in the process environment and is the one place where a
 * refused value ends the program.
 */
#include "lib/options.h"

#include "base/invariant.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

namespace morvex {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  // i stands on the first byte of a sequence at the top of each pass; the inner loop looks ahead
  // with k, and i moves only once the whole sequence is accepted.
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    // The high bits of the first byte give the sequence length, and minimum is the smallest code
    // point that needs that length. A stray continuation byte (10xxxxxx) or a byte from 0xF8 up
    // matches no pattern and is refused.
    if ((byte & 0xE0) == 0xC0) {
      length = 2, code = byte & 0x1F, minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, code = byte & 0x0F, minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, code = byte & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, which keeps text[i + k] in range
    // below.
    if (text.size() - i < length)
      return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (next & 0x3F);
    }
    // E2 82 AC builds up 0x2, 0x82, 0x20AC and passes. C0 80 gives 0, below the two-byte minimum
    // 0x80, and ED A0 80 gives the surrogate 0xD800, so both are refused.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

template <typename T>
struct Choice {
  std::string_view text;
  T value;
};

// Callers must name T, since it can't be deduced through the conversion from std::array to
// std::span. No table has an empty text, so an empty value finds nothing.
template <typename T>
std::optional<T> find_choice(std::string_view text, std::span<const Choice<T>> choices) {
  for (const Choice<T>& choice : choices) {
    if (choice.text == text)
      return choice.value;
  }
  return std::nullopt;
}

constexpr std::array<Choice<Theme>, 2> theme_choices = {{
    {"dark", Theme::Dark},
    {"funky", Theme::Funky},
}};
constexpr std::array<Choice<renderer::Msaa>, 5> msaa_choices = {{
    {"1", renderer::Msaa::Disabled},
    {"2", renderer::Msaa::X2},
    {"4", renderer::Msaa::X4},
    {"8", renderer::Msaa::X8},
    {"16", renderer::Msaa::X16},
}};
constexpr std::array<Choice<bool>, 2> vsync_choices = {{
    {"0", false},
    {"1", true},
}};
constexpr std::array<Choice<renderer::GpuBackend>, 3> gpu_backend_choices = {{
    {"vulkan", renderer::GpuBackend::Vulkan},
    {"d3d12", renderer::GpuBackend::D3d12},
    {"metal", renderer::GpuBackend::Metal},
}};
constexpr std::array<Choice<renderer::GpuPowerPreference>, 2> power_preference_choices = {{
    {"low-power", renderer::GpuPowerPreference::LowPower},
    {"high-performance", renderer::GpuPowerPreference::HighPerformance},
}};
constexpr std::array<Choice<LogLevel>, 4> log_level_choices = {{
    {"error", LogLevel::Error},
    {"warning", LogLevel::Warning},
    {"info", LogLevel::Info},
    {"debug", LogLevel::Debug},
}};

// Reads `name`; a value that is not UTF-8 text counts as absent.
std::optional<std::string> read_variable(const EnvLookup& lookup, const char* name) {
  // An empty value passes the UTF-8 check, as its loop doesn't run, and so reaches the tables
  // instead of counting as absent.
  std::optional<std::string> value = lookup(name);
  if (value && !is_valid_utf8(*value))
    return std::nullopt;
  return value;
}

}  // namespace

Result<Options, std::string> parse_options(const EnvLookup& lookup) {
  Options options;

  if (auto text = read_variable(lookup, "MV_THEME")) {
    auto theme = find_choice<Theme>(*text, theme_choices);
    if (!theme)
      return Err{fmt::format("Unsupported theme value requested: {}", *text)};
    options.theme = *theme;
  }
  if (auto text = read_variable(lookup, "MV_MSAA")) {
    auto msaa = find_choice<renderer::Msaa>(*text, msaa_choices);
    if (!msaa)
      return Err{fmt::format("Unsupported MSAA value requested: {}", *text)};
    options.msaa = *msaa;
  }
  if (auto text = read_variable(lookup, "MV_VSYNC")) {
    auto vsync = find_choice<bool>(*text, vsync_choices);
    // Tests whether a row matched, not the flag itself: "0" gives a present optional holding false
    // and is accepted.
    if (!vsync)
      return Err{fmt::format("Unsupported vsync behavior requested: {}", *text)};
    options.vsync = *vsync;
  }
  if (auto text = read_variable(lookup, "MV_GPU_BACKEND")) {
    // The field is optional too, so the lookup result goes in directly. Inside this block an empty
    // field means a refused text; an unset variable skips the block and leaves it empty
    // legitimately.
    options.gpu_backend = find_choice<renderer::GpuBackend>(*text, gpu_backend_choices);
    if (!options.gpu_backend)
      return Err{std::string("Unknown gpu backend requested")};
  }
  if (auto text = read_variable(lookup, "MV_GPU_POWER_PREFERENCE")) {
    options.gpu_power_preference =
        find_choice<renderer::GpuPowerPreference>(*text, power_preference_choices);
    if (!options.gpu_power_preference) {
      return Err{std::string("Unknown gpu power preference requested")};
    }
  }
  if (auto text = read_variable(lookup, "MV_APP_LOG_LEVEL")) {
    options.app_log_level = find_choice<LogLevel>(*text, log_level_choices);
    if (!options.app_log_level)
      return Err{std::string("Unknown application log level requested")};
  }
  if (auto text = read_variable(lookup, "MV_LIB_LOG_LEVEL")) {
    options.lib_log_level = find_choice<LogLevel>(*text, log_level_choices);
    if (!options.lib_log_level)
      return Err{std::string("Unknown library log level requested")};
  }
  return options;
}

Options read_options() {
  Result<Options, std::string> options = parse_options([](const char* name) {
    const char* value = std::getenv(name);
    // The null test must come first, because building a std::string from a null pointer is
    // undefined.
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (!options) {
    // The message can contain the variable's text, so it is written as plain characters; used as a
    // printf format, a % in it would be interpreted.
    std::fputs(options.error().c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(stop_exit_code);
  }
  return *options;
}

}  // namespace morvex
