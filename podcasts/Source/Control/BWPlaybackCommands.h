// BWPlaybackCommands: playback on the control socket, what a person drives
// until the player controller and the screens exist. "play EPISODE-UUID"
// hands the engine a play queue of the episode's podcast (its episodes in
// the podcast's play order, the episode current) and plays it; "pause",
// "resume", "seek SECONDS" and "rate RATE" drive the engine; "now-playing"
// shows the item's title, its chapter, the elapsed time, the duration, the
// rate and the state. The engine is made with the player controller over
// it, which writes what is heard into the library. The events "interruption-began",
// "interruption-ended [resume]" and "media-services-reset" play the audio
// session's notices (nothing else makes them on Linux).
#pragma once

namespace plat::app {
class Application;
}

class BWPlaybackCommands {
 public:
  // Main thread, before the application launches.
  static void install(plat::app::Application& app);
};
