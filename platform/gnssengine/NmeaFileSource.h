// NmeaFileSource: a recorded NMEA log replayed at the pace of its sentence
// times, shifted to the session's start: the first timed sentence is due at
// once and each later one when its UTC time, less the first's, divided by
// the rate, has passed. Untimed sentences go with the timed one before them;
// a time that falls back by more than half a day passed midnight.
#pragma once

#include <string>
#include <vector>

#include "platform/gnssengine/NmeaSource.h"

class NmeaFileSource : public NmeaSource {
 public:
  static constexpr size_t kMaxBytes = 64u << 20;

  NmeaFileSource(std::string path, double rate) : path_(std::move(path)), rate_(rate) {}
  int fd() const override { return -1; }
  int waitMs(int64_t nowMs) const override;
  void service(int64_t nowMs, std::vector<std::string>& lines) override;
  bool ended() const override { return loaded_ && next_ >= lines_.size(); }

 private:
  struct Line {
    std::string text;
    double offset;  // seconds after the first timed sentence
  };
  void load(int64_t nowMs);

  std::string path_;
  double rate_;
  bool loaded_ = false;
  int64_t startMs_ = 0;
  std::vector<Line> lines_;
  size_t next_ = 0;
};
