/*
 * Checks which paths local_data_folder() and pictures_folder() return. On Windows the tests only
 * look at the shape of the answers, since the profile belongs to the machine. Elsewhere they
 * control the input: environment variables and, for pictures, a user-dirs.dirs file in a temporary
 * folder, and then compare the exact path. The file has to be written and the EnvironmentOverride
 * has to be alive before the function under test is called.
 */
#include "lib/known_folders.h"

#include "support/environment.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace morvex {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// The known folders of the user's profile, as the shell has them: local application data is
// "<profile>\AppData\Local" and the pictures folder another absolute folder.
TEST(KnownFolders, AreTheProfilesLocalAppDataAndPictures) {
  const std::optional<fs::path> data = local_data_folder();
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(data->filename(), fs::path(L"Local"));
  EXPECT_EQ(data->parent_path().filename(), fs::path(L"AppData"));
  const std::optional<fs::path> pictures = pictures_folder();
  ASSERT_TRUE(pictures.has_value());
  EXPECT_TRUE(pictures->is_absolute());
  // Guards against one folder being returned for both requests.
  EXPECT_NE(*pictures, *data);
}

#else

using testing_support::EnvironmentOverride;
using testing_support::TempFolder;

// The cases pin an order of sources: an absolute XDG_PICTURES_DIR, then a usable entry in
// user-dirs.dirs, then "Pictures" under the home folder, and no value when none of them applies.
// The expected picture folders are not created, so the answer must not depend on their existence.
TEST(KnownFolders, PicturesFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> pictures_variable;  // XDG_PICTURES_DIR
    bool has_home;
    // When false, the file is looked for in <home>/.config instead.
    bool has_config_home;                  // XDG_CONFIG_HOME set to <root>/config
    std::optional<std::string> user_dirs;  // user-dirs.dirs in the config folder
    std::optional<std::string> expected;   // "<home>" and "<root>" are replaced
  };
  // The first case also supplies a valid file entry, which shows that the variable wins over it.
  const Case cases[] = {
      {"variable first", "/data/shots", true, true, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "/data/shots"},
      {"relative variable ignored", "shots", true, false, std::nullopt, "<home>/Pictures"},
      {"empty variable ignored", "", true, false, std::nullopt, "<home>/Pictures"},
      {"home fallback", std::nullopt, true, false, std::nullopt, "<home>/Pictures"},
      {"user dirs under HOME/.config", std::nullopt, true, false,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "<home>/Bilder"},
      {"user dirs in XDG_CONFIG_HOME", std::nullopt, true, true,
       "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", "<home>/Fotos"},
      {"absolute entry", std::nullopt, true, true, "XDG_PICTURES_DIR=\"/srv/pictures\"\n",
       "/srv/pictures"},
      {"blanks and escapes", std::nullopt, true, true,
       "  XDG_PICTURES_DIR = \"$HOME/My \\\"Pictures\\\" \\$x\"\n", "<home>/My \"Pictures\" $x"},
      {"last line counts", std::nullopt, true, true,
       "XDG_PICTURES_DIR=\"$HOME/First\"\nXDG_PICTURES_DIR=\"$HOME/Second\"\n", "<home>/Second"},
      {"commented entry ignored", std::nullopt, true, true, "# XDG_PICTURES_DIR=\"$HOME/Old\"\n",
       "<home>/Pictures"},
      {"relative entry ignored", std::nullopt, true, true, "XDG_PICTURES_DIR=\"Bilder\"\n",
       "<home>/Pictures"},
      {"unclosed quote ignored", std::nullopt, true, true, "XDG_PICTURES_DIR=\"$HOME/Bilder\n",
       "<home>/Pictures"},
      {"longer key ignored", std::nullopt, true, true, "XDG_PICTURES_DIR_OLD=\"$HOME/Old\"\n",
       "<home>/Pictures"},
      {"$HOMEX is no home", std::nullopt, true, true, "XDG_PICTURES_DIR=\"$HOMEX/a\"\n",
       "<home>/Pictures"},
      {"home itself", std::nullopt, true, true, "XDG_PICTURES_DIR=\"$HOME\"\n", "<home>"},
      {"no home", std::nullopt, false, false, std::nullopt, std::nullopt},
      {"no home, entry needs it", std::nullopt, false, true, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       std::nullopt},
      {"no home, absolute entry", std::nullopt, false, true, "XDG_PICTURES_DIR=\"/srv/pictures\"\n",
       "/srv/pictures"},
      {"no home, variable", "/data/shots", false, false, std::nullopt, "/data/shots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a user-dirs.dirs from an earlier case cannot answer for this
    // one.
    TempFolder root("morvex-folders");
    const fs::path home = root.path() / "home";
    const fs::path config = c.has_config_home ? root.path() / "config" : home / ".config";
    fs::create_directories(config);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before pictures_folder() reads it.
    if (c.user_dirs)
      std::ofstream(config / "user-dirs.dirs") << *c.user_dirs;
    EnvironmentOverride environment({
        {"XDG_PICTURES_DIR", c.pictures_variable},
        {"HOME", c.has_home ? std::optional(home.string()) : std::nullopt},
        {"XDG_CONFIG_HOME", c.has_config_home ? std::optional(config.string()) : std::nullopt},
    });
    // Stays empty when the case expects no folder, and then only an empty result compares equal.
    std::optional<fs::path> expected;
    if (c.expected) {
      std::string text = *c.expected;
      // "<home>" has six characters, so "<home>/Fotos" keeps "/Fotos" behind the real home path,
      // and "<home>" alone keeps an empty rest.
      if (text.starts_with("<home>"))
        text = home.string() + text.substr(6);
      expected = fs::path(text);
    }
    EXPECT_EQ(pictures_folder(), expected);
  }
}

// Each block ends the life of its override before the next one sets other values.
TEST(KnownFolders, LocalDataFolder) {
  {
    EnvironmentOverride environment({{"XDG_DATA_HOME", "/data/local"}, {"HOME", "/home/u"}});
    EXPECT_EQ(local_data_folder(), fs::path("/data/local"));
  }
  {
    // A relative value counts as not set, so the path is built from HOME.
    EnvironmentOverride environment({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}});
    EXPECT_EQ(local_data_folder(), fs::path("/home/u/.local/share"));
  }
  {
    // With neither variable there is nothing to build a path from.
    EnvironmentOverride environment({{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    EXPECT_EQ(local_data_folder(), std::nullopt);
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace morvex
