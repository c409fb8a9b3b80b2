/*
 * Drives playback from control socket commands and raises audio session events by hand. Each
 * command first makes sure the library is ready, then checks its arguments, then acts on the
 * engine reached through the shared player controller, and replies with the engine's status.
 * "play" differs in that its reply waits for the player controller's callback and is then sent
 * from the main queue. The events bypass the engine and go straight to the shared audio session.
 */
#include "podcasts/Source/Control/BWPlaybackCommands.h"

#include <cfloat>
#include <cmath>

#include "platform/app/Application.h"
#include "platform/app/ApplicationMain.h"
#include "platform/app/ControlServer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/AudioSession.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"
#include "podcasts/Source/Control/BWControlCommands.h"

namespace {

using plat::Value;
using plat::ValueRef;
using Reply = plat::app::ControlServer::Reply;

// Made at the first playback command (or by a restoration at launch): a
// process that plays nothing starts no media core (its libraries keep
// allocations past exit).
BWPlayerController& controller() { return BWPlayerController_QTV::installShared(); }
// Goes through controller() each time, so even a command that only reads the status brings the
// player controller into being if there is none yet.
RWAVPlayer& engine() { return controller().player(); }

// The engine's status with the position in the queue it plays.
ValueRef nowPlaying() {
  // Starts from the engine's own status and adds the queue's entries to it. Without a composite
  // manifest the status goes back as the engine gave it, so a reader must not count on the queue
  // keys.
  ValueRef status = engine().statusValue();
  if (auto composite = controller().compositeManifest()) {
    uint64_t index = composite->currentIndex();
    status->setEntry("queueCount", Value::int64(static_cast<int64_t>(composite->count())));
    // kNone means no current position. The key is then left out, so the marker value never shows
    // up as if it were an index.
    if (index != RWPlayerManifest::kNone) status->setEntry("queueIndex", Value::int64(static_cast<int64_t>(index)));
    status->setEntry("playingFromUpNext", Value::boolean(composite->isPlayingFromManifest(composite->upNextManifest())));
    status->setEntry("playReason", Value::int64(static_cast<int64_t>(composite->playReason())));
    // A podcast's queue says the detail section it was chosen from.
    if (auto podcast = std::dynamic_pointer_cast<BWPodcastManifest>(composite->userManifest()))
      status->setEntry("podcastSectionType", Value::int64(static_cast<int64_t>(podcast->sectionType())));
  }
  return status;
}

// Reads exactly one finite number, given as a number or as a text. On false the caller must ignore
// out, which may already hold a parsed value that was then refused.
bool numberArgument(const ValueRef& args, double& out) {
  if (!args || args->size() != 1) return false;
  const ValueRef& v = args->elements()[0];
  if (v->is(plat::Kind::String)) {
    try {
      size_t used = 0;
      out = std::stod(v->str(), &used);
      // stod stops at the first character it can't use, so the count must cover the whole text:
      // "12abc" uses 2 of 5 characters and is refused. "inf" and "nan" are read in full but fail
      // the finite test.
      return used == v->str().size() && std::isfinite(out);
    } catch (...) {
      // stod throws for a text with no number, such as "abc", and for one out of range, such as
      // "1e999". Both count as a bad argument here, so no exception leaves the command handler.
      return false;
    }
  }
  return v->numberAs(out) && std::isfinite(out);
}

// As a screen asks: the podcast's queue, by the user, interactively (an
// Up Next prompt holds the reply until it is answered).
void play(const std::string& uuid, const Reply& reply) {
  auto manifest = BWPodcastManifest::create(uuid, BWPodcastDetailDataSource::kSectionFeed);
  // Checked before controller() is called, so an unknown episode is answered here without making
  // the player controller.
  if (!manifest) return reply(plat::notFoundError("no episode " + uuid));
  controller().playManifest(manifest, kBWPlayReasonUser, true, [reply](bool played) {
    // The answer is sent from the main queue, so nowPlaying() reads the engine and the queue there
    // whichever thread the callback came on. reply is captured by value because play() has long
    // returned by then.
    plat::SerialQueue::main()->async([reply, played] {
      if (!played) return reply(plat::failedPreconditionError("the episode was not played"));
      reply(nowPlaying());
    });
  });
}

void installCommands() {
  using plat::app::ControlServer;
  ControlServer::registerCommand("play", [](const ValueRef& args, Reply reply) {
    // A false from this helper, or from the argument helpers below, ends the command without a
    // reply of its own: they are given reply so that they can answer the refusal themselves.
    if (!BWControlCommands::libraryReady(reply)) return;
    std::string uuid;
    if (!BWControlCommands::uuidArgument(args, "usage: play EPISODE-UUID", uuid, reply)) return;
    play(uuid, reply);
  });
  ControlServer::registerCommand("pause", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    if (!ControlServer::noArguments(args, "usage: pause", reply)) return;
    engine().pause();
    reply(engine().statusValue());
  });
  ControlServer::registerCommand("resume", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    if (!ControlServer::noArguments(args, "usage: resume", reply)) return;
    // Checked first, so that a resume with no item is reported as a failure instead of returning a
    // status that looks like success.
    if (!engine().currentItem()) return reply(plat::failedPreconditionError("nothing to play"));
    engine().play();
    reply(engine().statusValue());
  });
  ControlServer::registerCommand("seek", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    double seconds = 0;
    if (!numberArgument(args, seconds)) return reply(plat::invalidArgumentError("usage: seek SECONDS"));
    // Without an item there is no place to move to; the next item starts at its own.
    if (!engine().currentItem()) return reply(plat::failedPreconditionError("nothing to play"));
    engine().setCurrentTime(seconds);
    reply(engine().statusValue());
  });
  ControlServer::registerCommand("rate", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    double rate = 0;
    // numberArgument must run first, since it fills rate. Zero and negative rates are refused. The
    // upper bound protects the cast below: 1e39 is a finite double but lies beyond float's range,
    // where the conversion is undefined.
    if (!numberArgument(args, rate) || rate <= 0 || rate > FLT_MAX)
      return reply(plat::invalidArgumentError("usage: rate RATE"));
    // The engine takes a playback speed, not a raw rate, so the number goes through
    // playbackSpeedForRate. The status in the reply shows what the engine then reports.
    engine().setPlaybackSpeed(RWAVPlayer::playbackSpeedForRate(static_cast<float>(rate)));
    reply(engine().statusValue());
  });
  ControlServer::registerCommand("now-playing", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    if (!ControlServer::noArguments(args, "usage: now-playing", reply)) return;
    reply(nowPlaying());
  });

  // The event handlers don't ask for the library: they call only the audio session, so they can be
  // raised before the library is ready.
  plat::app::registerEvent("interruption-began", [](const ValueRef& args, Reply reply) {
    if (!ControlServer::noArguments(args, "usage: event interruption-began", reply)) return;
    plat::media::AudioSession::shared().beginInterruption();
    reply(Value::boolean(true));
  });
  plat::app::registerEvent("interruption-ended", [](const ValueRef& args, Reply reply) {
    // A mistyped word is refused rather than taken for "do not resume".
    const bool resume = args && args->size() == 1 && args->elements()[0]->is(plat::Kind::String) &&
                        args->elements()[0]->str() == "resume";
    // resume is tested first because noArguments would refuse the word. With no argument the
    // interruption ends with resume false; with "resume" it ends with true.
    if (!resume && !ControlServer::noArguments(args, "usage: event interruption-ended [resume]", reply)) return;
    plat::media::AudioSession::shared().endInterruption(resume);
    reply(Value::boolean(true));
  });
  plat::app::registerEvent("media-services-reset", [](const ValueRef& args, Reply reply) {
    if (!ControlServer::noArguments(args, "usage: event media-services-reset", reply)) return;
    plat::media::AudioSession::shared().resetMediaServices();
    reply(Value::boolean(true));
  });
}

}  // namespace

void BWPlaybackCommands::install(plat::app::Application& app) {
  installCommands();
  // Passed as a callback, so the session's status is read when the field is evaluated and not
  // fixed at install time.
  app.addStatusField("audioSession", [] { return plat::media::AudioSession::shared().statusValue(); });
}
