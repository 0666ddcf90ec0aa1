#include "lib/obj_export.h"

#include "base/logging.h"
#include "base/u32.h"
#include "base/utf8_path.h"
#include "interpreter/char_class.h"
#include "lib/file_dialogs.h"

#include <fcntl.h>
#include <fmt/format.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <utility>

namespace morvex {
namespace {

spdlog::logger& log() {
  return logging::logger("morvex");
}

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

// Writes all of `bytes`, resuming after partial writes and interruptions.
Result<Ok, std::error_code> write_fully(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return Err{last_error()};
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return Ok{};
}

// --- OBJ text ---

// One line of the file; cleared for every line, so its memory is reused.
using LineBuffer = std::string;

constexpr std::array<double, 10> powers_of_ten = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Hot: fmt's format strings cost more than the digits here.
void append_integer(LineBuffer& line, uint64_t value) {
  std::array<char, 20> digits{};
  const std::to_chars_result end =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  line.append(digits.data(), static_cast<size_t>(end.ptr - digits.data()));
}

// Fixed-point with `precision` decimals; negative zero loses its sign; "NaN", "inf", "-inf".
void append_number(LineBuffer& line, float value, uint32_t precision) {
  if (std::isnan(value)) {
    line.append(std::string_view("NaN"));
    return;
  }
  if (std::isinf(value)) {
    line.append(std::string_view(value < 0 ? "-inf" : "inf"));
    return;
  }
  if (value == 0.0f)
    value = 0.0f;
  if (precision < powers_of_ten.size()) {
    // A float has 24 significant bits and 10^p = 2^p * 5^p needs at most 21 more for p <= 9,
    // so the product is exact in a double, and rounding it half to even rounds the float's
    // exact value the way printf does. Only the integer range limits this path.
    const double scaled = std::abs(static_cast<double>(value)) * powers_of_ten[precision];
    if (scaled < 0x1p62) {
      const uint64_t units = static_cast<uint64_t>(std::nearbyint(scaled));
      const uint64_t divisor = static_cast<uint64_t>(powers_of_ten[precision]);
      if (value < 0)
        line.push_back('-');
      append_integer(line, units / divisor);
      if (precision > 0) {
        line.push_back('.');
        // The fraction with its leading zeros, from a fixed-width field.
        std::array<char, 10> digits{};
        uint64_t fraction = units % divisor;
        for (uint32_t i = precision; i-- > 0; fraction /= 10)
          digits[i] = static_cast<char>('0' + fraction % 10);
        line.append(digits.data(), precision);
      }
      return;
    }
  }
  fmt::format_to(std::back_inserter(line), "{:.{}f}", value, precision);
}

void append_vector_line(LineBuffer& line, std::string_view prefix, const glm::vec3& v,
                        uint32_t precision) {
  line.clear();
  line.append(prefix);
  append_number(line, v.x, precision);
  line.push_back(' ');
  append_number(line, v.y, precision);
  line.push_back(' ');
  append_number(line, v.z, precision);
  line.push_back('\n');
}

Result<Ok, std::error_code> write_object(BufferedFileWriter& writer, const ObjObject& object,
                                         uint64_t vertex_offset, uint64_t normal_offset,
                                         uint32_t precision) {
  LineBuffer line;
  line.append(std::string_view("o "));
  line.append(object.name);
  line.append(std::string_view("\n\n"));
  if (auto written = writer.write(line); !written)
    return written;

  for (const glm::vec3& vertex : object.mesh.vertices()) {
    append_vector_line(line, "v ", vertex, precision);
    if (auto written = writer.write(line); !written)
      return written;
  }
  if (auto written = writer.write("\n"); !written)
    return written;

  for (const glm::vec3& normal : object.mesh.normals()) {
    append_vector_line(line, "vn ", normal, precision);
    if (auto written = writer.write(line); !written)
      return written;
  }
  if (auto written = writer.write("\n"); !written)
    return written;

  for (const mesh::TriangleFace& face : object.mesh.faces()) {
    line.clear();
    line.push_back('f');
    for (size_t corner = 0; corner < 3; ++corner) {
      line.push_back(' ');
      append_integer(line, face.vertices[corner] + vertex_offset);
      line.append(std::string_view("//"));
      append_integer(line, face.normals[corner] + normal_offset);
    }
    line.push_back('\n');
    if (auto written = writer.write(line); !written)
      return written;
  }
  return writer.write("\n");
}

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const interpreter::Utf8Char c = interpreter::decode_utf8(text);
    if (c.length == 0) {
      interpreter::append_utf8(out, U'\uFFFD');
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, c.length));
    text.remove_prefix(c.length);
  }
  return out;
}

}  // namespace

// --- BufferedFileWriter ---

#ifdef _WIN32
namespace {

// Creates or truncates `path` (UTF-8) for writing in binary mode; -1 with errno on failure.
int create_for_writing(const std::string& path) {
  int fd = -1;
  const errno_t code = ::_wsopen_s(&fd, path_from_utf8(path).c_str(),
                                   _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                                   _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (code != 0) {
    errno = code;
    return -1;
  }
  return fd;
}

}  // namespace
#endif

Result<BufferedFileWriter, std::error_code> BufferedFileWriter::create(const std::string& path,
                                                                       size_t capacity) {
#ifdef _WIN32
  const int fd = create_for_writing(path);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
  if (fd < 0)
    return Err{last_error()};
  return BufferedFileWriter(fd, capacity);
}

Result<BufferedFileWriter, interpreter::FileError> BufferedFileWriter::replacing(
    const std::string& path, size_t capacity) {
  Result<interpreter::FileReplacement, interpreter::FileError> replacement =
      interpreter::FileReplacement::begin(path);
  if (!replacement)
    return Err{replacement.error()};
  return BufferedFileWriter(std::move(*replacement), capacity);
}

BufferedFileWriter::BufferedFileWriter(int fd, size_t capacity) : fd_(fd), is_open_(true) {
  buffer_.reserve(capacity);
}

BufferedFileWriter::BufferedFileWriter(interpreter::FileReplacement replacement, size_t capacity)
    : replacement_(std::move(replacement)), is_open_(true) {
  buffer_.reserve(capacity);
}

BufferedFileWriter::BufferedFileWriter(BufferedFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      replacement_(std::move(other.replacement_)),
      is_open_(std::exchange(other.is_open_, false)),
      buffer_(std::move(other.buffer_)) {
  other.replacement_.reset();
}

BufferedFileWriter::~BufferedFileWriter() {
  // A replacement that was not closed is dropped with its temporary file.
  if (fd_ < 0)
    return;
  // Bytes still buffered go out; an error here has nobody left to hear it.
  (void)flush();
  ::close(fd_);
}

Result<Ok, std::error_code> BufferedFileWriter::write_through(std::string_view bytes) {
  if (replacement_) {
    Result<Ok, interpreter::FileError> written = replacement_->write(bytes);
    if (!written)
      return Err{std::error_code(written.error().code, std::generic_category())};
    return Ok{};
  }
  return write_fully(fd_, bytes.data(), bytes.size());
}

Result<Ok, std::error_code> BufferedFileWriter::write(std::string_view bytes) {
  if (!is_open_)
    return Err{std::make_error_code(std::errc::bad_file_descriptor)};
  const size_t capacity = buffer_.capacity();
  if (buffer_.size() + bytes.size() > capacity) {
    if (auto flushed = flush(); !flushed)
      return flushed;
    // A piece larger than the whole buffer goes out directly.
    if (bytes.size() > capacity)
      return write_through(bytes);
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return Ok{};
}

Result<Ok, std::error_code> BufferedFileWriter::flush() {
  if (!is_open_)
    return Err{std::make_error_code(std::errc::bad_file_descriptor)};
  // The buffer is emptied even when the write fails, so a failure is reported once per lost
  // piece and the destructor does not try the same bytes again.
  const Result<Ok, std::error_code> written =
      write_through(std::string_view(buffer_.data(), buffer_.size()));
  buffer_.clear();
  return written;
}

Result<Ok, std::error_code> BufferedFileWriter::close() {
  if (!is_open_)
    return Err{std::make_error_code(std::errc::bad_file_descriptor)};
  Result<Ok, std::error_code> flushed = flush();
  is_open_ = false;
  if (replacement_) {
    // A failed write never reaches the target: the replacement is dropped unused.
    if (flushed) {
      if (Result<Ok, interpreter::FileError> committed = replacement_->commit(); !committed)
        flushed = Err{std::error_code(committed.error().code, std::generic_category())};
    }
    replacement_.reset();
    return flushed;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && flushed)
    return Err{last_error()};
  return flushed;
}

// --- OBJ ---

ObjObject obj_object_name(const session::Session& session, const SceneMeshKey& key,
                          const SceneMesh& scene_mesh) {
  const std::optional<session::VarDecl> decl = session.find_var_decl(key.var_ident);
  // An operation the session does not know has no return value name; the variable's text
  // still tells the objects apart.
  std::string name = decl && !decl->return_value_name.empty()
                         ? std::string(decl->return_value_name)
                         : interpreter::to_string(key.var_ident);
  if (key.member_index > 0)
    name += fmt::format(" [{}]", key.member_index);
  return ObjObject{.name = std::move(name), .mesh = *scene_mesh.mesh};
}

Result<Ok, std::error_code> write_obj(BufferedFileWriter& writer, const SceneMeshes& scene_meshes,
                                      const session::Session& session, uint32_t precision) {
  if (auto written = writer.write("# Exported by Morvex\n\n"); !written)
    return written;
  uint64_t vertex_offset = 1;
  uint64_t normal_offset = 1;
  for (const auto& [key, scene_mesh] : scene_meshes) {
    if (scene_mesh.used)
      continue;
    const ObjObject object = obj_object_name(session, key, scene_mesh);
    if (auto written = write_object(writer, object, vertex_offset, normal_offset, precision);
        !written)
      return written;
    vertex_offset += to_u32(object.mesh.vertices().size());
    normal_offset += to_u32(object.mesh.normals().size());
  }
  return writer.flush();
}

std::string default_obj_file_name(const std::optional<std::string>& project_path) {
  if (project_path) {
    const std::string stem = utf8_from_path(path_from_utf8(*project_path).stem());
    if (!stem.empty())
      return replace_invalid_utf8(stem) + ".obj";
  }
  return "export.obj";
}

void export_obj(const std::optional<std::string>& project_path, const SceneMeshes& scene_meshes,
                const session::Session& session, std::chrono::steady_clock::time_point frame_time,
                ui::Notifications& notifications) {
  constexpr std::array<std::string_view, 1> patterns = {"*.obj"};
  const std::optional<std::string> path = save_file_dialog(
      "Export OBJ", default_obj_file_name(project_path), patterns, "Wavefront (.obj)");
  if (!path)
    return;

  std::optional<std::string> failure;
  Result<BufferedFileWriter, interpreter::FileError> writer = BufferedFileWriter::replacing(*path);
  if (!writer) {
    failure = interpreter::to_string(writer.error());
  } else {
    Result<Ok, std::error_code> outcome = write_obj(*writer, scene_meshes, session, 6);
    // Only a successful close puts the export in place; it syncs the file first.
    if (outcome)
      outcome = writer->close();
    if (!outcome)
      failure = outcome.error().message();
  }

  if (failure) {
    log().error("OBJ export failed: {}", *failure);
    notifications.push(frame_time, "OBJ export failed", ui::NotificationLevel::Error);
    return;
  }
  const std::string text = fmt::format("OBJ exported to: {}", *path);
  log().info("{}", text);
  notifications.push(frame_time, text, ui::NotificationLevel::Info);
}

}  // namespace morvex
