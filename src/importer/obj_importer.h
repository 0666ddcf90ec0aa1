#pragma once
// The OBJ import cache: converted models keyed by the CRC-32 of the file content, and per
// path the checksum and modification time of its last read, so that a file is read only
// when its modification time changed and parsed only when its content is new.

#include "base/result.h"
#include "importer/models_from_obj.h"
#include "importer/obj_errors.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvex::importer {

// A file's modification time as the file system stores it.
struct ModifiedTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;

  friend bool operator==(const ModifiedTime&, const ModifiedTime&) = default;
};

struct PathEntry {
  uint32_t checksum = 0;  // CRC-32 (IEEE) of the file's bytes at its last read
  ModifiedTime modified;  // the file's modification time at that read
};

// What the cache did so far; tests read it.
struct ObjImporterCounts {
  uint64_t file_reads = 0;  // whole-file reads
  uint64_t parses = 0;      // contents handed to the reader
};

// Files larger than this (512 MiB) are refused with Other. Reading and converting take a
// multiple of the file's size in memory: about 4 times for typical files, up to about 23 times
// for files of the shortest possible face lines ("f 1 2 3"), so this keeps the worst case near
// 12 GiB.
inline constexpr uint64_t max_obj_file_size = uint64_t{512} << 20;

class ObjImporter {
 public:
  // The models of the OBJ file at `path` (taken as given; a relative path is opened relative
  // to the current directory), as a copy owned by the caller. Only regular files are read.
  // Errors: FileNotFound, PermissionDenied, InvalidStructure (the content is rejected, see
  // read_obj_models and models_from_obj), Other (any other failure; also a path holding a
  // NUL character, a file that is not regular or is larger than max_obj_file_size). A
  // failure leaves the cache unchanged.
  [[nodiscard]] Result<std::vector<ImportedModel>, ImporterError> import_obj(std::string_view path);

  // A copy of the models stored for `path` when its stored modification time is `modified`.
  std::optional<std::vector<ImportedModel>> cached_models(std::string_view path,
                                                          ModifiedTime modified) const;

  // Sets the entry of `path` to (checksum, modified) and stores a copy of `models` under the
  // checksum unless that checksum is stored already.
  void cache_models(std::string_view path, uint32_t checksum, ModifiedTime modified,
                    std::span<const ImportedModel> models);

  const std::unordered_map<std::string, PathEntry>& checksums_by_path() const {
    return checksums_by_path_;
  }
  const std::unordered_map<uint32_t, std::vector<ImportedModel>>& models_by_checksum() const {
    return models_by_checksum_;
  }
  const ObjImporterCounts& counts() const { return counts_; }

 private:
  std::unordered_map<std::string, PathEntry> checksums_by_path_;
  std::unordered_map<uint32_t, std::vector<ImportedModel>> models_by_checksum_;
  ObjImporterCounts counts_;
};

}  // namespace morvex::importer
