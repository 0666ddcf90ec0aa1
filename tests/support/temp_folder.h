#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace morvex::testing_support {

// Makes a new folder "<prefix>-XXXXXX" (six random characters) in the temporary directory.
inline std::filesystem::path make_temp_folder(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  std::random_device random;
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + "-";
    for (int i = 0; i < 6; ++i)
      name += letters[random() % letters.size()];
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error))
      return base / name;
  }
  ADD_FAILURE() << "no new folder could be made in " << base.string();
  return base / (std::string(prefix) + "-failed");
#else
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
  }
  return pattern;
#endif
}

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "morvex") : path_(make_temp_folder(prefix)) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `name` inside the folder (replacing it) and returns the file's path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace morvex::testing_support
