// Inputs that once broke the OBJ import path (most found by fuzz/obj_import_fuzz.cpp): each
// file in tests/data/obj goes through the reader and the conversion and must give models or
// an error, never a stop or a sanitizer report.

#include "importer/models_from_obj.h"
#include "importer/obj_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace morvex::importer {
namespace {

namespace fs = std::filesystem;

TEST(ObjRegression, StoredInputsReadOrFail) {
  const fs::path folder = fs::path(MV_TEST_DATA_DIR) / "obj";
  size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<std::vector<ObjModel>, ObjReaderFailure> read = read_obj_models(bytes);
    if (read) {
      (void)models_from_obj(*read);
    }
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace morvex::importer
