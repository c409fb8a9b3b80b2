/*
 * Connects the platform's remote commands to the shared player controller. Light launcher handlers
 * wait on each command until the first one arrives; that one builds the real controller and is
 * then sent again to reach it. Play and set-playback-queue look up the player controller at the
 * time of the command and report success even when there is none.
 */
#include "podcasts/Source/Handos/Playback/BWMediaRemoteController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Support/BWMediaQueryManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWVoxaUtil.h"

using plat::remote::Command;
using plat::remote::CommandDescription;
using plat::remote::RemoteCommandCenter;

namespace {

BWMediaRemoteController* shared = nullptr;
// Allocated once and never freed, so no destructor runs on it at process exit.
std::vector<std::pair<Command, plat::remote::CommandTarget::Token>>& launchers() {
  static auto* list = new std::vector<std::pair<Command, plat::remote::CommandTarget::Token>>();
  return *list;
}

}  // namespace

BWMediaRemoteController& BWMediaRemoteController::installShared() {
  if (!shared) {
    // The launchers must go before the real controller exists: the launcher sends its event again
    // after this call, and one still registered would receive it once more.
    for (const auto& [command, token] : launchers()) RemoteCommandCenter::shared().target(command).removeHandler(token);
    launchers().clear();
    shared = new BWMediaRemoteController(BWPlayerController_QTV::installShared().player());  // lives until the process ends
  }
  return *shared;
}

void BWMediaRemoteController::installOnFirstCommand() {
  // Makes repeated calls harmless: nothing is added once the controller exists or the launchers
  // are in place.
  if (shared || !launchers().empty()) return;
  for (int c = 0; c < plat::remote::kCommandCount; ++c) {
    const auto command = static_cast<Command>(c);
    launchers().emplace_back(command, RemoteCommandCenter::shared().target(command).addHandler([](const CommandEvent& event) {
      installShared();
      return RemoteCommandCenter::shared().send(event);
    }));
  }
}

BWMediaRemoteController::BWMediaRemoteController(RWAVPlayer& player) : RWMediaRemoteController(player) {
  queueToken_ = RemoteCommandCenter::shared().target(Command::kSetPlaybackQueue).addHandler(
      [this](const CommandEvent& event) { return remoteSetPlaybackQueueCommand(event); });
}

BWMediaRemoteController::~BWMediaRemoteController() {
  // The handler captured a raw `this`, so it must be gone before the object is.
  RemoteCommandCenter::shared().target(Command::kSetPlaybackQueue).removeHandler(queueToken_);
  // The base's handlers go before this object's part of the table does.
  tearDown();
}

BWMediaRemoteController::CommandStatus BWMediaRemoteController::remoteSetPlaybackQueueCommand(
    const CommandEvent& event) {
  std::shared_ptr<BWPlayerController> controller = BWPlayerController::sharedInstance();
  if (!controller) return plat::remote::kCommandSuccess;
  // Stands in when the event carries no queue, so the manifest is built from an empty query
  // instead of a null pointer.
  plat::remote::PlaybackQueue empty;
  const plat::remote::PlaybackQueue& queue = event.playbackQueue ? *event.playbackQueue : empty;
  controller->playManifest(BWMediaQueryManifest::create(queue.query, queue.firstItem()), kBWPlayReasonMediaRemote,
                           false, nullptr);
  return plat::remote::kCommandSuccess;
}

BWMediaRemoteController::CommandStatus BWMediaRemoteController::remotePlay(const CommandEvent&) {
  std::shared_ptr<BWPlayerController> controller = BWPlayerController::sharedInstance();
  if (!controller) return plat::remote::kCommandSuccess;
  if (controller->currentItem()) {
    controller->playWithReason(kBWPlayReasonMediaRemote);
    return plat::remote::kCommandSuccess;
  }
  // Held weakly so that a pending restoration doesn't keep the controller alive; if it has gone by
  // then, the command ends quietly.
  std::weak_ptr<BWPlayerController> weak = controller;
  controller->restorePlayerManifestWithCompletion([weak] {
    std::shared_ptr<BWPlayerController> restored = weak.lock();
    if (!restored) return;
    // Restoring may still leave nothing loaded; only then are the user's podcasts started.
    if (restored->currentItem()) {
      restored->playWithReason(kBWPlayReasonMediaRemote);
      return;
    }
    BWVoxaUtil::playMyPodcasts(kBWPlayReasonMediaRemote, false, [](bool played) {
      if (!played) RWLogger::sharedLogger().logString("Failed to initiate remotePlay command.");
    });
  });
  return plat::remote::kCommandSuccess;
}

std::vector<CommandDescription> BWMediaRemoteController::copySupportedCommands() {
  std::vector<CommandDescription> list = RWMediaRemoteController::copySupportedCommands();
  list.push_back({123, true});
  list.push_back({124, true});
  for (int command : {4, 5}) {
    // Searched afresh for each command because erasing shifts what follows: in a list 0, 4, 5,
    // removing 4 at index 1 moves 5 to index 1. A command that isn't listed is skipped.
    const int64_t index = findIndexOfCommand(command, list);
    if (index != kNotFound) list.erase(list.begin() + index);
  }
  return list;
}

int64_t BWMediaRemoteController::findIndexOfCommand(int command, const std::vector<CommandDescription>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].command == command) return static_cast<int64_t>(i);
  }
  return kNotFound;
}
