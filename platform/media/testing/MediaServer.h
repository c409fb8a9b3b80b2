// MediaServer: testing/media_server.py run for one test, serving a folder on
// 127.0.0.1; stopped (by its own pid) when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ChildOfTest.h"
#include "platform/testing/Eventually.h"

namespace plat::media::testing {

class MediaServer {
 public:
  explicit MediaServer(const std::string& folder) {
    const char* source = std::getenv("GX_SOURCE_DIR");
    if (!source) throw std::runtime_error("GX_SOURCE_DIR is not set");
    std::string script = std::string(source) + "/platform/media/testing/media_server.py";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = plat::testing::forkChildOfTest();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    file_ = fdopen(out[0], "r");
    char line[512];
    if (!fgets(line, sizeof line, file_) || std::sscanf(line, "port %d", &port_) != 1)
      throw std::runtime_error("media server did not start");
    reader_ = std::thread([this] {
      char l[1024];
      while (fgets(l, sizeof l, file_)) {
        std::lock_guard lock(mutex_);
        std::string s(l);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        requests_.push_back(s);
      }
    });
  }
  ~MediaServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    reader_.join();
    fclose(file_);
  }
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  // Bodies being sent now.
  int openTransfers() const {
    std::lock_guard lock(mutex_);
    int open = 0;
    for (const auto& r : requests_) open += r.rfind("OPEN ", 0) == 0 ? 1 : r.rfind("CLOSED ", 0) == 0 ? -1 : 0;
    return open;
  }
  // "GET /name <range or ->" per request read from the log so far (see
  // caughtUp).
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : requests_)
      if (r.rfind("GET ", 0) == 0 && r.rfind(kMarker, 0) != 0) out.push_back(r);
    return out;
  }
  // Waits until the log read here holds every request answered before the
  // call: the server logs a request before it answers it, but the log is read
  // on another thread. A marker request, logged after those, shows it.
  bool caughtUp() {
    const std::string marker = kMarker + std::to_string(++markers_);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    const std::string request = "GET " + marker.substr(4) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    const bool seen = sent && plat::testing::eventually([&] {
      std::lock_guard lock(mutex_);
      for (const auto& r : requests_)
        if (r.rfind(marker + " ", 0) == 0) return true;
      return false;
    });
    ::close(fd);
    return seen;
  }

 private:
  static constexpr const char* kMarker = "GET /caught-up-";
  int markers_ = 0;
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* file_ = nullptr;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace plat::media::testing
