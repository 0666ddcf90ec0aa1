// Turns a binary file into a C++ source that defines it as a byte array, so shaders and
// pictures ship inside the executable.
//   embed <output.cpp> <symbol> <input>
// Defines `const unsigned char <symbol>[]` (4-byte aligned, so SPIR-V can be read as words)
// and `const std::size_t <symbol>_size`.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed <output.cpp> <symbol> <input>\n");
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed: cannot read %s\n", argv[3]);
    return 1;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::string out;
  out.reserve(bytes.size() * 5 + 256);
  const std::string symbol = argv[2];
  out += "#include <cstddef>\n";
  out += "extern const unsigned char " + symbol + "[];\n";
  out += "extern const std::size_t " + symbol + "_size;\n";
  out += "alignas(4) const unsigned char " + symbol + "[] = {";
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out += "\n";
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned>(bytes[i]));
    out += buf;
  }
  if (bytes.empty()) out += "0";
  out += "\n};\n";
  out += "const std::size_t " + symbol + "_size = " + std::to_string(bytes.size()) + ";\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out;
  return file ? 0 : 1;
}
