/*
 * Maps playback states to their names and back through one table.
 */
#include "platform/ui/TVPlaybackState.h"

namespace plat::ui {

namespace {
// In the enum's order, since a state's value is its index.
constexpr const char* kNames[] = {"stopped", "playing", "paused", "loading", "scanning"};
}

const char* tvPlaybackStateName(TVPlaybackState state) { return kNames[static_cast<int>(state)]; }

std::optional<TVPlaybackState> tvPlaybackStateFromName(const std::string& name) {
  for (int i = 0; i < 5; ++i)
    if (name == kNames[i]) return static_cast<TVPlaybackState>(i);
  return std::nullopt;
}

}  // namespace plat::ui
