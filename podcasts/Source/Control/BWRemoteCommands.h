// BWRemoteCommands: "remote COMMAND [ARGS]" on the control socket, the
// remote-command centre's commands for what the session bus's media-player
// interface lacks (seek begin and end, set-playback-queue) or where there is
// no session bus. Commands: play, pause, toggle-play-pause, stop, next,
// previous, seek-forward begin|end, seek-backward begin|end, rate RATE,
// skip-forward SECONDS, skip-backward SECONDS, position SECONDS,
// set-playback-queue (over the media library, empty here). The reply is the
// handlers' status ({"status": N}). The event "continue-activity TYPE
// [JSON]" hands BWRelaypassController an activity as the system would, and
// "show sleep-timer" presents RWSleepTimerController's sheet.
#pragma once

#include "platform/remote/RemoteCommandCenter.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

class BWRemoteCommands {
 public:
  // The socket's arguments (an array of texts, numbers as texts or numbers)
  // as an event; INVALID_ARGUMENT with the usage otherwise.
  static plat::StatusOr<plat::remote::CommandEvent> parse(const plat::ValueRef& args);
  // Main thread, before the application launches.
  static void install();
};
