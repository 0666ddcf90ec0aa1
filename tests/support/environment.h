#pragma once
// Sets (or unsets, for none) environment variables while it lives and restores their old
// values afterwards. Only for tests that run no other thread reading the environment.
// environment_with gives the environment of a child process.

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvex::testing_support {

class EnvironmentOverride {
 public:
  using Setting = std::pair<std::string, std::optional<std::string>>;

  explicit EnvironmentOverride(std::initializer_list<Setting> settings) {
    for (const Setting& setting : settings) {
      const char* old = std::getenv(setting.first.c_str());
      saved_.emplace_back(setting.first, old ? std::optional<std::string>(old) : std::nullopt);
      apply(setting);
    }
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
  ~EnvironmentOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      apply(*it);
  }

 private:
  // On Windows an empty value removes the variable: its C runtime keeps no empty ones.
  static void apply(const Setting& setting) {
#ifdef _WIN32
    ::_putenv_s(setting.first.c_str(), setting.second ? setting.second->c_str() : "");
#else
    if (setting.second) {
      ::setenv(setting.first.c_str(), setting.second->c_str(), 1);
    } else {
      ::unsetenv(setting.first.c_str());
    }
#endif
  }

  std::vector<Setting> saved_;
};

// This process's environment with `extra` ("NAME=value") appended, for a child process.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace morvex::testing_support
