#include "importer/obj_importer.h"

#include "base/invariant.h"
#include "importer/obj_reader.h"

#include <xxhash.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>

namespace morvex::importer {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end, refusing more than max_obj_file_size bytes (a file may grow while it is
// read); `size_hint` is the size the metadata gave.
Result<std::string, ImporterError> read_to_end(int fd, uint64_t size_hint) {
  std::string bytes;
  bytes.resize(static_cast<size_t>(std::min(size_hint, max_obj_file_size)) + 1);
  size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > max_obj_file_size)
        return Err{ImporterError::other()};
      bytes.resize(std::min<uint64_t>(bytes.size() * 2, max_obj_file_size + 1));
    }
    const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return Err{ImporterError::from_io_error(errno)};
    }
    if (count == 0)
      break;
    filled += static_cast<size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

uint32_t crc32_of(std::string_view bytes) {
  const uLong initial = ::crc32_z(0L, Z_NULL, 0);
  return static_cast<uint32_t>(
      ::crc32_z(initial, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

Result<std::vector<ImportedModel>, ImporterError> parse(std::string_view bytes) {
  try {
    Result<std::vector<ObjModel>, ObjReaderFailure> read = read_obj_models(bytes);
    if (!read)
      return Err{ImporterError::invalid_structure(ObjError::parsing_error(read.error()))};
    Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(*read);
    if (!models)
      return Err{ImporterError::invalid_structure(models.error())};
    return std::move(*models);
  } catch (const std::bad_alloc&) {
    // Out of memory for this file: the user's failure to see, not a broken invariant.
    return Err{ImporterError::other()};
  }
}

}  // namespace

ContentDigest content_digest(std::string_view bytes) {
  return ContentDigest{.length = bytes.size(), .xxh3 = XXH3_64bits(bytes.data(), bytes.size())};
}

Result<std::vector<ImportedModel>, ImporterError> ObjImporter::import_obj(std::string_view path) {
  // The system would open only the part before a NUL: a different file.
  if (path.find('\0') != std::string_view::npos)
    return Err{ImporterError::other()};
  const std::string path_text(path);

  // O_NONBLOCK: opening a named pipe must not wait for a writer; it is refused below.
  const Fd fd(::open(path_text.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0)
    return Err{ImporterError::from_io_error(errno)};
  struct stat metadata {};
  if (::fstat(fd.get(), &metadata) != 0)
    return Err{ImporterError::from_io_error(errno)};
  // Directories, devices and pipes have no content to read to its end.
  if (!S_ISREG(metadata.st_mode))
    return Err{ImporterError::other()};
  const ModifiedTime modified{static_cast<int64_t>(metadata.st_mtim.tv_sec),
                              static_cast<int64_t>(metadata.st_mtim.tv_nsec)};

  if (std::optional<std::vector<ImportedModel>> cached = cached_models(path, modified))
    return std::move(*cached);

  if (static_cast<uint64_t>(metadata.st_size) > max_obj_file_size)
    return Err{ImporterError::other()};
  // A regular file: reads may block again (some network file systems honour the flag).
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
    return Err{ImporterError::from_io_error(errno)};
  Result<std::string, ImporterError> bytes =
      read_to_end(fd.get(), static_cast<uint64_t>(metadata.st_size));
  if (!bytes)
    return Err{bytes.error()};
  ++counts_.file_reads;
  const uint32_t checksum = crc32_of(*bytes);
  const ContentDigest digest = content_digest(*bytes);

  std::vector<ImportedModel> models;
  const auto stored = models_by_checksum_.find(checksum);
  if (stored != models_by_checksum_.end() && stored->second.digest == digest) {
    models = stored->second.models;
  } else {
    ++counts_.parses;
    Result<std::vector<ImportedModel>, ImporterError> parsed = parse(*bytes);
    if (!parsed)
      return Err{parsed.error()};
    models = std::move(*parsed);
  }
  // A file without models fails the operation; it leaves no trace in the cache.
  if (!models.empty())
    cache_models(path, checksum, digest, modified, models);
  return models;
}

std::optional<std::vector<ImportedModel>> ObjImporter::cached_models(std::string_view path,
                                                                     ModifiedTime modified) const {
  const auto entry = checksums_by_path_.find(std::string(path));
  if (entry == checksums_by_path_.end() || entry->second.modified != modified)
    return std::nullopt;
  const auto models = models_by_checksum_.find(entry->second.checksum);
  MV_ENSURE(models != models_by_checksum_.end(), "Cached checksum must have its models");
  return models->second.models;
}

void ObjImporter::cache_models(std::string_view path, uint32_t checksum,
                               const ContentDigest& digest, ModifiedTime modified,
                               std::span<const ImportedModel> models) {
  // The models first: should the path entry's allocation fail, no path names missing models.
  const auto stored = models_by_checksum_.find(checksum);
  if (stored == models_by_checksum_.end()) {
    models_by_checksum_.emplace(
        checksum,
        StoredModels{digest, std::vector<ImportedModel>(models.begin(), models.end())});
  } else if (stored->second.digest != digest) {
    // Another content holds this checksum; this one must not be found through it.
    return;
  }
  checksums_by_path_.insert_or_assign(std::string(path), PathEntry{checksum, modified});
}

}  // namespace morvex::importer
