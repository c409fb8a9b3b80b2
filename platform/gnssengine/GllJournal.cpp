/*
 * Appends calls as JSON lines to a file descriptor. One mutex covers opening, closing and
 * recording, so a line goes to a single descriptor and threads cannot interleave. Without an open
 * file, recording returns at once.
 */
#include "platform/gnssengine/GllJournal.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

GllJournal::~GllJournal() { close(); }

bool GllJournal::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Times count from the open: a record made 12 ms later carries "ms":12.
  startMs_ = steadyMs();
  return fd_ >= 0;
}

void GllJournal::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string GllJournal::escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

void GllJournal::record(std::string_view call, std::initializer_list<Field> fields) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  // The engine id is 0 until set, which no thread has, so lines show numbers until then.
  const long tid = ::syscall(SYS_gettid);
  std::string line = "{\"ms\":" + std::to_string(steadyMs() - startMs_) + ",\"thread\":\"" +
                     (tid == engineTid_ ? std::string("engine") : std::to_string(tid)) + "\",\"call\":\"" +
                     escape(call) + "\"";
  for (const auto& [key, value] : fields) line += ",\"" + escape(key) + "\":\"" + escape(value) + "\"";
  line += "}\n";
  const char* p = line.data();
  size_t left = line.size();
  // A short write resumes at the remainder under the same lock.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
}
