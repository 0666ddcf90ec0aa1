// The program's entry: the settings, then the application. A broken invariant anywhere on the
// main thread ends the program here with its message and exit code 101.

#include "base/invariant.h"
#include "lib/app.h"
#include "lib/options.h"

#include <cstdio>

int main() {
  try {
    // Stops the program with exit code 101 on a refused setting.
    const morvex::Options options = morvex::read_options();
    morvex::run(options);
  } catch (const morvex::InvariantError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return morvex::stop_exit_code;
  }
}
