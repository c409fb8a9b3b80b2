// Test helpers of the application's libraries: standard output caught into a
// file, and the program's bundle in the build tree as the main bundle.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rw_testing {

// Standard output goes to `path` from construction until text() or the end.
class StdoutCapture {
 public:
  explicit StdoutCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture; what was written.
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::string path_;
  int saved_ = -1;
};

// Test programs are built beside podcasts.app: it becomes the main bundle
// (call before anything asks for it).
inline void useBuildTreeMainBundle() {
  const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  setenv("PLATFORM_MAIN_BUNDLE", (folder / "podcasts.app").c_str(), 1);
}

}  // namespace rw_testing
