#pragma once
// The user's known folders, found the XDG way on Linux. Only absolute paths count: a relative
// value in the environment or in user-dirs.dirs is ignored, so that nothing lands below the
// working folder. On Windows they are the known folders FOLDERID_LocalAppData and
// FOLDERID_Pictures (SHGetKnownFolderPath; none when it fails). The folders are found, not
// created.

#include <filesystem>
#include <optional>

namespace morvex {

// Local application data: $XDG_DATA_HOME, else $HOME/.local/share; none without either.
std::optional<std::filesystem::path> local_data_folder();

// Pictures, the first of:
//   1. $XDG_PICTURES_DIR;
//   2. the XDG_PICTURES_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (else $HOME/.config),
//      such as XDG_PICTURES_DIR="$HOME/Bilder" ("$HOME" at the start is expanded; the last
//      such line counts);
//   3. $HOME/Pictures.
// None when HOME is unknown and neither of the first two gives a folder.
std::optional<std::filesystem::path> pictures_folder();

}  // namespace morvex
