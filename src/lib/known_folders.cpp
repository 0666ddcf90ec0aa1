/*
 * Finds the data and pictures folders by trying sources in order, each giving an optional path
 * whose absence passes the search to the next. Pictures may come from the environment, from a
 * small line parser over user-dirs.dirs, or from a default under HOME. Nothing is cached, so each
 * call reads the environment again, and no step checks that the resulting folder exists.
 */
#include "lib/known_folders.h"

// The XDG side; Windows asks its known-folder API in known_folders_win32.cpp.
#ifndef _WIN32

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace morvex {
namespace {

namespace fs = std::filesystem;

// A set, non-empty, absolute path from the environment.
std::optional<fs::path> absolute_path_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  return text;
}

// The folder of one user-dirs.dirs line `KEY="VALUE"` when KEY is `key`: VALUE is "$HOME/..."
// or an absolute path, with backslash escapes; none for any other line.
std::optional<fs::path> user_dirs_entry(std::string_view line, std::string_view key,
                                        const std::optional<fs::path>& home) {
  line = skip_blanks(line);
  // A longer key such as XDG_PICTURES_DIR_OLD passes this prefix test but fails at the '=' check
  // below.
  if (!line.starts_with(key))
    return std::nullopt;
  line = skip_blanks(line.substr(key.size()));
  if (!line.starts_with('='))
    return std::nullopt;
  line = skip_blanks(line.substr(1));
  if (!line.starts_with('"'))
    return std::nullopt;
  line.remove_prefix(1);

  std::string value;
  constexpr std::string_view home_variable = "$HOME";
  // The character after $HOME must end the name, so "$HOMEDIR/x" is not expanded and, having no
  // leading slash, is refused.
  const bool is_home_relative =
      line.starts_with(home_variable) &&
      (line.size() == home_variable.size() || line[home_variable.size()] == '/' ||
       line[home_variable.size()] == '"');
  if (is_home_relative) {
    if (!home)
      return std::nullopt;
    value = home->string();
    line.remove_prefix(home_variable.size());
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  for (size_t i = 0; i < line.size(); ++i) {
    // An escaped quote never gets here, because the step below jumps over it; text after the
    // closing quote is ignored.
    if (line[i] == '"')
      return fs::path(value).lexically_normal();
    if (line[i] == '\\' && i + 1 < line.size())
      ++i;
    value += line[i];
  }
  return std::nullopt;  // no closing quote
}

std::optional<fs::path> user_dirs_pictures_folder(const std::optional<fs::path>& home) {
  std::optional<fs::path> config = absolute_path_variable("XDG_CONFIG_HOME");
  if (!config && home)
    config = *home / ".config";
  if (!config)
    return std::nullopt;
  // A missing file makes the first getline fail and leaves the folder absent.
  std::ifstream file(*config / "user-dirs.dirs");
  std::optional<fs::path> folder;
  for (std::string line; std::getline(file, line);) {
    // A malformed later line does not undo an earlier good one.
    if (std::optional<fs::path> entry = user_dirs_entry(line, "XDG_PICTURES_DIR", home))
      folder = std::move(entry);
  }
  return folder;
}

}  // namespace

std::optional<fs::path> local_data_folder() {
  if (std::optional<fs::path> data_home = absolute_path_variable("XDG_DATA_HOME"))
    return data_home;
  if (std::optional<fs::path> home = absolute_path_variable("HOME"))
    return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> pictures_folder() {
  if (std::optional<fs::path> pictures = absolute_path_variable("XDG_PICTURES_DIR"))
    return pictures;
  const std::optional<fs::path> home = absolute_path_variable("HOME");
  if (std::optional<fs::path> pictures = user_dirs_pictures_folder(home))
    return pictures;
  if (home)
    return *home / "Pictures";
  return std::nullopt;
}

}  // namespace morvex

#endif  // _WIN32
