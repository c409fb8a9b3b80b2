// Test helpers shared by the encoding tests: temporary files and running a
// reference tool (python3, md5sum, sha1sum) over them.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TempPattern.h"

namespace encodings_testing {

inline std::string writeTemp(const std::vector<uint8_t>& bytes) {
  std::string path = plat::testing::tempPattern("encodings.XXXXXX");
  const int fd = mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The command's standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

// Bytes that compress somewhat, from a fixed seed.
inline std::vector<uint8_t> sampleBytes(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>("podcast episodes, feeds and artwork "[(x >> 24) % 36] ^ ((x >> 13) & 1));
  }
  return bytes;
}

}  // namespace encodings_testing
