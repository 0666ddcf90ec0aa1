/*
 * Saves small test pictures through the screenshot functions and compares what comes out in three
 * places: the files on disk, the log lines and the queued notifications. In the fixture tests
 * XDG_PICTURES_DIR leads into a temporary folder, so saved files stay out of the user's own
 * pictures. test_pixels makes the input, files_in finds what was written and decode_png turns it
 * back into pixels for an exact comparison. The WritePngFile tests call the writer directly with a
 * folder of their own and look at the returned path or error.
 */
#include "lib/screenshot_file.h"

#include "support/environment.h"
#include "support/fault_injection.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::EnvironmentOverride;
using testing_support::LogCapture;
using testing_support::TempFolder;
using ui::NotificationLevel;

// Existence is checked first because iterating a missing folder throws; here a missing folder
// gives the same empty list as an empty one. The order of the entries is unspecified, so tests
// with several files compare counts or sets.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::exists(folder)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      files.push_back(entry.path());
  }
  return files;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// width × height RGBA pixels, every byte different from its neighbours.
std::vector<uint8_t> test_pixels(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  // The value is cut to 8 bits: byte 3 is 111, byte 4 is 4 * 37 + 1 = 149, and byte 7 is 260, kept
  // as 4. Without i / 4 the pattern would repeat after 64 pixels.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 37 + i / 4);
  return pixels;
}

struct Decoded {
  int width = 0;
  int height = 0;
  // Channels the file itself has; rgba holds four per pixel whatever this says.
  int channels = 0;
  std::vector<uint8_t> rgba;
};

// Asks stb_image for four channels, so the result can be compared directly with test_pixels. Bytes
// that do not decode leave rgba empty, which a comparison with real pixels then reports.
Decoded decode_png(const fs::path& path) {
  const std::string bytes = read_file(path);
  Decoded decoded;
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                            static_cast<int>(bytes.size()), &decoded.width, &decoded.height,
                            &decoded.channels, 4),
      stbi_image_free);
  if (pixels) {
    decoded.rgba.assign(pixels.get(),
                        pixels.get() + size_t(decoded.width) * size_t(decoded.height) * 4);
  }
  return decoded;
}

// The pictures folder comes from XDG_PICTURES_DIR; Windows asks its known-folder API, which a
// test cannot point elsewhere (the event handler tests save into the real one there).
#ifndef _WIN32
class ScreenshotFileTest : public testing::Test {
 protected:
  // The pictures folder of the test: XDG_PICTURES_DIR, not made yet.
  fs::path pictures() const { return root_.path() / "Pictures"; }

  // Must stay ahead of environment_: members are initialised in declaration order, and pictures()
  // reads root_ while environment_ is being set up.
  TempFolder root_{"morvex-screenshot"};
  EnvironmentOverride environment_{{"XDG_PICTURES_DIR", pictures().string()}};
  LogCapture log_{"morvex"};
  ui::Notifications notifications_;
  const std::chrono::steady_clock::time_point frame_time_ = std::chrono::steady_clock::now();
};
#endif

TEST(ScreenshotFileName, LocalDateAndTime) {
  std::tm local{};
  local.tm_year = 2020 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 4;
  local.tm_hour = 13;
  local.tm_min = 22;
  local.tm_sec = 5;
  // Lets mktime work out whether summer time applies on that day; a fixed answer could move the
  // result by an hour in some time zones.
  local.tm_isdst = -1;
  // The extra 999 ms show that part seconds are cut off, not rounded: 5.999 s still gives 05.
  const auto time =
      std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(999);
  EXPECT_EQ(screenshot_file_name(time), "morvex-2020-05-04-13-22-05.png");
}

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, WritesAnRgbaPngThatDecodesToTheSamePixels) {
  const std::vector<uint8_t> pixels = test_pixels(5, 3);
  const auto before = std::chrono::system_clock::now();
  save_screenshot_png(std::span<const uint8_t>(pixels), 5, 3, frame_time_, notifications_);
  const auto after = std::chrono::system_clock::now();

  const std::vector<fs::path> files = files_in(pictures());  // the folder was made
  ASSERT_EQ(files.size(), 1u);
  const fs::path& path = files[0];
  EXPECT_TRUE(std::regex_match(path.filename().string(),
                               std::regex(R"(morvex-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.png)")));
  std::set<std::string> names;
  // No wall-clock time is passed to the save, so its second is known only to lie between the two
  // readings. With before at 10.9 s and after at 11.1 s, steps from 10.9 would give second 10 and
  // then overshoot at 11.9; the margin makes them give 9, 10 and 11.
  for (auto t = before - std::chrono::seconds(1); t <= after + std::chrono::seconds(1);
       t += std::chrono::seconds(1))
    names.insert(screenshot_file_name(t));
  EXPECT_TRUE(names.contains(path.filename().string())) << path;

  const std::string bytes = read_file(path);
  // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, fields 13, checksum 4),
  // so the offsets read below exist. The type starts at 8 + 4 = 12 and the fields at 16.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bytes[24], 8);  // bit depth
  EXPECT_EQ(bytes[25], 6);  // colour type RGBA
  EXPECT_EQ(bytes[28], 0);  // not interlaced
  const Decoded decoded = decode_png(path);
  EXPECT_EQ(decoded.width, 5);
  EXPECT_EQ(decoded.height, 3);
  EXPECT_EQ(decoded.channels, 4);
  EXPECT_EQ(decoded.rgba, pixels);

  const std::string text = "Screenshot saved in " + path.string();
  EXPECT_THAT(log_.lines_from_info(), ElementsAre("info " + text));
  ASSERT_EQ(notifications_.queue().size(), 1u);
  EXPECT_EQ(notifications_.queue().front().text, text);
  EXPECT_EQ(notifications_.queue().front().level, NotificationLevel::Info);
  // The five seconds run from the frame time passed in, not from the moment the file was finished.
  EXPECT_EQ(notifications_.queue().front().expires_at, frame_time_ + std::chrono::seconds(5));
}
#endif

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, WrongByteCountIsOnlyLogged) {
  struct Case {
    uint32_t width;
    uint32_t height;
    size_t byte_count;
    const char* line;
  };
  // The expected count is width × height × 4, so 1920 × 1080 gives 8294400. In 32-bit arithmetic
  // the largest size would wrap to exactly 4, the count passed with it. The 0 × 600 case gets the
  // message about the count, not the one about empty sizes, so a wrong count takes precedence.
  const Case cases[] = {
      {1920, 1080, 1920 * 1080 * 4 - 1,
       "error Screenshot data is 8294399 bytes, but was expected to be 8294400 bytes"},
      {1920, 1080, 1920 * 1080 * 4 + 4,
       "error Screenshot data is 8294404 bytes, but was expected to be 8294400 bytes"},
      {2, 2, 0, "error Screenshot data is 0 bytes, but was expected to be 16 bytes"},
      // Computed past 64 bits, so no wrapped product can match.
      {4294967295u, 4294967295u, 4,
       "error Screenshot data is 4 bytes, but was expected to be 73786976260478468100 bytes"},
      {0, 600, 4, "error Screenshot data is 4 bytes, but was expected to be 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log("morvex");
    const std::vector<uint8_t> bytes(c.byte_count, 7);
    save_screenshot_png(std::span<const uint8_t>(bytes), c.width, c.height, frame_time_,
                        notifications_);
    EXPECT_THAT(log.lines_from_info(), ElementsAre(c.line));
  }
  EXPECT_TRUE(notifications_.empty());
  EXPECT_THAT(files_in(pictures()), IsEmpty());
}
#endif

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, EmptySizesAreRefusedWithAWarning) {
  for (const auto& [width, height] :
       {std::pair(0u, 600u), std::pair(800u, 0u), std::pair(0u, 0u)}) {
    const std::string text = "Can't take a screenshot of " + std::to_string(width) + "x" +
                             std::to_string(height) +
                             " pixels: width and height must be at least 1";
    SCOPED_TRACE(text);
    {
      LogCapture log("morvex");
      ui::Notifications notifications;
      EXPECT_FALSE(check_screenshot_size(width, height, frame_time_, notifications));
      EXPECT_THAT(log.lines_from_info(), ElementsAre("error " + text));
      ASSERT_EQ(notifications.queue().size(), 1u);
      EXPECT_EQ(notifications.queue().front().text, text);
      EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Warning);
    }
    {
      LogCapture log("morvex");
      ui::Notifications notifications;
      // An empty span is the right byte count for these sizes (0 × 600 × 4 = 0), so the call gets
      // past the count comparison and is refused for the size.
      save_screenshot_png(std::span<const uint8_t>(), width, height, frame_time_, notifications);
      EXPECT_THAT(log.lines_from_info(), ElementsAre("error " + text));
      ASSERT_EQ(notifications.queue().size(), 1u);
      EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Warning);
    }
  }
  EXPECT_TRUE(check_screenshot_size(1, 1, frame_time_, notifications_));
  EXPECT_TRUE(notifications_.empty());
  EXPECT_THAT(files_in(pictures()), IsEmpty());
}
#endif

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, ReadBackErrorIsReportedWithoutStopping) {
  save_screenshot_png(Err{ReadBackError{"the GPU buffer could not be mapped"}}, 4, 4, frame_time_,
                      notifications_);
  EXPECT_THAT(log_.lines_from_info(),
              ElementsAre("error Failed to read back the screenshot: the GPU buffer could not be "
                          "mapped"));
  ASSERT_EQ(notifications_.queue().size(), 1u);
  EXPECT_EQ(notifications_.queue().front().text,
            "Failed to read back the screenshot: the GPU buffer could not be mapped");
  EXPECT_EQ(notifications_.queue().front().level, NotificationLevel::Warning);
  EXPECT_THAT(files_in(pictures()), IsEmpty());
}
#endif

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, MissingPicturesFolderIsAWarning) {
  const fs::path file = root_.write("a file", "x");
  struct Case {
    const char* name;
    std::optional<std::string> pictures;
    std::optional<std::string> home;
  };
  const Case cases[] = {
      {"no folder known", std::nullopt, std::nullopt},
      {"folder cannot be made", (file / "Pictures").string(), std::nullopt},
      {"a file in its place", file.string(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // HOME and XDG_CONFIG_HOME get no value either, so that no default folder can be derived from
    // them and take the picture instead.
    EnvironmentOverride environment(
        {{"XDG_PICTURES_DIR", c.pictures}, {"HOME", c.home}, {"XDG_CONFIG_HOME", std::nullopt}});
    LogCapture log("morvex");
    ui::Notifications notifications;
    const std::vector<uint8_t> pixels = test_pixels(2, 2);
    save_screenshot_png(std::span<const uint8_t>(pixels), 2, 2, frame_time_, notifications);
    EXPECT_THAT(log.lines_from_info(), ElementsAre("error Failed to find picture directory"));
    ASSERT_EQ(notifications.queue().size(), 1u);
    EXPECT_EQ(notifications.queue().front().text, "Failed to find picture directory");
    EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Warning);
  }
  EXPECT_EQ(read_file(file), "x");
}
#endif

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, FileThatCannotBeCreatedIsAWarning) {
  // Needs a process without privileges, because root may create files in a folder whatever its
  // permission bits say, and the save would succeed.
  testing_support::ChildRun child(testing_support::ChildKind::Unprivileged);
  if (!child.is_child())
    return;
  fs::create_directories(pictures());
  // Reading and entering stay allowed, so the folder can still be found and listed, and the
  // failure comes from creating the file.
  ASSERT_EQ(::chmod(pictures().c_str(), 0500), 0);  // takes no new files
  const std::vector<uint8_t> pixels = test_pixels(2, 2);
  save_screenshot_png(std::span<const uint8_t>(pixels), 2, 2, frame_time_, notifications_);
  EXPECT_THAT(log_.lines_from_info(), ElementsAre("error Failed to create PNG file"));
  ASSERT_EQ(notifications_.queue().size(), 1u);
  EXPECT_EQ(notifications_.queue().front().text, "Failed to create PNG file");
  EXPECT_EQ(notifications_.queue().front().level, NotificationLevel::Warning);
  EXPECT_THAT(files_in(pictures()), IsEmpty());
  ASSERT_EQ(::chmod(pictures().c_str(), 0700), 0);
}
#endif

#ifndef _WIN32  // the pictures folder of XDG_PICTURES_DIR
TEST_F(ScreenshotFileTest, ShotsWithinOneSecondGetFilesOfTheirOwn) {
  // Pictures of every name the next half minute can give: none may be replaced.
  const auto now = std::chrono::system_clock::now();
  fs::create_directories(pictures());
  std::set<fs::path> old_files;
  // Starts one second early and covers 31 names, -1 to 29; the three saves have to finish within
  // that time to meet a taken name.
  for (int second = -1; second < 30; ++second) {
    const fs::path path = pictures() / screenshot_file_name(now + std::chrono::seconds(second));
    std::ofstream(path, std::ios::binary) << "an older picture";
    old_files.insert(path);
  }
  const std::vector<uint8_t> pixels = test_pixels(4, 3);
  for (int shot = 0; shot < 3; ++shot)
    save_screenshot_png(std::span<const uint8_t>(pixels), 4, 3, frame_time_, notifications_);

  std::set<fs::path> new_files;
  for (const fs::path& path : files_in(pictures())) {
    if (old_files.contains(path)) {
      EXPECT_EQ(read_file(path), "an older picture") << path;
      continue;
    }
    new_files.insert(path);
    // The suffix depends on timing: three shots in one second end in -2, -3 and -4, while a shot
    // in a later second starts again at -2. Hence the range here and the count of three below.
    EXPECT_TRUE(std::regex_match(
        path.filename().string(),
        std::regex(R"(morvex-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-[2-4]\.png)")))
        << path;
    EXPECT_EQ(decode_png(path).rgba, pixels) << path;
  }
  EXPECT_EQ(new_files.size(), 3u);
  ASSERT_EQ(notifications_.queue().size(), 3u);
  // Compared as sets because the folder listing has no fixed order; a match shows that the
  // notifications name the suffixed paths actually used.
  std::set<std::string> texts;
  for (const ui::Notification& notification : notifications_.queue())
    texts.insert(notification.text);
  std::set<std::string> expected;
  for (const fs::path& path : new_files)
    expected.insert("Screenshot saved in " + path.string());
  EXPECT_EQ(texts, expected);
}
#endif

// The path passed in is a wish, the result is the path used. Numbering starts at 2, as the taken
// shot.png counts as the first: three writes give shot-2, shot-3 and shot-4.
TEST(WritePngFile, NeverReplacesAFile) {
  TempFolder folder("morvex-png");
  const fs::path path = folder.write("shot.png", "an older picture");
  const std::vector<uint8_t> pixels = test_pixels(3, 2);
  std::vector<fs::path> written;
  for (int shot = 0; shot < 3; ++shot) {
    const Result<fs::path, PngWriteError> result = write_png_file(path, pixels, 3, 2);
    ASSERT_TRUE(result.has_value());
    written.push_back(*result);
  }
  EXPECT_THAT(written, ElementsAre(folder.path() / "shot-2.png", folder.path() / "shot-3.png",
                                   folder.path() / "shot-4.png"));
  EXPECT_EQ(read_file(path), "an older picture");
  for (const fs::path& file : written)
    EXPECT_EQ(decode_png(file).rgba, pixels) << file;
  EXPECT_EQ(files_in(folder.path()).size(), 4u);  // no temporary file stays

  const fs::path fresh = folder.path() / "fresh.png";
  EXPECT_EQ(write_png_file(fresh, pixels, 3, 2).value(), fresh);
}

// WriteData needs a limit that falls between header and data, so that failure is left to the death
// test. For the wide picture a row is 536870912 × 4 = 2147483648 bytes, one more than a signed
// 32-bit integer holds.
TEST(WritePngFile, FailuresOfEachStep) {
  TempFolder folder("morvex-png");
  const std::vector<uint8_t> pixels = test_pixels(3, 2);
  EXPECT_EQ(write_png_file(folder.path() / "missing" / "a.png", pixels, 3, 2).error(),
            PngWriteError::CreateFile);
#ifndef _WIN32  // file size limits are POSIX
  {
    // The header (33 bytes) passes this limit.
    testing_support::FileSizeLimit limit(20);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(write_png_file(folder.path() / "limited.png", pixels, 3, 2).error(),
              PngWriteError::WriteHeader);
  }
#endif
  // Sizes the encoder cannot take fail before anything is written.
  EXPECT_EQ(write_png_file(folder.path() / "wide.png", pixels, 536870912u, 1).error(),
            PngWriteError::WriteHeader);
  EXPECT_EQ(write_png_file(folder.path() / "zero.png", {}, 0, 7).error(),
            PngWriteError::WriteHeader);
  EXPECT_THAT(files_in(folder.path()), IsEmpty());
  EXPECT_EQ(to_string(PngWriteError::CreateFile), "Failed to create PNG file");
  EXPECT_EQ(to_string(PngWriteError::WriteHeader), "Failed to write png header");
  EXPECT_EQ(to_string(PngWriteError::WriteData), "Failed to write png data");
}

#ifndef _WIN32  // file size limits are POSIX
// Writes a 16 × 16 PNG to `path` under a file size limit of 40 bytes and exits with 0 when
// the write failed as data. For a child process: the limit stays.
[[noreturn]] void write_png_under_size_limit(const fs::path& path) {
  ::signal(SIGXFSZ, SIG_IGN);
  // The limit lies just above the 33 header bytes. The 7 left are fewer than the 12 a PNG chunk
  // needs for its length, type and checksum, so the data cannot fit. With SIGXFSZ ignored, the
  // write past the limit fails with an error and does not end the process.
  const rlimit limit{40, 40};
  // Code 3 keeps a failed set-up apart from 1, a write with the wrong outcome.
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
    std::_Exit(3);
  const std::vector<uint8_t> pixels = test_pixels(16, 16);
  const Result<fs::path, PngWriteError> written = write_png_file(path, pixels, 16, 16);
  std::_Exit(!written && written.error() == PngWriteError::WriteData ? 0 : 1);
}

TEST(WritePngFileDeathTest, DataPastTheFileSizeLimitFailsAsData) {
  TempFolder folder("morvex-png-limit");
  const fs::path path = folder.path() / "limited.png";
  // The fast style forks in the middle of this test. The threadsafe style would run the test again
  // in a new process with another TempFolder, and the check below would look at a folder the child
  // had not used.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see the parent's folder
  // In a child: the header (33 bytes) fits under the limit, the data does not.
  EXPECT_EXIT(write_png_under_size_limit(path), testing::ExitedWithCode(0), "");
  // No truncated picture under any name.
  EXPECT_THAT(files_in(folder.path()), IsEmpty());
}
#endif

}  // namespace
}  // namespace morvex
