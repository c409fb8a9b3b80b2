// BWLibraryLegacyUtil: between an episode's play state (0 played, 1 partly
// played, 2 unplayed) and the older played flag and play count.
#pragma once

#include <cstdint>

class BWLibraryLegacyUtil {
 public:
  static int64_t playStateFromHasBeenPlayed(bool hasBeenPlayed, int64_t playCount) {
    if (playCount > 0) return 0;
    return hasBeenPlayed ? 1 : 2;
  }
  static bool hasBeenPlayedForPlayState(int64_t playState) { return playState != 2; }
  static int64_t legacyPlayCountForPlayState(int64_t playState, int64_t playCount) {
    if (playState != 0) return 0;
    return playCount == 0 ? 1 : playCount;
  }
};
