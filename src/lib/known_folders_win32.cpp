// Windows side of known_folders.h.
#ifdef _WIN32

#include "lib/known_folders.h"

// windows.h first: the shell headers build on it.
#include <windows.h>

#include <shlobj.h>

namespace morvex {
namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0')
    path = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);  // also after a failure
  if (path && !path->is_absolute())
    return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> local_data_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> pictures_folder() {
  return known_folder(FOLDERID_Pictures);
}

}  // namespace morvex

#endif  // _WIN32
