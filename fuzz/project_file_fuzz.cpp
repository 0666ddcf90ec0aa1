// Feeds arbitrary bytes to the project-file reader and the document reader. Besides crashes
// and sanitizer reports it checks two round trips: a document that reads is written and reads
// back the same, and a project that reads is a document, is written, reads back equal and is
// written again to the same bytes.

#include "interpreter/notation.h"
#include "interpreter/project.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "round trip failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvex::interpreter;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  morvex::Result<NotationNode, NotationError> document = parse_notation(text);
  if (document) {
    morvex::Result<std::string, std::string> written = write_notation(*document);
    check(written.has_value(), "a read document could not be written");
    morvex::Result<NotationNode, NotationError> again = parse_notation(*written);
    check(again.has_value(), "a written document could not be read");
    check(same_notation(*document, *again), "a document changed on the way");
  }

  morvex::Result<Project, ProjectError> project = read_project_text(text);
  if (project) {
    // The project reader streams over the tokens; whatever it reads is a document too.
    check(document.has_value(), "a project that is no document was read");
    morvex::Result<std::string, ProjectError> written = write_project_text(*project);
    check(written.has_value(), "a read project could not be written");
    morvex::Result<Project, ProjectError> again = read_project_text(*written);
    check(again.has_value(), "a written project could not be read");
    check(*again == *project, "a project changed on the way");
    morvex::Result<std::string, ProjectError> rewritten = write_project_text(*again);
    check(rewritten.has_value() && *rewritten == *written, "a project was written differently");
  }
  return 0;
}
