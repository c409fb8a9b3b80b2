// BWCountUtil: the count texts of lists ("0 episodes", "1 podcast",
// "1,234 stations"), and the three-way rule every count text follows.
#pragma once

#include <cstdint>
#include <string>

class BWCountUtil {
 public:
  static std::string stringForEpisodeCount(int64_t count);
  static std::string stringForPodcastCount(int64_t count);
  static std::string stringForStationCount(int64_t count);

  // 0: the zero key, 1: the singular key (each shown through the string
  // table), else the plural format with the count grouped; a null key
  // falls through to the next case.
  static std::string countText(int64_t count, const char* zero, const char* one, const char* pluralFormat);
};
