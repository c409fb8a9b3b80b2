// RWMediaRemoteController: connects the engine to the transport commands of
// the remote-command centre (the remote, media keys, the desktop's playback
// controls). Handlers are registered from construction to destruction; all
// answer success, also when they ignore the event.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/remote/RemoteCommandCenter.h"

class RWAVPlayer;

class RWMediaRemoteController {
 public:
  using CommandEvent = plat::remote::CommandEvent;
  using CommandStatus = plat::remote::CommandStatus;

  // The engine outlives the controller (the application keeps both for the
  // whole process).
  explicit RWMediaRemoteController(RWAVPlayer& player);
  virtual ~RWMediaRemoteController();
  RWMediaRemoteController(const RWMediaRemoteController&) = delete;
  RWMediaRemoteController& operator=(const RWMediaRemoteController&) = delete;

  RWAVPlayer& player() const { return player_; }

  void setup();
  void tearDown();
  // The centre's supported commands, a copy the caller may change.
  virtual std::vector<plat::remote::CommandDescription> copySupportedCommands();

  virtual CommandStatus remotePause(const CommandEvent& event);
  virtual CommandStatus remotePlay(const CommandEvent& event);
  virtual CommandStatus remoteStop(const CommandEvent& event);
  virtual CommandStatus remoteTogglePlayPause(const CommandEvent& event);
  virtual CommandStatus remoteNextTrack(const CommandEvent& event);
  virtual CommandStatus remotePreviousTrack(const CommandEvent& event);
  virtual CommandStatus remoteSeekForward(const CommandEvent& event);
  virtual CommandStatus remoteSeekBackward(const CommandEvent& event);
  virtual CommandStatus remoteChangePlaybackRate(const CommandEvent& event);
  virtual CommandStatus remoteSkipBackward(const CommandEvent& event);
  virtual CommandStatus remoteSkipForward(const CommandEvent& event);
  virtual CommandStatus remoteSetPlayhead(const CommandEvent& event);

  // The rates advertised on the rate command: those of speeds 1, 0, 2, 3.
  static std::vector<float> supportedPlaybackRates();

 private:
  RWAVPlayer& player_;
  // Registration order: the twelve commands and their tokens.
  std::vector<std::pair<plat::remote::Command, plat::remote::CommandTarget::Token>> registered_;
};
