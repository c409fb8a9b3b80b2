// Replays fuzz inputs without libFuzzer, for the folder's fuzz targets in one
// program: the first argument names the target, each further argument is a
// file or a folder of files, and every file is handed to the target once.
// `--list` prints the targets' names. Used by the regular build so that each
// seed corpus runs as an ordinary test.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cmake/FuzzTargets.h"
#include "platform/dispatch/DispatchDiagnostics.h"

namespace {

void runFile(const gx::FuzzTarget& target, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

const gx::FuzzTarget* find(const char* name) {
  for (const gx::FuzzTarget* t = gx::kFuzzTargets; t->name; ++t)
    if (std::strcmp(t->name, name) == 0) return t;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const gx::FuzzTarget* t = gx::kFuzzTargets; t->name; ++t) std::printf("%s\n", t->name);
    return 0;
  }
  const gx::FuzzTarget* target = argc >= 2 ? find(argv[1]) : nullptr;
  if (!target) {
    std::fprintf(stderr, "usage: %s --list | TARGET FILE_OR_FOLDER...\n", argv[0]);
    if (argc >= 2) std::fprintf(stderr, "no fuzz target named '%s' here\n", argv[1]);
    return 2;
  }
  size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) {
          runFile(*target, entry.path());
          ++count;
        }
      }
    } else {
      runFile(*target, arg);
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  // As in the unit tests' main: no queued work may still run while the
  // globals it reads are destroyed.
  if (!plat::waitForDispatchIdle(std::chrono::seconds(20))) std::fprintf(stderr, "queue work still running at exit\n");
  return 0;
}
