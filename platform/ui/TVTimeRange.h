// plat::ui::TVTimeRange: a span of a media item's time, in seconds, as the
// TV playback interface asks for buffered and seekable ranges.
#pragma once

namespace plat::ui {

struct TVTimeRange {
  double start = 0;
  double duration = 0;
  double end() const { return start + duration; }
  bool operator==(const TVTimeRange&) const = default;
};

}  // namespace plat::ui
