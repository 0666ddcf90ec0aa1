// The program's entry: the settings, then the application. A broken invariant anywhere on the
// main thread ends the program here with its message and exit code 101.

#include "base/invariant.h"
#include "base/large_buffers.h"
#include "lib/app.h"
#include "lib/options.h"

#include <csignal>
#include <cstdio>

namespace {

// A write past the file size limit (RLIMIT_FSIZE) would otherwise end the process with SIGXFSZ
// and lose unsaved work; ignored, the write fails with EFBIG and the save or export reports it.
void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace

int main() {
  // Before any thread starts (drivers, the interpreter server, the kernel's workers).
  morvex::retain_freed_memory();
  ignore_file_size_signal();
  try {
    // Stops the program with exit code 101 on a refused setting.
    const morvex::Options options = morvex::read_options();
    morvex::run(options);
  } catch (const morvex::InvariantError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return morvex::stop_exit_code;
  }
}
