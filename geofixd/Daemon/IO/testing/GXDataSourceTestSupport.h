// Test support for data sources: a listener that takes whole lines (and
// starts its source when it opens), pty and FIFO helpers, and the context
// switches of the IO manager's threads.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <filesystem>

#include "geofixd/Daemon/IO/GXDataSource.h"
#include "platform/testing/Inbox.h"

namespace gx_io_testing {

// Takes one whole line per call ('\n' ends it), so a buffered source calls it
// again at once with the rest.
class LineListener : public GXDataSource::Listener {
 public:
  // Started from sourceOpened when set.
  std::atomic<GXDataSource*> source{nullptr};
  plat::testing::Inbox<std::string> lines;
  // "opened" and "closed", in order.
  plat::testing::Inbox<std::string> events;
  std::atomic<int> calls{0};

  int32_t sourceOpened() override {
    events.push("opened");
    if (GXDataSource* s = source.load()) s->start();
    return 0;
  }
  int32_t sourceClosed() override {
    events.push("closed");
    return 0;
  }
  int32_t handleReadData(const uint8_t* bytes, int32_t count) override {
    ++calls;
    const void* end = std::memchr(bytes, '\n', static_cast<size_t>(count));
    if (!end) return 0;
    const int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
    lines.push(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    return length;
  }
  int32_t getWriteData(uint8_t*, int32_t) override { return 0; }
};

// A pseudo-terminal pair; the slave stays open here so the line lives on
// while a source closes and opens it again.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool writeAll(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
};

// NMEA-like sentences with their checksums, of varied lengths.
inline std::string nmeaSentence(int i) {
  std::string body = "GPGGA," + std::to_string(123519 + i) + ",4807.038,N,01131.000,E,1,08,0.9," +
                     std::to_string(545 + i % 17) + ".4,M,46.9,M,," + std::string(static_cast<size_t>(i % 23), '0');
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Voluntary plus involuntary context switches of each of this process's
// threads whose name starts with "IoManager", by thread id.
inline std::map<int, long> ioThreadSwitches() {
  std::map<int, long> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("IoManager", 0) != 0) continue;
    std::ifstream status(task.path() / "status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
    }
    out[std::stoi(task.path().filename().string())] = total;
  }
  return out;
}

// Whether every thread named "IoManager..." is blocked in a wait that has no
// time-out (read from /proc/self/task/<tid>/syscall): an epoll or poll wait
// for ever, a futex wait without a time, or a blocking read. Such a thread
// wakes only for a source, so nothing polls.
inline bool ioThreadsBlockedWithoutTimeout() {
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("IoManager", 0) != 0) continue;
    std::ifstream call(task.path() / "syscall");
    long number = -1;
    if (!(call >> number)) return false;  // "running" reads as no number
    unsigned long long args[6] = {};
    for (auto& a : args) {
      std::string word;
      if (!(call >> word)) return false;
      a = std::stoull(word, nullptr, 16);
    }
    const auto forever = [](unsigned long long v) { return static_cast<uint32_t>(v) == 0xffffffffu; };
    bool untimed = false;
    switch (number) {
      case 232:  // epoll_wait(fd, events, max, timeout)
      case 281:  // epoll_pwait(fd, events, max, timeout, mask, size)
        untimed = forever(args[3]);
        break;
      case 441:  // epoll_pwait2(fd, events, max, const timespec*, ...)
        untimed = args[3] == 0;
        break;
      case 7:  // poll(fds, n, timeout)
        untimed = forever(args[2]);
        break;
      case 271:  // ppoll(fds, n, const timespec*, ...)
        untimed = args[2] == 0;
        break;
      case 202:  // futex(addr, op, value, const timespec*, ...)
        untimed = args[3] == 0;
        break;
      case 0:  // read(fd, buffer, size)
        untimed = true;
        break;
      default:
        untimed = false;
    }
    if (!untimed) return false;
    any = true;
  }
  return any;
}

}  // namespace gx_io_testing
