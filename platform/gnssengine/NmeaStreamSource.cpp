#include "platform/gnssengine/NmeaStreamSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

NmeaStreamSource::~NmeaStreamSource() {
  if (fd_ >= 0) ::close(fd_);
}

int NmeaStreamSource::waitMs(int64_t nowMs) const {
  if (fd_ >= 0) return -1;
  return retryAt_ > nowMs ? int(retryAt_ - nowMs) : 0;
}

void NmeaStreamSource::close(const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  partial_.clear();
  skipping_ = false;
  note_ = std::string(label()) + " closed: " + why;
}

void NmeaStreamSource::service(int64_t nowMs, std::vector<std::string>& lines) {
  if (fd_ < 0) {
    if (nowMs < retryAt_) return;
    std::string why;
    fd_ = openStream(why);
    if (fd_ < 0) {
      retryAt_ = nowMs + kRetryMs;
      note_ = std::string(label()) + " not opened: " + why;
      return;
    }
    note_ = std::string(label()) + " opened";
    return;
  }
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    close(n == 0 ? "end of stream" : std::strerror(errno));
    retryAt_ = nowMs + kRetryMs;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const char c = buffer[i];
    if (c == '\n') {
      if (!skipping_) {
        if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
        if (!partial_.empty()) lines.push_back(std::move(partial_));
      }
      partial_.clear();
      skipping_ = false;
    } else if (!skipping_) {
      partial_.push_back(c);
      if (partial_.size() > kMaxLine) {
        ++overlong_;
        partial_.clear();
        skipping_ = true;
      }
    }
  }
}
