// Test helpers of the application's libraries: standard output caught into a
// file, a kept file found missing or damaged, the program's bundle in the build tree as the main bundle, English
// dates in Berlin's zone, and a one-connection HTTP peer on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/locale/Calendar.h"
#include "platform/testing/ProcessLocale.h"

namespace rw_testing {

// Accepts one connection on 127.0.0.1, reads the request head and hands the
// socket to `answer`, then closes it. The request is readable after the
// answer has been written (join() or the end).
class LoopbackPeer {
 public:
  using Answer = std::function<void(LoopbackPeer& peer, int fd)>;
  explicit LoopbackPeer(Answer answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPeer() { join(); }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  void join() {
    if (!thread_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Writes all of bytes in pieces of at most 64 bytes.
  static void send(int fd, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); i += 64) {
      std::string_view piece = bytes.substr(i, 64);
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
    }
  }
  std::string request;

 private:
  void serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    answer_(*this, fd);
    ::close(fd);
  }
  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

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

// A file kept between runs as a later start may find it: missing (the first
// run) or left damaged by a disk fault or a torn write. `make` puts the state
// at the path.
struct StoredFileState {
  std::string what;
  std::function<void(const std::string& path)> make;
  bool damaged;
};

inline std::vector<StoredFileState> storedFileStates() {
  return {
      {"missing", [](const std::string&) {}, false},
      {"empty", [](const std::string& path) { std::ofstream(path, std::ios::trunc).flush(); }, true},
      {"cut short", [](const std::string& path) { std::ofstream(path, std::ios::trunc) << "bplist00\x01"; }, true},
      {"a folder in its place", [](const std::string& path) { std::filesystem::create_directories(path); }, true},
  };
}

// Each state in turn at `path` (whatever was there removed first), `load`
// run with standard output caught; what each load wrote, in order. The path
// is left empty.
inline std::vector<std::string> loadInEachState(const std::string& path, const std::vector<StoredFileState>& states,
                                                const std::function<void(const StoredFileState&)>& load) {
  std::vector<std::string> out;
  const std::string capture =
      (std::filesystem::temp_directory_path() / ("stored-file-" + std::to_string(::getpid()) + ".log")).string();
  for (const StoredFileState& state : states) {
    std::filesystem::remove_all(path);
    state.make(path);
    StdoutCapture caught(capture);
    load(state);
    out.push_back(caught.text());
  }
  std::filesystem::remove_all(path);
  std::filesystem::remove(capture);
  return out;
}

// Test programs are built beside podcasts.app: it becomes the main bundle
// (call before anything asks for it).
inline void useBuildTreeMainBundle() {
  const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  setenv("PLATFORM_MAIN_BUNDLE", (folder / "podcasts.app").c_str(), 1);
}

// The build tree's bundle for the tests of one file, as a file environment
// (PLAT_TEST_FILE_ENVIRONMENT), PLATFORM_MAIN_BUNDLE restored after them. The
// main bundle is opened once per process, on the first call that needs it
// (an image, a text, the model), so every file of a test program that
// reaches the bundle names it: one that does not would leave the kept main
// bundle to whichever file of the folder happens to run first.
class BuildTreeBundle : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* old = std::getenv("PLATFORM_MAIN_BUNDLE")) previous_ = old;
    useBuildTreeMainBundle();
  }
  void TearDown() override {
    if (previous_) {
      setenv("PLATFORM_MAIN_BUNDLE", previous_->c_str(), 1);
    } else {
      unsetenv("PLATFORM_MAIN_BUNDLE");
    }
    previous_.reset();
  }

 private:
  std::optional<std::string> previous_;
};

// The main bundle as above, English texts and Berlin's days and times.
inline void useEnglishDatesInBerlin() {
  plat::testing::useProcessLocale("en_US.UTF-8");
  setenv("TZ", "Europe/Berlin", 1);
  plat::locale::Calendar::timeZoneChanged();
  useBuildTreeMainBundle();
}

}  // namespace rw_testing
