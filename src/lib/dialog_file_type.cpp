/*
 * Joins a filter's patterns into one string for the dialog and picks the name shown for them.
 */
#include "lib/dialog_file_type.h"

namespace morvex {

DialogFileType dialog_file_type(std::span<const std::string_view> patterns,
                                std::string_view description) {
  DialogFileType type;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0) {
      type.patterns += ';';
      type.name += ' ';
    }
    type.patterns += patterns[i];
    type.name += patterns[i];
  }
  // Replaces the space-separated name gathered above; `patterns` stays as joined.
  if (!description.empty())
    type.name = description;
  return type;
}

}  // namespace morvex
