/*
 * Checks pixels read back from the renderer, encodes them as a PNG and publishes the file in the
 * pictures folder. save_screenshot_png runs the sequence and does the reporting, while
 * write_png_file knows nothing of notifications and hands back an error code for its caller to put
 * into words. Between them sits the encoder, whose write callback has no return value, so
 * write_png_bytes leaves its outcome in a PngOutput that write_png_file inspects afterwards.
 */
#include "lib/screenshot_file.h"

#include "base/logging.h"
#include "interpreter/file_access.h"
#include "lib/known_folders.h"
#include "lib/local_time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Static, so that other parts of the program may carry their own copy of the encoder.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using ui::NotificationLevel;

// PNG signature (8 bytes) and the IHDR chunk (length, type, 13 bytes of data, CRC).
constexpr size_t png_header_bytes = 8 + 4 + 4 + 13 + 4;

spdlog::logger& log() {
  return logging::logger("morvex");
}

// Failures of the screenshot are errors in the log and warnings for the user.
void report_failure(const std::string& text, std::chrono::steady_clock::time_point frame_time,
                    ui::Notifications& notifications) {
  // The text is passed as an argument, not as the format, so braces in an error message or a path
  // are logged as they are.
  log().error("{}", text);
  notifications.push(frame_time, text, NotificationLevel::Warning);
}

// What the encoder's one call of the write function did.
struct PngOutput {
  // Borrowed from write_png_file for the length of the encoder call. The flags start false, so a
  // step that was not reached reads as not done.
  interpreter::NewFile* file = nullptr;
  bool is_called = false;
  bool is_header_written = false;
  bool is_data_written = false;
};

// The parameters are fixed by the encoder's callback type. The bytes are written in two parts so
// that a failed header can be told from failed data: 1000 bytes go out as 33 and 967. With 33
// bytes or fewer the second part is an empty view, which substr allows.
void write_png_bytes(void* context, void* data, int size) {
  PngOutput& output = *static_cast<PngOutput*>(context);
  output.is_called = true;
  const std::string_view bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  const size_t header = std::min(bytes.size(), png_header_bytes);
  output.is_header_written = output.file->write(bytes.substr(0, header)).has_value();
  if (output.is_header_written)
    output.is_data_written = output.file->write(bytes.substr(header)).has_value();
}

}  // namespace

std::string screenshot_file_name(std::chrono::system_clock::time_point time) {
  return fmt::format("morvex-{:%Y-%m-%d-%H-%M-%S}.png", local_time(time));
}

// A false result has already been logged and shown to the user, so the caller just returns.
bool check_screenshot_size(uint32_t width, uint32_t height,
                           std::chrono::steady_clock::time_point frame_time,
                           ui::Notifications& notifications) {
  if (width > 0 && height > 0)
    return true;
  report_failure(fmt::format("Can't take a screenshot of {}x{} pixels: width and height must be "
                             "at least 1",
                             width, height),
                 frame_time, notifications);
  return false;
}

std::string_view to_string(PngWriteError error) {
  switch (error) {
    case PngWriteError::CreateFile:
      return "Failed to create PNG file";
    case PngWriteError::WriteHeader:
      return "Failed to write png header";
    case PngWriteError::WriteData:
      return "Failed to write png data";
  }
  // Reached only by a value that matches no enumerator.
  return "Failed to write png data";
}

Result<fs::path, PngWriteError> write_png_file(const fs::path& path,
                                               std::span<const uint8_t> rgba, uint32_t width,
                                               uint32_t height) {
  // The encoder takes width, height and row length as int, so all three must fit. The widest row
  // allowed is 536870911 pixels, or 2147483644 bytes; one more pixel passes the limit. The limits
  // are tested before row_bytes * height is computed, which keeps that product within 64 bits.
  constexpr uint64_t int_max = std::numeric_limits<int>::max();
  const uint64_t row_bytes = uint64_t{width} * 4;
  if (width == 0 || height == 0 || row_bytes > int_max || height > int_max ||
      rgba.size() != row_bytes * height)
    return Err{PngWriteError::WriteHeader};
  // A bare file name has an empty parent path, which stands for the current directory.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Result<interpreter::NewFile, interpreter::FileError> file = interpreter::NewFile::create(folder);
  if (!file)
    return Err{PngWriteError::CreateFile};

  PngOutput output{.file = &*file};
  // The encoder makes the whole file in memory and hands it over in one call (none when the
  // encoding fails).
  const int encoded =
      stbi_write_png_to_func(write_png_bytes, &output, static_cast<int>(width),
                             static_cast<int>(height), 4, rgba.data(), static_cast<int>(row_bytes));
  // The order of these tests matters. Without a call all flags are false and would look like a
  // header failure, and a failed header leaves the data flag false as well, so the header is
  // tested before the data.
  if (encoded == 0 || !output.is_called)
    return Err{PngWriteError::WriteData};
  if (!output.is_header_written)
    return Err{PngWriteError::WriteHeader};
  if (!output.is_data_written)
    return Err{PngWriteError::WriteData};
  // The new file was created from its folder alone and gets its name only here, after both parts
  // were written. The extension is passed with its dot, as ".png".
  Result<fs::path, interpreter::FileError> published =
      file->publish(path.stem().string(), path.extension().string());
  if (!published)
    return Err{PngWriteError::WriteData};
  return std::move(*published);
}

void save_screenshot_png(const ScreenshotReadBack& read_back, uint32_t width, uint32_t height,
                         std::chrono::steady_clock::time_point frame_time,
                         ui::Notifications& notifications) {
  if (!read_back) {
    report_failure(fmt::format("Failed to read back the screenshot: {}", read_back.error().text),
                   frame_time, notifications);
    return;
  }
  const std::span<const uint8_t> rgba = *read_back;
  // 128 bits: two 32-bit sizes and the factor 4 can pass 2^64.
  const unsigned __int128 expected = static_cast<unsigned __int128>(width) * height * 4;
  // A 1920x1080 image must have 8294400 bytes. A mismatch is logged without a notification. A zero
  // size with no data matches here and goes on to the size check, which does tell the user.
  if (rgba.size() != expected) {
    log().error("Screenshot data is {} bytes, but was expected to be {} bytes", rgba.size(),
                expected);
    return;
  }
  if (!check_screenshot_size(width, height, frame_time, notifications))
    return;

  std::optional<fs::path> folder = pictures_folder();
  // With an error code create_directories reports failure without throwing, and a folder that
  // already exists is no error. When there is no folder the code stays clear, so the test below
  // checks both.
  std::error_code error;
  if (folder)
    fs::create_directories(*folder, error);
  if (!folder || error) {
    report_failure("Failed to find picture directory", frame_time, notifications);
    return;
  }
  const Result<fs::path, PngWriteError> written = write_png_file(
      *folder / screenshot_file_name(std::chrono::system_clock::now()), rgba, width, height);
  if (!written) {
    report_failure(std::string(to_string(written.error())), frame_time, notifications);
    return;
  }
  // Shows the path that publishing returned rather than the one requested.
  const std::string text = fmt::format("Screenshot saved in {}", written->string());
  log().info("{}", text);
  notifications.push(frame_time, text, NotificationLevel::Info);
}

}  // namespace morvex
