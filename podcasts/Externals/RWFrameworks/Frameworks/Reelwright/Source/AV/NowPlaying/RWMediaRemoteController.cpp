/*
 * Turns transport commands from the process-wide remote-command centre into calls on the engine.
 * Setting up adds one handler per command and keeps the token it gets back; tearing down hands
 * those tokens back to the same targets. Each handler reads what it needs from the event, leaves
 * playback state to the engine and answers success.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/RWMediaRemoteController.h"

#include <algorithm>
#include <cmath>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"

using plat::remote::Command;
using plat::remote::RemoteCommandCenter;

RWMediaRemoteController::RWMediaRemoteController(RWAVPlayer& player) : player_(player) { setup(); }

// The handlers hold a pointer to this object, so they have to leave the shared centre before it
// goes.
RWMediaRemoteController::~RWMediaRemoteController() { tearDown(); }

// Speed numbers do not follow the rates: speed 1 is 0.5 and speed 0 is 1.0. The order 1, 0, 2, 3
// therefore lists the rates rising, as 0.5, 1.0, 1.5, 2.0.
std::vector<float> RWMediaRemoteController::supportedPlaybackRates() {
  return {RWAVPlayer::rateForPlaybackSpeed(1), RWAVPlayer::rateForPlaybackSpeed(0), RWAVPlayer::rateForPlaybackSpeed(2),
          RWAVPlayer::rateForPlaybackSpeed(3)};
}

void RWMediaRemoteController::setup() {
  // A filled list means the handlers are in place; adding them again would make one command act
  // twice. After tearDown() the list is empty and setup() works again.
  if (!registered_.empty()) return;
  RemoteCommandCenter& center = RemoteCommandCenter::shared();
  // Handlers go through the virtual table: a subclass's override answers.
  auto add = [&](Command command, CommandStatus (RWMediaRemoteController::*handler)(const CommandEvent&)) {
    // The command is kept beside its token because removal has to go to the same target. The
    // handler is captured by value, as this parameter is gone once add returns.
    registered_.emplace_back(command, center.target(command).addHandler(
                                          [this, handler](const CommandEvent& event) { return (this->*handler)(event); }));
  };
  add(Command::kPause, &RWMediaRemoteController::remotePause);
  add(Command::kPlay, &RWMediaRemoteController::remotePlay);
  add(Command::kStop, &RWMediaRemoteController::remoteStop);
  add(Command::kTogglePlayPause, &RWMediaRemoteController::remoteTogglePlayPause);
  add(Command::kNextTrack, &RWMediaRemoteController::remoteNextTrack);
  add(Command::kPreviousTrack, &RWMediaRemoteController::remotePreviousTrack);
  add(Command::kSeekForward, &RWMediaRemoteController::remoteSeekForward);
  add(Command::kSeekBackward, &RWMediaRemoteController::remoteSeekBackward);
  center.target(Command::kChangePlaybackRate).setSupportedPlaybackRates(supportedPlaybackRates());
  add(Command::kChangePlaybackRate, &RWMediaRemoteController::remoteChangePlaybackRate);
  // These are only the lengths offered to the remote; the skip handlers use the interval carried
  // by the event.
  center.target(Command::kSkipBackward).setPreferredIntervals({15, 30});
  add(Command::kSkipBackward, &RWMediaRemoteController::remoteSkipBackward);
  center.target(Command::kSkipForward).setPreferredIntervals({15, 30});
  add(Command::kSkipForward, &RWMediaRemoteController::remoteSkipForward);
  add(Command::kChangePlaybackPosition, &RWMediaRemoteController::remoteSetPlayhead);
  // No OS version codes here; the bus's SetPosition scrubs.
  center.target(Command::kChangePlaybackPosition).setCanBeControlledByScrubbing(true);
}

void RWMediaRemoteController::tearDown() {
  RemoteCommandCenter& center = RemoteCommandCenter::shared();
  for (const auto& [command, token] : registered_) center.target(command).removeHandler(token);
  // Emptying the list makes a second call do nothing, so the destructor may follow an explicit
  // tearDown().
  registered_.clear();
}

// Reads the shared centre and not registered_, so it follows what the centre holds at the moment
// of the call.
std::vector<plat::remote::CommandDescription> RWMediaRemoteController::copySupportedCommands() {
  return RemoteCommandCenter::shared().supportedCommands();
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remotePause(const CommandEvent&) {
  player_.pause();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remotePlay(const CommandEvent&) {
  player_.play();
  return plat::remote::kCommandSuccess;
}

// The engine is paused, not stopped: the queue and the place stay.
RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteStop(const CommandEvent&) {
  player_.pause();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteTogglePlayPause(const CommandEvent&) {
  player_.togglePlayPause();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteNextTrack(const CommandEvent&) {
  player_.nextRemote();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remotePreviousTrack(const CommandEvent&) {
  player_.previousRemote();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteSeekForward(const CommandEvent& event) {
  // A scan lasts from the begin event to the end event, with true meaning forward. Any other seek
  // type falls through both tests and leaves the engine alone.
  if (event.seekType == CommandEvent::kBeginSeeking) player_.startSeek(true);
  else if (event.seekType == CommandEvent::kEndSeeking) player_.endSeek();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteSeekBackward(const CommandEvent& event) {
  // False scans backward. Ending takes no direction, so both seek handlers share the same
  // endSeek().
  if (event.seekType == CommandEvent::kBeginSeeking) player_.startSeek(false);
  else if (event.seekType == CommandEvent::kEndSeeking) player_.endSeek();
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteChangePlaybackRate(const CommandEvent& event) {
  const float rate = event.playbackRate;
  uint64_t speed;
  // -1 and -2 are step requests, not rates, and a float holds both exactly, so comparing with ==
  // is reliable. From speed 0, -1 leads to speed 2 and -2 to speed 1; a plain rate such as 2.0
  // maps to speed 3.
  if (rate == -1.0f) speed = RWAVPlayer::incrementPlaybackSpeed(player_.playbackSpeed());
  else if (rate == -2.0f) speed = RWAVPlayer::decrementPlaybackSpeed(player_.playbackSpeed());
  else speed = RWAVPlayer::playbackSpeedForRate(rate);
  player_.setPlaybackSpeed(speed);
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteSkipBackward(const CommandEvent& event) {
  // The difference may fall below zero and is passed on as it is: 15 back from 10 s asks for -5,
  // and the engine keeps 0.
  player_.setCurrentTime(player_.currentTime() - event.interval);
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteSkipForward(const CommandEvent& event) {
  // The sum is not limited to the duration here, unlike in remoteSetPlayhead(): 30 forward from 0
  // asks for 30.
  player_.setCurrentTime(player_.currentTime() + event.interval);
  return plat::remote::kCommandSuccess;
}

RWMediaRemoteController::CommandStatus RWMediaRemoteController::remoteSetPlayhead(const CommandEvent& event) {
  // No item or no duration yet: nothing to place the time in.
  if (!player_.currentItem() || !player_.isDurationReady()) return plat::remote::kCommandSuccess;
  const double d = player_.duration();
  // Comparisons with NaN are false, so std::min below would return the asked time unlimited.
  if (std::isnan(d)) return plat::remote::kCommandSuccess;
  // Limits the time to the item: with a duration of 200, asking for 500 gives 200, and asking for
  // -5 gives 0 after the next step.
  double p = std::min(event.positionTime, d);
  // Written as a negated test so that a NaN position, which std::min lets through, also becomes 0;
  // p <= 0 would miss it.
  if (!(p > 0)) p = 0;
  player_.setCurrentTime(p);
  return plat::remote::kCommandSuccess;
}
