#pragma once
// The one file type that a Windows file dialog offers for a filter: the name it shows and the
// patterns as the dialog takes them, joined by ";".

#include <span>
#include <string>
#include <string_view>

namespace morvex {

struct DialogFileType {
  std::string name;      // "Wavefront (.obj)"; without a description the patterns, as "*.obj *.OBJ"
  std::string patterns;  // "*.obj;*.OBJ"
};

DialogFileType dialog_file_type(std::span<const std::string_view> patterns,
                                std::string_view description);

}  // namespace morvex
