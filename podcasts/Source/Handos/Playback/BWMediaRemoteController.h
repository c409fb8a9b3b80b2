// BWMediaRemoteController: the application's remote commands: the engine's
// transport commands, a set-playback-queue command that plays the media
// library's query, and a play that finds nothing loaded restoring the saved
// queue or else starting the user's podcasts.
#pragma once

#include <cstdint>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/RWMediaRemoteController.h"

class BWMediaRemoteController : public RWMediaRemoteController {
 public:
  static constexpr int64_t kNotFound = INT64_MAX;

  explicit BWMediaRemoteController(RWAVPlayer& player);
  ~BWMediaRemoteController() override;

  CommandStatus remoteSetPlaybackQueueCommand(const CommandEvent& event);
  CommandStatus remotePlay(const CommandEvent& event) override;
  std::vector<plat::remote::CommandDescription> copySupportedCommands() override;
  static int64_t findIndexOfCommand(int command, const std::vector<plat::remote::CommandDescription>& list);

  // The process's controller over the shared player controller's engine,
  // kept for the whole process. Main thread.
  static BWMediaRemoteController& installShared();
  // Until then each command of the centre makes it first, then goes to it:
  // a process that is sent nothing starts no engine.
  static void installOnFirstCommand();

 private:
  plat::remote::CommandTarget::Token queueToken_ = 0;
};
