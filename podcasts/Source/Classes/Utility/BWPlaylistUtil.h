// BWPlaylistUtil: the count texts of a station's row.
#pragma once

#include <cstdint>
#include <string>

class BWPlaylist;

class BWPlaylistUtil {
 public:
  static std::string stringForUnplayedCount(int64_t count);
  static std::string stringForEmptyMessage(const BWPlaylist& station);
  static std::string textForUnplayedShort(const BWPlaylist& station);
  // With a total duration, the count and the duration ("3 episodes, 1 hr 5 min").
  static std::string textForUnplayed(const BWPlaylist& station);

  // The same for known numbers (the station's episodes and their seconds).
  static std::string textForUnplayedShort(int64_t episodes);
  static std::string textForUnplayed(int64_t episodes, double totalDuration);
};
