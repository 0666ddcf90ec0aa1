/*
 * Checks how a list of file patterns and a description become the name and pattern string of a
 * dialog filter, with one table row per combination.
 */
#include "lib/dialog_file_type.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

namespace morvex {
namespace {

TEST(DialogFileType, NameAndPatternsOfEachFilter) {
  struct Case {
    const char* name;
    std::vector<std::string_view> patterns;
    // When empty, the filter's name falls back to the patterns joined by spaces.
    std::string_view description;
    DialogFileType expected;
  };
  const Case cases[] = {
      {"OBJ import", {"*.obj", "*.OBJ"}, "Wavefront (.obj)", {"Wavefront (.obj)", "*.obj;*.OBJ"}},
      {"project",
       {"*.morvex"},
       "Morvex project (.morvex)",
       {"Morvex project (.morvex)", "*.morvex"}},
      {"no description", {"*.obj", "*.OBJ"}, "", {"*.obj *.OBJ", "*.obj;*.OBJ"}},
      {"no patterns", {}, "Anything", {"Anything", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogFileType type = dialog_file_type(c.patterns, c.description);
    EXPECT_EQ(type.name, c.expected.name);
    // Patterns are joined by semicolons whatever the description; an empty list gives an empty
    // string.
    EXPECT_EQ(type.patterns, c.expected.patterns);
  }
}

}  // namespace
}  // namespace morvex
