#include "importer/obj_importer.h"

#include "base/invariant.h"
#include "importer/obj_reader.h"

#include <xxhash.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>

#include "base/utf8_path.h"
#include "base/windows_file_errors.h"
#else
#include <unistd.h>
#endif
#include <cerrno>
#include <climits>
#include <new>

namespace morvex::importer {

namespace {

// What import_obj needs to know of an opened file.
struct FileFacts {
  bool is_regular = false;  // not a directory, device or pipe
  uint64_t size = 0;
  ModifiedTime modified;
};

// --- System calls: POSIX and Windows ---

#ifdef _WIN32

int open_for_reading(const std::string& path) {
  const std::filesystem::path native = path_from_utf8(path);
  std::error_code error;
  if (std::filesystem::is_directory(native, error)) {
    errno = EISDIR;  // Windows opens no directory as a file; Linux would, and refuse it below
    return -1;
  }
  int fd = -1;
  const errno_t code =
      ::_wsopen_s(&fd, native.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
  if (code != 0) {
    errno = refine_missing_path_error(native, code);
    return -1;
  }
  return fd;
}

void close_file(int fd) {
  ::_close(fd);
}

// False with errno set when the facts cannot be had.
bool read_file_facts(int fd, FileFacts& facts) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    facts.is_regular = false;
    return true;
  }
  if (!::GetFileInformationByHandle(handle, &info)) {
    errno = EIO;
    return false;
  }
  facts.is_regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  facts.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // 100-nanosecond ticks since 1601, as time since 1970 like st_mtim.
  constexpr int64_t seconds_from_1601_to_1970 = 11'644'473'600;
  const uint64_t ticks =
      (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  facts.modified = {static_cast<int64_t>(ticks / 10'000'000) - seconds_from_1601_to_1970,
                    static_cast<int64_t>(ticks % 10'000'000) * 100};
  return true;
}

// Windows opens files blocking already.
bool make_blocking(int) {
  return true;
}

int64_t read_some(int fd, char* bytes, size_t count) {
  return ::_read(fd, bytes, static_cast<unsigned>(std::min<size_t>(count, INT_MAX)));
}

#else

// O_NONBLOCK: opening a named pipe must not wait for a writer; it is refused later.
int open_for_reading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void close_file(int fd) {
  ::close(fd);
}

bool read_file_facts(int fd, FileFacts& facts) {
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0)
    return false;
  facts.is_regular = S_ISREG(metadata.st_mode);
  facts.size = static_cast<uint64_t>(metadata.st_size);
  facts.modified = {static_cast<int64_t>(metadata.st_mtim.tv_sec),
                    static_cast<int64_t>(metadata.st_mtim.tv_nsec)};
  return true;
}

// A regular file: reads may block again (some network file systems honour the flag).
bool make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) >= 0;
}

int64_t read_some(int fd, char* bytes, size_t count) {
  return ::read(fd, bytes, count);
}

#endif

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      close_file(fd_);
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
    const int64_t count = read_some(fd, bytes.data() + filled, bytes.size() - filled);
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

  const Fd fd(open_for_reading(path_text));
  if (fd.get() < 0)
    return Err{ImporterError::from_io_error(errno)};
  FileFacts facts;
  if (!read_file_facts(fd.get(), facts))
    return Err{ImporterError::from_io_error(errno)};
  // Directories, devices and pipes have no content to read to its end.
  if (!facts.is_regular)
    return Err{ImporterError::other()};
  const ModifiedTime modified = facts.modified;

  if (std::optional<std::vector<ImportedModel>> cached = cached_models(path, modified))
    return std::move(*cached);

  if (facts.size > max_obj_file_size)
    return Err{ImporterError::other()};
  if (!make_blocking(fd.get()))
    return Err{ImporterError::from_io_error(errno)};
  Result<std::string, ImporterError> bytes = read_to_end(fd.get(), facts.size);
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
