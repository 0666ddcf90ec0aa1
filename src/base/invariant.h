#pragma once
// Broken invariants ("stops"): bugs in our own code or limits of the data model.
//
// A stop throws InvariantError carrying the fixed message. Only the top of a thread catches
// it: main writes the message to standard error and exits with code 101; the interpreter
// server thread logs it and ends. Failures a user can cause are never stops; they are values
// (see result.h).

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace morvex {

// Exit code of a process stopped by a broken invariant or a bad setting.
inline constexpr int stop_exit_code = 101;

class InvariantError : public std::runtime_error {
 public:
  explicit InvariantError(const std::string& message) : std::runtime_error(message) {}
};

// Throws InvariantError with `message`.
[[noreturn]] void stop(std::string message);

// Throws InvariantError with the formatted message.
template <typename... Args>
[[noreturn]] void stop(fmt::format_string<Args...> format, Args&&... args) {
  stop(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace morvex

// Stops with `message` unless `cond` holds.
#define MV_ENSURE(cond, message)  \
  do {                            \
    if (!(cond)) [[unlikely]] {   \
      ::morvex::stop(message);    \
    }                             \
  } while (false)
