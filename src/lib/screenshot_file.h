#pragma once
// Screenshot files: the pixels read back from the screenshot target written as an 8-bit RGBA
// PNG "morvex-%Y-%m-%d-%H-%M-%S.png" in the user's pictures folder (never over another file),
// with a log line (target "morvex") and a notification for the outcome. Main thread only.
//
//   renderer.read_offscreen_render_target(target, [&](std::span<const uint8_t> rgba,
//                                                     uint32_t width, uint32_t height) {
//     save_screenshot_png(rgba, width, height, frame_time, notifications);
//   });

#include "base/result.h"
#include "ui/notifications.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace morvex {

// Why a read-back gave no pixels (the read-back buffer could not be mapped).
struct ReadBackError {
  std::string text;
};

// The read-back bytes (rows of width × 4 bytes, top row first, RGBA), or why there are none.
using ScreenshotReadBack = Result<std::span<const uint8_t>, ReadBackError>;

// "morvex-2020-05-04-13-22-05.png" for 4 May 2020, 13:22:05 local time.
std::string screenshot_file_name(std::chrono::system_clock::time_point time);

// True when a screenshot of width × height pixels can be taken. A width or height of 0 (the
// Screenshot window accepts them, a PNG cannot hold them) is refused: logged at error and
// notified at Warning as "Can't take a screenshot of 0x600 pixels: width and height must be
// at least 1". The frame asks before it makes the screenshot target; save_screenshot_png asks
// again.
bool check_screenshot_size(uint32_t width, uint32_t height,
                           std::chrono::steady_clock::time_point frame_time,
                           ui::Notifications& notifications);

enum class PngWriteError : uint8_t { CreateFile, WriteHeader, WriteData };

// "Failed to create PNG file", "Failed to write png header", "Failed to write png data".
std::string_view to_string(PngWriteError error);

// Writes `rgba` (width × height × 4 bytes, rows top first) as an 8-bit RGBA PNG named `path`,
// or, when a file of that name exists, with "-2", "-3", ... before the extension
// (morvex-2020-05-04-13-22-05-2.png): an existing file is never replaced. The picture is
// written to a temporary file in the same folder, synced and only then given its name, so a
// failure leaves no partial picture. Returns the path written. The encoder makes the whole file
// in memory; its first 33 bytes (signature and IHDR chunk) are the header, the rest the data.
// Errors: CreateFile when the temporary file cannot be made; WriteHeader for a size the encoder
// cannot describe (a row of more than 2^31 - 1 bytes) or a failed header write; WriteData for a
// failed encoding, data write, sync or naming.
[[nodiscard]] Result<std::filesystem::path, PngWriteError> write_png_file(
    const std::filesystem::path& path, std::span<const uint8_t> rgba, uint32_t width,
    uint32_t height);

// The read-back's completion:
// 1. a read-back error: logged at error and notified at Warning as "Failed to read back the
//    screenshot: <text>";
// 2. a byte count other than width × height × 4: only the error log line "Screenshot data is
//    N bytes, but was expected to be M bytes";
// 3. a size refused by check_screenshot_size;
// 4. no pictures folder (none known, or it cannot be created): "Failed to find picture
//    directory", logged at error and notified at Warning;
// 5. write_png_file into the pictures folder, named by screenshot_file_name of now (with "-2",
//    "-3", ... when shots come within one second); a failure is logged at error and notified
//    at Warning with its text;
// 6. success: "Screenshot saved in <path>", logged and notified at Info.
void save_screenshot_png(const ScreenshotReadBack& read_back, uint32_t width, uint32_t height,
                         std::chrono::steady_clock::time_point frame_time,
                         ui::Notifications& notifications);

}  // namespace morvex
