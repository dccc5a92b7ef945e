// Reading a whole input file, for the build-time generators.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace pellix::tools {

inline bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace pellix::tools
