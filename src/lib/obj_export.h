#pragma once
// Wavefront OBJ export of the visible (unused) scene meshes. Main thread only; log target
// "morvex".
//
//   # Exported by Morvex
//   <empty>
//   o Box                   one object per unused entry of scene_meshes, in the map's order
//   <empty>
//   v 0.500000 -0.500000 0.500000        positions, six decimals
//   <empty>
//   vn 0.000000 0.000000 1.000000        normals
//   <empty>
//   f 1//1 2//1 3//1                     vertex//normal, 1-based, counted across the file
//   <empty>

#include "base/result.h"
#include "interpreter/file_access.h"
#include "lib/scene_bookkeeping.h"
#include "mesh/mesh.h"
#include "session/session.h"
#include "ui/notifications.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvex {

// A file written through a buffer: bytes reach the file when the buffer is full, on flush and
// on close. Either a file written directly (create) or the new version of a file that takes
// the place of the old one only on a successful close (replacing).
class BufferedFileWriter {
 public:
  static constexpr size_t default_capacity = 8192;

  // Creates `path` for writing, or truncates it. Dropped without close, the writer flushes and
  // closes the file (a close error is then lost).
  [[nodiscard]] static Result<BufferedFileWriter, std::error_code> create(
      const std::string& path, size_t capacity = default_capacity);
  // Writes a new version of `path` beside it (see interpreter::FileReplacement: links are
  // followed, only regular files or absent ones are replaced); close() syncs it and renames it
  // over `path`. Dropped without a successful close, the writer leaves `path` as it was.
  [[nodiscard]] static Result<BufferedFileWriter, interpreter::FileError> replacing(
      const std::string& path, size_t capacity = default_capacity);

  BufferedFileWriter(BufferedFileWriter&& other) noexcept;
  BufferedFileWriter& operator=(BufferedFileWriter&&) = delete;
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
  ~BufferedFileWriter();

  [[nodiscard]] Result<Ok, std::error_code> write(std::string_view bytes);
  [[nodiscard]] Result<Ok, std::error_code> flush();
  // Flushes, then closes the file (a replacing writer puts the new version in place); the
  // writer takes no more bytes.
  [[nodiscard]] Result<Ok, std::error_code> close();

 private:
  BufferedFileWriter(int fd, size_t capacity);
  BufferedFileWriter(interpreter::FileReplacement replacement, size_t capacity);
  // Writes straight to the file or the replacement.
  [[nodiscard]] Result<Ok, std::error_code> write_through(std::string_view bytes);

  int fd_ = -1;  // a direct writer's file
  std::optional<interpreter::FileReplacement> replacement_;
  bool is_open_ = false;
  std::vector<char> buffer_;  // capacity reserved once
};

// One object of the file: its name and its mesh.
struct ObjObject {
  std::string name;
  const mesh::Mesh& mesh;
};

// The object of a scene entry, named after the statement that declares its variable: the
// operation's return value name ("Box"), else the variable's display text ("<var 7>"); a
// member index i >= 1 appends " [i]" ("Imported Group [2]", "<var 7> [2]").
ObjObject obj_object_name(const session::Session& session, const SceneMeshKey& key,
                          const SceneMesh& scene_mesh);

// Writes the OBJ text of the unused entries of `scene_meshes` (in the map's order) with
// `precision` decimals, then flushes. Returns the first I/O error; what was written before it
// stays. A mesh of 2^32 or more vertices or normals stops with "Expected N to fit in u32".
[[nodiscard]] Result<Ok, std::error_code> write_obj(BufferedFileWriter& writer,
                                                    const SceneMeshes& scene_meshes,
                                                    const session::Session& session,
                                                    uint32_t precision);

// The name the export dialog proposes: the project file's stem (invalid UTF-8 replaced) with
// ".obj" ("tower.morvex" -> "tower.obj"), else "export.obj".
std::string default_obj_file_name(const std::optional<std::string>& project_path);

// The Menu's "Export OBJ...": the save dialog "Export OBJ" ("*.obj", "Wavefront (.obj)"),
// then the file with six decimals, written beside the chosen file and renamed over it (a
// BufferedFileWriter::replacing). Cancelled: nothing. Success: "OBJ exported to: <path>",
// logged and notified at Info. A failure: "OBJ export failed: <error>" logged at error, the
// notification "OBJ export failed" at Error; a file that was there stays as it was, and a
// target that is no regular file (a FIFO, a device) is refused without being opened.
void export_obj(const std::optional<std::string>& project_path, const SceneMeshes& scene_meshes,
                const session::Session& session, std::chrono::steady_clock::time_point frame_time,
                ui::Notifications& notifications);

}  // namespace morvex
