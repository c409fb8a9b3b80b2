#include "platform/gnssengine/NmeaFileSource.h"

#include <cmath>
#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/gnssengine/NmeaParser.h"

void NmeaFileSource::load(int64_t nowMs) {
  loaded_ = true;
  startMs_ = nowMs;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    note_ = "file not opened: " + path_;
    return;
  }
  std::string text;
  text.resize(kMaxBytes + 1);
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  if (text.size() > kMaxBytes) {
    note_ = "file larger than " + std::to_string(kMaxBytes) + " bytes: " + path_;
    return;
  }
  std::optional<double> first;
  double previous = 0, dayShift = 0, offset = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    NmeaSentence s;
    if (NmeaParser::parse(line, s) == NmeaParser::kOk && s.hasTime) {
      if (first && s.time + dayShift < previous - 43200) dayShift += 86400;
      const double t = s.time + dayShift;
      if (!first) first = t;
      previous = t;
      offset = std::max(0.0, t - *first);
    }
    lines_.push_back({std::move(line), offset});
  }
  note_ = "file opened: " + path_ + ", " + std::to_string(lines_.size()) + " lines";
}

int NmeaFileSource::waitMs(int64_t nowMs) const {
  if (!loaded_) return 0;
  if (next_ >= lines_.size()) return -1;
  const int64_t due = startMs_ + int64_t(std::llround(lines_[next_].offset * 1000.0 / rate_));
  return due > nowMs ? int(std::min<int64_t>(due - nowMs, 60000)) : 0;
}

void NmeaFileSource::service(int64_t nowMs, std::vector<std::string>& lines) {
  if (!loaded_) load(nowMs);
  while (next_ < lines_.size() &&
         startMs_ + int64_t(std::llround(lines_[next_].offset * 1000.0 / rate_)) <= nowMs)
    lines.push_back(lines_[next_++].text);
}
