#pragma once
// The OBJ import cache: converted models keyed by the CRC-32 of the file content, and per
// path the checksum and modification time of its last read, so that a file is read only
// when its modification time changed and parsed only when its content is new. CRC-32 is easy
// to collide, so stored models are reused only for a content of the same length and XXH3-64
// hash; a second content under a taken checksum is parsed on every read and not stored.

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

// What tells two contents of one CRC-32 apart.
struct ContentDigest {
  uint64_t length = 0;  // bytes
  uint64_t xxh3 = 0;    // XXH3-64 of the bytes, seed 0

  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// The length and XXH3-64 hash of `bytes`.
ContentDigest content_digest(std::string_view bytes);

// The models of one file content.
struct StoredModels {
  ContentDigest digest;
  std::vector<ImportedModel> models;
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

  // Stores a copy of `models` under `checksum` unless that checksum is stored already, then
  // sets the entry of `path` to (checksum, modified). When the checksum is stored for a content
  // of another digest (a CRC-32 collision), nothing changes.
  void cache_models(std::string_view path, uint32_t checksum, const ContentDigest& digest,
                    ModifiedTime modified, std::span<const ImportedModel> models);

  const std::unordered_map<std::string, PathEntry>& checksums_by_path() const {
    return checksums_by_path_;
  }
  const std::unordered_map<uint32_t, StoredModels>& models_by_checksum() const {
    return models_by_checksum_;
  }
  const ObjImporterCounts& counts() const { return counts_; }

 private:
  std::unordered_map<std::string, PathEntry> checksums_by_path_;
  std::unordered_map<uint32_t, StoredModels> models_by_checksum_;
  ObjImporterCounts counts_;
};

}  // namespace morvex::importer
