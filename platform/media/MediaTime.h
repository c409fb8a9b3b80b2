// MediaTime: a rational media time (value / timescale seconds) with the
// flags and epoch the platform's media times carry; MediaTimeRange a start
// and a duration of them.
#pragma once

#include <cstdint>
#include <string>

namespace plat::media {

struct MediaTime {
  static constexpr uint32_t kValid = 1;

  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
  int64_t epoch = 0;

  static MediaTime fromSeconds(double seconds, int32_t timescale);
  bool valid() const { return (flags & kValid) && timescale > 0; }
  double seconds() const;
  // By value across timescales (exactly, without rounding); invalid times
  // sort first.
  int compare(const MediaTime& other) const;
  bool operator==(const MediaTime& o) const { return compare(o) == 0; }
  // "{value/timescale = seconds}", "{INVALID}" for an invalid time.
  std::string description() const;
};

struct MediaTimeRange {
  MediaTime start;
  MediaTime duration;
  // "{{start}, {duration}}"
  std::string description() const;
};

}  // namespace plat::media
