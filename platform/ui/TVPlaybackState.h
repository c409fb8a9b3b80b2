// plat::ui::TVPlaybackState: the TV playback interface's states, as a
// playback object reports them and its screen shows them. A notice's user
// information carries a state as its name ("playing").
#pragma once

#include <optional>
#include <string>

namespace plat::ui {

enum class TVPlaybackState { kStopped, kPlaying, kPaused, kLoading, kScanning };

const char* tvPlaybackStateName(TVPlaybackState state);
// The state of a name; none for any other text.
std::optional<TVPlaybackState> tvPlaybackStateFromName(const std::string& name);

}  // namespace plat::ui
