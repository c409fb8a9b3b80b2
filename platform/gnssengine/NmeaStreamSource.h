// NmeaStreamSource: a source that reads a byte stream (a serial device or a
// socket) and cuts it into lines; the subclass opens the stream. When the
// stream ends or fails it is closed and opened again a second later.
#pragma once

#include <string>

#include "platform/gnssengine/NmeaSource.h"

class NmeaStreamSource : public NmeaSource {
 public:
  ~NmeaStreamSource() override;
  int fd() const override { return fd_; }
  int waitMs(int64_t nowMs) const override;
  void service(int64_t nowMs, std::vector<std::string>& lines) override;

  static constexpr int64_t kRetryMs = 1000;

 protected:
  // A descriptor ready for reading (non-blocking), or -1 with `why`.
  virtual int openStream(std::string& why) = 0;
  virtual const char* label() const = 0;

 private:
  void close(const std::string& why);

  int fd_ = -1;
  int64_t retryAt_ = 0;
  std::string partial_;
  bool skipping_ = false;  // inside an over-long line: drop until its end
};
