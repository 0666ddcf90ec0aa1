/*
 * Runs ObjImporter against real files in temporary folders and checks both the answers and how
 * much work they took. The importer keeps two maps: a path leads to a checksum and a modification
 * time, and a checksum leads to the content digest and the models. An unchanged time answers from
 * the maps, a changed time costs a read, and content not held under its checksum costs a parse as
 * well; counts() makes these steps visible. The last part builds two files with equal length and
 * CRC-32 to show that the digest keeps their models apart. Each test has its own importer, so the
 * counts start from zero.
 */
#include "importer/obj_importer.h"

#include "support/fault_injection.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <chrono>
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

// These 32 bytes are also the input of the fixed checksum test, and the collision test relies on
// their length. Changing any of them means computing that checksum again.
constexpr const char* one_triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Gives the file a modification time of its own, so tests never depend on the clock's
// granularity.
void set_modified(const fs::path& path, int64_t seconds) {
#ifdef _WIN32
  std::error_code error;
  const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(time), error);
  ASSERT_FALSE(error) << error.message();
#else
  // The first entry is the access time and the second the modification time. Both get zero
  // nanoseconds, which is why a test can compare the cached time with ModifiedTime{2000, 0}.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

#ifdef _WIN32
// Makes `folder` the current folder while it lives.
class CurrentFolder {
 public:
  // The old folder is saved in the initializer, before the body changes the current folder, so the
  // destructor has the right place to return to.
  explicit CurrentFolder(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
  }
  // A copy would restore the folder a second time when it is destroyed, so copying is disabled.
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};
#endif

std::string error_text(const Result<std::vector<ImportedModel>, ImporterError>& result) {
  return result ? std::string("(success)") : to_string(result.error());
}

TEST(ObjImporter, AnUnchangedFileIsReadOnce) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", two_objects);
  // The time is fixed once and not touched again, so the second import sees the same path with the
  // same time and needs neither a read nor a parse.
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
  // A reference into the importer's own map, so the pointer comparisons below are made against the
  // cached buffers themselves. Equal values with different data() pointers prove deep copies: a
  // caller that edits its answer cannot change the cache or another caller's answer.
  const mesh::Mesh& stored = importer.models_by_checksum().begin()->second.models[0].mesh;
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
  // Copied out as a value, because the second import may overwrite the entry it comes from.
  const uint32_t checksum = importer.checksums_by_path().at(file.string()).checksum;

  // Only the time moves; the bytes stay. The importer has to read the file to learn that, which
  // makes two reads, but the checksum then leads to the stored models, so the parse count stays at
  // one. The path entry takes the new time, so a further import would need no read.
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

  // The new content gets a checksum entry beside the old one, which stays although no path points
  // to it any more. That is what lets the return to the first content below cost a third read but
  // no third parse.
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

// Paths are compared as the strings they were given as, without resolving them. Three spellings
// therefore make three path entries and three reads, while the equal bytes lead all of them to one
// checksum entry and one parse.
TEST(ObjImporter, TwoSpellingsOfOneFileAreTwoPathsWithOneChecksum) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", two_objects);
#ifdef _WIN32
  // The temporary folder may lie on another drive than the current folder: work beside it.
  CurrentFolder beside(folder.path().parent_path());
#endif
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
  // The same file name is rewritten for each content. An empty result is a success, yet neither
  // map gains an entry, so the next round cannot be answered from an earlier one.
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
  // The face names position 1 twice, so the text parses but the conversion to meshes rejects it.
  // The total of three parses below is one for the good file and two for the attempts on this one.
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
  // The models stay in the map, but a path that no longer leads to a file has to fail before they
  // are used.
  fs::remove(file);
  EXPECT_EQ(error_text(importer.import_obj(file.string())), "File was not found.");
  EXPECT_EQ(importer.models_by_checksum().size(), 1u);
}

TEST(ObjImporter, PathsThatNameNoReadableFile) {
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  const fs::path big = folder.path() / "big.obj";
#ifdef _WIN32
  // Sparse under Wine; Windows itself only reserves the space.
  folder.write("big.obj", "");
  // One byte above the limit is the smallest size that must be refused.
  fs::resize_file(big, max_obj_file_size + 1);
#else
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. An
  // importer that opened it in that way would hang this test instead of failing it.
  const fs::path fifo = folder.path() / "pipe.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // Sparse: no disk space is used for the size.
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_obj_file_size + 1)), 0);
    ::close(fd);
  }
#endif

  struct Case {
    const char* name;
    std::string path;
    const char* expected;
  };
  // The path with a NUL inside begins with the name of a real file. Cut at the NUL it would import
  // successfully, so the expected error shows that the whole string counts. The device never runs
  // out of bytes, so it must be refused without reading to its end.
  const Case cases[] = {
      {"empty path", "", "File was not found."},
      {"missing file", (folder.path() / "missing.obj").string(), "File was not found."},
      {"missing folder", (folder.path() / "no" / "a.obj").string(), "File was not found."},
      {"file as folder", (file / "a.obj").string(), "Unexpected error happened."},
      {"folder", folder.path().string(), "Unexpected error happened."},
#ifdef _WIN32
      {"device", "NUL", "Unexpected error happened."},
#else
      {"named pipe", fifo.string(), "Unexpected error happened."},
      {"device", "/dev/zero", "Unexpected error happened."},
#endif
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
  // None of these paths gets as far as a counted read, not even the file above the size limit.
  EXPECT_EQ(importer.counts().file_reads, 0u);
}

#ifndef _WIN32  // permission bits: POSIX
TEST(ObjImporter, AnUnreadableFileIsPermissionDenied) {
  // Permission bits do not stop a privileged user, so the check runs in a child process without
  // privileges. The parent leaves the test at the next line, and the folder is created by the
  // child itself.
  testing_support::ChildRun child(testing_support::ChildKind::Unprivileged);
  if (!child.is_child())
    return;
  TempFolder folder("morvex-obj");
  const fs::path file = folder.write("a.obj", one_triangle);
  fs::permissions(file, fs::perms::none);
  ObjImporter importer;
  EXPECT_EQ(error_text(importer.import_obj(file.string())), "Permission denied.");
}
#endif

TEST(ObjImporter, CacheModelsKeepsTheFirstModelsOfAChecksum) {
  ObjImporter importer;
  Result<std::vector<ImportedModel>, ObjError> first =
      models_from_obj(std::vector<ObjModel>{{"x", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2}}});
  Result<std::vector<ImportedModel>, ObjError> second =
      models_from_obj(std::vector<ObjModel>{{"y", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {}, {0, 1, 2}}});
  ASSERT_TRUE(first.has_value() && second.has_value());
  const ContentDigest digest{.length = 10, .xxh3 = 20};
  // Both calls use checksum 7 and the same digest. The second adds path "q" but drops its own
  // models, so "q" then answers with the models of "x". A lookup needs the exact path and the
  // exact time, as the two nullopt results show.
  importer.cache_models("p", 7, digest, ModifiedTime{1, 2}, *first);
  importer.cache_models("q", 7, digest, ModifiedTime{3, 4}, *second);
  EXPECT_EQ(importer.models_by_checksum().at(7).models, *first);
  EXPECT_EQ(importer.models_by_checksum().at(7).digest, digest);
  EXPECT_EQ(importer.cached_models("q", ModifiedTime{3, 4}), *first);
  EXPECT_EQ(importer.cached_models("q", ModifiedTime{3, 5}), std::nullopt);
  EXPECT_EQ(importer.cached_models("r", ModifiedTime{3, 4}), std::nullopt);

  // Another content of the same checksum is not found through it.
  for (const ContentDigest other : {ContentDigest{10, 21}, ContentDigest{11, 20}}) {
    // The two digests differ from the stored one in just the hash or just the length, and either
    // is enough to make the content foreign. Such a call records nothing: the models stay and "r"
    // gets no path entry, which leaves the two entries counted at the end.
    importer.cache_models("r", 7, other, ModifiedTime{5, 6}, *second);
    EXPECT_EQ(importer.cached_models("r", ModifiedTime{5, 6}), std::nullopt);
    EXPECT_EQ(importer.models_by_checksum().at(7).models, *first);
  }
  EXPECT_EQ(importer.checksums_by_path().size(), 2u);
}

TEST(ObjImporter, ContentDigestIsTheLengthAndXxh3) {
  // XXH3-64 of no bytes with seed 0, as published with the algorithm.
  EXPECT_EQ(content_digest(""), (ContentDigest{0, 0x2d06800538d394c2u}));
  EXPECT_EQ(content_digest("abc").length, 3u);
  // Both texts have three bytes, so the hash alone has to tell them apart.
  EXPECT_NE(content_digest("abc").xxh3, content_digest("abd").xxh3);
}

// --- CRC-32 collisions ---

// The table of the reflected CRC-32 (IEEE polynomial 0xEDB88320).
const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    // Each entry is the effect of one byte on an empty register, one bit at a time from the
    // lowest. For i = 128 the first seven rounds shift it down to 1, and the eighth finds the low
    // bit set and leaves 0xEDB88320.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// The CRC register after `bytes` (the CRC-32 is its complement).
uint32_t crc_register(std::string_view bytes) {
  uint32_t r = 0xFFFFFFFFu;
  for (const char byte : bytes)
    r = (r >> 8) ^ crc_table()[(r ^ static_cast<uint8_t>(byte)) & 0xFF];
  return r;
}

// Four bytes that take the register from crc_register(prefix) to `target`. Each step's table
// index shows in the top byte of the register after it (the table's top bytes are all
// different), so the indices follow backwards from the target, then the bytes forwards.
std::string forge_four_bytes(std::string_view prefix, uint32_t target) {
  std::array<uint8_t, 4> indices{};
  uint32_t r = target;
  // A step computes after = (before >> 8) ^ table[index], so the top byte of after is that of the
  // table entry alone. Undoing a step gives before except for its lowest byte, which stays zero
  // here. The known bytes shrink from 4 to 3, 2 and 1, and the last one is just enough to find the
  // first index.
  for (int k = 3; k >= 0; --k) {
    uint32_t i = 0;
    while ((crc_table()[i] >> 24) != (r >> 24))
      ++i;
    indices[static_cast<size_t>(k)] = static_cast<uint8_t>(i);
    r = (r ^ crc_table()[i]) << 8;
  }
  std::string bytes;
  r = crc_register(prefix);
  for (const uint8_t index : indices) {
    // The byte is chosen so that (r ^ byte) & 0xFF gives the wanted index, with the real register
    // that follows the prefix. Four such steps push every bit of the old register out, so the end
    // value depends on the indices alone.
    bytes.push_back(static_cast<char>((r ^ index) & 0xFF));
    r = (r >> 8) ^ crc_table()[index];
  }
  return bytes;
}

TEST(ObjImporter, ContentsOfOneCrc32GetTheirOwnModels) {
  // Two triangles of the same text length; the second file's comment is chosen so that both
  // files have the same length and CRC-32. The first file's comment varies until the forged
  // bytes keep to one line.
  const std::string prefix = "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n# ";
  std::string first;
  std::string second;
  for (char letter = 'a'; letter <= 'z' && second.empty(); ++letter) {
    first = std::string(one_triangle) + "# " + letter + "bcd";
    // Equal registers mean equal CRC-32 values, because the final complement is the same for both.
    // The lengths agree as well: 32 + 2 + 4 bytes in the first text, and the 34 bytes of the
    // prefix plus 4 forged ones in the second.
    const std::string forged = forge_four_bytes(prefix, crc_register(first));
    // The length 3 is given because the set contains a NUL, which would otherwise end it. A line
    // break among the forged bytes would end the comment and turn the rest into a line of its own.
    // If no letter worked, second would stay empty and the size check below would stop the test.
    if (forged.find_first_of(std::string("\n\r\0", 3)) == std::string::npos)
      second = prefix + forged;
  }
  ASSERT_NE(first, second);
  ASSERT_EQ(first.size(), second.size());
  ASSERT_EQ(crc_register(first), crc_register(second));

  TempFolder folder("morvex-obj");
  const fs::path a = folder.write("a.obj", first);
  const fs::path b = folder.write("b.obj", second);
  ObjImporter importer;
  Result<std::vector<ImportedModel>, ImporterError> from_a = importer.import_obj(a.string());
  ASSERT_TRUE(from_a.has_value()) << error_text(from_a);
  // The second corner tells the files apart: x is 1 in the first and 2 in the second. Models
  // served from the wrong entry would show here.
  EXPECT_EQ(from_a->at(0).mesh.vertices()[1], glm::vec3(1, 0, 0));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Result<std::vector<ImportedModel>, ImporterError> from_b = importer.import_obj(b.string());
    ASSERT_TRUE(from_b.has_value()) << error_text(from_b);
    EXPECT_EQ(from_b->at(0).mesh.vertices()[1], glm::vec3(2, 0, 0));
  }
  // The checksum stays the first content's; the second is parsed at every read.
  EXPECT_EQ(importer.counts().parses, 3u);
  ASSERT_EQ(importer.models_by_checksum().size(), 1u);
  // The key is the complement of the register, which is the finished CRC-32. The second file
  // leaves no path entry, since that entry would lead through the shared checksum to the models of
  // the first.
  EXPECT_EQ(importer.models_by_checksum().begin()->first, ~crc_register(first));
  EXPECT_EQ(importer.models_by_checksum().begin()->second.models, *from_a);
  EXPECT_FALSE(importer.checksums_by_path().contains(b.string()));
  EXPECT_EQ(importer.import_obj(a.string()).value(), *from_a);
}

}  // namespace
}  // namespace morvex::importer
