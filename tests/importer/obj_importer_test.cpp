#include "importer/obj_importer.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::importer {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// Two triangles of the unit square as object "a", one more triangle as object "b".
//   4--3
//   | /|
//   |/ |
//   1--2
constexpr const char* two_objects =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "o a\nf 1 2 3\nf 1 3 4\n"
    "o b\nf 2 3 4\n";

constexpr const char* one_triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Gives the file a modification time of its own, so tests never depend on the clock's
// granularity.
void set_modified(const fs::path& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string error_text(const Result<std::vector<ImportedModel>, ImporterError>& result) {
  return result ? std::string("(success)") : to_string(result.error());
}

TEST(ObjImporter, AnUnchangedFileIsReadOnce) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", two_objects);
  set_modified(file, 1000);
  ObjImporter importer;

  Result<std::vector<ImportedModel>, ImporterError> first = importer.import_obj(file.string());
  ASSERT_TRUE(first.has_value()) << error_text(first);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].name, "a");
  EXPECT_EQ((*first)[0].mesh.faces().size(), 2u);
  EXPECT_EQ((*first)[1].name, "b");
  EXPECT_EQ((*first)[1].mesh.faces().size(), 1u);

  Result<std::vector<ImportedModel>, ImporterError> second = importer.import_obj(file.string());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(importer.counts().file_reads, 1u);
  EXPECT_EQ(importer.counts().parses, 1u);
}

TEST(ObjImporter, EveryAnswerIsACopyOfItsOwn) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  ObjImporter importer;
  Result<std::vector<ImportedModel>, ImporterError> first = importer.import_obj(file.string());
  Result<std::vector<ImportedModel>, ImporterError> second = importer.import_obj(file.string());
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_EQ(importer.models_by_checksum().size(), 1u);
  const mesh::Mesh& stored = importer.models_by_checksum().begin()->second[0].mesh;
  const mesh::Mesh& a = (*first)[0].mesh;
  const mesh::Mesh& b = (*second)[0].mesh;
  EXPECT_EQ(a, stored);
  EXPECT_NE(a.vertices().data(), stored.vertices().data());
  EXPECT_NE(b.vertices().data(), stored.vertices().data());
  EXPECT_NE(a.faces().data(), b.faces().data());
  EXPECT_NE(a.normals().data(), b.normals().data());
}

TEST(ObjImporter, ATouchedFileIsReadAgainButNotParsed) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", two_objects);
  set_modified(file, 1000);
  ObjImporter importer;
  ASSERT_TRUE(importer.import_obj(file.string()).has_value());
  const uint32_t checksum = importer.checksums_by_path().at(file.string()).checksum;

  set_modified(file, 2000);
  ASSERT_TRUE(importer.import_obj(file.string()).has_value());
  EXPECT_EQ(importer.counts().file_reads, 2u);
  EXPECT_EQ(importer.counts().parses, 1u);
  const PathEntry& entry = importer.checksums_by_path().at(file.string());
  EXPECT_EQ(entry.checksum, checksum);
  EXPECT_EQ(entry.modified, (ModifiedTime{2000, 0}));
  EXPECT_EQ(importer.models_by_checksum().size(), 1u);
}

TEST(ObjImporter, AnEditedFileIsParsedAgainAndTheOldContentStays) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", two_objects);
  set_modified(file, 1000);
  ObjImporter importer;
  ASSERT_TRUE(importer.import_obj(file.string()).has_value());
  const uint32_t old_checksum = importer.checksums_by_path().at(file.string()).checksum;

  folder.write("a.obj", one_triangle);
  set_modified(file, 2000);
  Result<std::vector<ImportedModel>, ImporterError> edited = importer.import_obj(file.string());
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->size(), 1u);
  EXPECT_EQ(importer.counts().parses, 2u);
  EXPECT_EQ(importer.models_by_checksum().size(), 2u);
  EXPECT_TRUE(importer.models_by_checksum().contains(old_checksum));
  EXPECT_NE(importer.checksums_by_path().at(file.string()).checksum, old_checksum);

  // Back to the first content: read, but taken from its checksum entry.
  folder.write("a.obj", two_objects);
  set_modified(file, 3000);
  Result<std::vector<ImportedModel>, ImporterError> back = importer.import_obj(file.string());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), 2u);
  EXPECT_EQ(importer.counts().file_reads, 3u);
  EXPECT_EQ(importer.counts().parses, 2u);
}

TEST(ObjImporter, TwoSpellingsOfOneFileAreTwoPathsWithOneChecksum) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", two_objects);
  const std::string plain = file.string();
  const std::string dotted = (folder.path() / "." / "a.obj").string();
  const std::string relative = fs::relative(file, fs::current_path()).string();
  ObjImporter importer;
  for (const std::string& path : {plain, dotted, relative}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(importer.import_obj(path).has_value());
  }
  EXPECT_EQ(importer.checksums_by_path().size(), 3u);
  EXPECT_EQ(importer.models_by_checksum().size(), 1u);
  EXPECT_EQ(importer.counts().file_reads, 3u);
  EXPECT_EQ(importer.counts().parses, 1u);
}

TEST(ObjImporter, TheChecksumIsTheCrc32OfTheBytes) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  ObjImporter importer;
  ASSERT_TRUE(importer.import_obj(file.string()).has_value());
  // zlib.crc32 of the bytes of one_triangle, computed apart from this code.
  EXPECT_EQ(importer.checksums_by_path().at(file.string()).checksum, 0x2a6ef943u);
}

TEST(ObjImporter, AFileWithoutModelsLeavesNoTrace) {
  TempFolder folder("morvex-obj");
  ObjImporter importer;
  for (const char* content : {"", "# only a comment\n", "v 1 2 3\n"}) {
    SCOPED_TRACE(content);
    const fs::path file = folder.write("empty.obj", content);
    Result<std::vector<ImportedModel>, ImporterError> empty = importer.import_obj(file.string());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
  }
  EXPECT_TRUE(importer.checksums_by_path().empty());
  EXPECT_TRUE(importer.models_by_checksum().empty());
}

TEST(ObjImporter, RejectedContentLeavesTheCacheUnchanged) {
  TempFolder folder("morvex-obj");
  const fs::path good = folder.write("good.obj", one_triangle);
  const fs::path bad = folder.write("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 1\n");
  ObjImporter importer;
  ASSERT_TRUE(importer.import_obj(good.string()).has_value());

  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<std::vector<ImportedModel>, ImporterError> failed = importer.import_obj(bad.string());
    EXPECT_EQ(error_text(failed),
              "The obj file is not valid: Duplicate indices were found in one of the models.");
  }
  EXPECT_EQ(importer.checksums_by_path().size(), 1u);
  EXPECT_EQ(importer.models_by_checksum().size(), 1u);
  EXPECT_EQ(importer.counts().parses, 3u);  // a failure is parsed again every time
}

TEST(ObjImporter, ADeletedFileIsNotFoundAlthoughItsModelsAreCached) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  ObjImporter importer;
  ASSERT_TRUE(importer.import_obj(file.string()).has_value());
  fs::remove(file);
  EXPECT_EQ(error_text(importer.import_obj(file.string())), "File was not found.");
  EXPECT_EQ(importer.models_by_checksum().size(), 1u);
}

TEST(ObjImporter, PathsThatNameNoReadableFile) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  const fs::path fifo = folder.path() / "pipe.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = folder.path() / "big.obj";
  {
    // Sparse: no disk space is used for the size.
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_obj_file_size + 1)), 0);
    ::close(fd);
  }

  struct Case {
    const char* name;
    std::string path;
    const char* expected;
  };
  const Case cases[] = {
      {"empty path", "", "File was not found."},
      {"missing file", (folder.path() / "missing.obj").string(), "File was not found."},
      {"missing folder", (folder.path() / "no" / "a.obj").string(), "File was not found."},
      {"file as folder", (file / "a.obj").string(), "Unexpected error happened."},
      {"folder", folder.path().string(), "Unexpected error happened."},
      {"named pipe", fifo.string(), "Unexpected error happened."},
      {"device", "/dev/zero", "Unexpected error happened."},
      {"NUL inside", file.string() + std::string(1, '\0') + "x", "Unexpected error happened."},
      {"too long", std::string(5000, 'a'), "Unexpected error happened."},
      {"larger than the limit", big.string(), "Unexpected error happened."},
  };
  ObjImporter importer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(importer.import_obj(c.path)), c.expected);
  }
  EXPECT_TRUE(importer.checksums_by_path().empty());
  EXPECT_EQ(importer.counts().file_reads, 0u);
}

TEST(ObjImporter, AnUnreadableFileIsPermissionDenied) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads every file";
  }
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  fs::permissions(file, fs::perms::none);
  ObjImporter importer;
  EXPECT_EQ(error_text(importer.import_obj(file.string())), "Permission denied.");
}

TEST(ObjImporter, CacheModelsKeepsTheFirstModelsOfAChecksum) {
  ObjImporter importer;
  Result<std::vector<ImportedModel>, ObjError> first =
      models_from_obj(std::vector<ObjModel>{{"x", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2}}});
  Result<std::vector<ImportedModel>, ObjError> second =
      models_from_obj(std::vector<ObjModel>{{"y", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {}, {0, 1, 2}}});
  ASSERT_TRUE(first.has_value() && second.has_value());
  importer.cache_models("p", 7, ModifiedTime{1, 2}, *first);
  importer.cache_models("q", 7, ModifiedTime{3, 4}, *second);
  EXPECT_EQ(importer.models_by_checksum().at(7), *first);
  EXPECT_EQ(importer.cached_models("q", ModifiedTime{3, 4}), *first);
  EXPECT_EQ(importer.cached_models("q", ModifiedTime{3, 5}), std::nullopt);
  EXPECT_EQ(importer.cached_models("r", ModifiedTime{3, 4}), std::nullopt);
}

}  // namespace
}  // namespace morvex::importer
