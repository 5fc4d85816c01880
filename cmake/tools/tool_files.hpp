// What the build-time generators share: reading a source file, failing the
// build with a message that names the file and the line, and writing an
// output only when its text changed, so that nothing built from it is built
// again for nothing.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace vh::tools {

[[noreturn]] inline void fail(const std::string& file, size_t line, const std::string& why) {
  std::cerr << file << ":" << line << ": " << why << "\n";
  std::exit(1);
}

inline bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// The generator's exit code: 0 when the file holds text afterwards.
inline int write_if_changed(const std::string& path, const std::string& text) {
  std::string existing;
  if (read_file(path, existing) && existing == text) return 0;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return out ? 0 : 1;
}

}  // namespace vh::tools
