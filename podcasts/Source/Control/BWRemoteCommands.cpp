/*
 * Turns control socket words into remote-command events and sends them to the shared command
 * centre, replying with the status it returns. parse does all the checking, so a malformed request
 * never reaches the centre. Beside that, install registers the sleep timer and now-playing screens
 * and an event that continues an activity; these three make sure the shared player controller
 * exists before they use what depends on it.
 */
#include "podcasts/Source/Control/BWRemoteCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/activity/UserActivity.h"
#include "platform/app/ApplicationMain.h"
#include "platform/app/ControlServer.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/RWSleepTimerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/Handos/Playback/BWRelaypassController.h"
#include "podcasts/Source/QTV/BWTVNowPlayingViewController.h"

using plat::remote::Command;
using plat::remote::CommandEvent;

namespace {

constexpr const char* kUsage =
    "usage: remote play|pause|toggle-play-pause|stop|next|previous|set-playback-queue | "
    "seek-forward|seek-backward begin|end | rate RATE | skip-forward|skip-backward|position SECONDS";

// One error for every malformed request, so parse can refuse at any point with the full list of
// commands.
plat::Status usage() { return plat::invalidArgumentError(kUsage); }

// A finite number, given as a number or as a text holding only one.
bool number(const plat::ValueRef& v, double& out) {
  if (v->is(plat::Kind::Number)) {
    v->numberAs(out);
  } else if (v->is(plat::Kind::String)) {
    const std::string& text = v->str();
    // The empty text has to be refused here: strtod would leave end at the start, which is also
    // the end of an empty text, and it would pass as 0.
    if (text.empty() || text.size() > 64) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // Anything left over refuses the text: for "1.5x" strtod stops after 3 of 4 characters. A
    // value too large for a double comes back as infinity and is caught by the finite test below.
    if (end != text.c_str() + text.size()) return false;
  } else {
    return false;
  }
  return std::isfinite(out);
}

}  // namespace

// Works in three stages: words that take no argument, seeks that take begin or end, then words
// that take a number. The first stage that knows the word decides, and a word none of them knows
// ends in the usage error.
plat::StatusOr<CommandEvent> BWRemoteCommands::parse(const plat::ValueRef& args) {
  // One or two elements are needed, so elements()[0] below exists.
  if (!args || !args->is(plat::Kind::Array) || args->size() == 0 || args->size() > 2) return usage();
  const plat::ValueRef& name = args->elements()[0];
  if (!name->is(plat::Kind::String)) return usage();
  const std::string& word = name->str();
  // Null stands for "no second word given"; the stages below test it before reading it.
  const plat::ValueRef argument = args->size() == 2 ? args->elements()[1] : nullptr;
  CommandEvent event;
  struct Plain {
    const char* word;
    Command command;
  };
  static constexpr Plain kPlain[] = {
      {"play", Command::kPlay},         {"pause", Command::kPause},        {"toggle-play-pause", Command::kTogglePlayPause},
      {"stop", Command::kStop},         {"next", Command::kNextTrack},     {"previous", Command::kPreviousTrack},
      {"set-playback-queue", Command::kSetPlaybackQueue},
  };
  for (const Plain& p : kPlain) {
    if (word != p.word) continue;
    // An extra word is refused, not ignored: "play 3" gets the usage.
    if (argument) return usage();
    event.command = p.command;
    // This command carries a queue object, so it is given an empty one; for the other plain words
    // playbackQueue keeps its default.
    if (p.command == Command::kSetPlaybackQueue) event.playbackQueue = std::make_shared<plat::remote::PlaybackQueue>();
    return event;
  }
  // Must come before the number stage, which would refuse "begin" and "end" as not numeric.
  if (word == "seek-forward" || word == "seek-backward") {
    if (!argument || !argument->is(plat::Kind::String)) return usage();
    if (argument->str() == "begin") event.seekType = CommandEvent::kBeginSeeking;
    else if (argument->str() == "end") event.seekType = CommandEvent::kEndSeeking;
    else return usage();
    event.command = word == "seek-forward" ? Command::kSeekForward : Command::kSeekBackward;
    return event;
  }
  double value = 0;
  // The remaining commands all need a number, so it is read once here. An unknown word without one
  // is refused at this point; with one, it falls through to the last branch.
  if (!argument || !number(argument, value)) return usage();
  if (word == "rate") {
    // The limit applies to the size, not the sign: -2 and 0 pass, 2000000 is refused. It also
    // keeps the value well inside float's range for the cast below.
    if (std::fabs(value) > 1e6) return usage();
    event.command = Command::kChangePlaybackRate;
    event.playbackRate = static_cast<float>(value);
  } else if (word == "skip-forward" || word == "skip-backward") {
    // The direction is in the word, so the interval may not be negative: going back 15 seconds is
    // "skip-backward 15", not "skip-forward -15".
    if (value < 0) return usage();
    event.command = word == "skip-forward" ? Command::kSkipForward : Command::kSkipBackward;
    event.interval = value;
  } else if (word == "position") {
    event.command = Command::kChangePlaybackPosition;
    event.positionTime = value;
  } else {
    return usage();
  }
  return event;
}

void BWRemoteCommands::install() {
  using plat::app::ControlServer;
  ControlServer::registerCommand("remote", [](const plat::ValueRef& args, ControlServer::Reply reply) {
    auto event = parse(args);
    // Only a request that can't be parsed gives an error reply. Once sent, the centre's status
    // goes back as a number in a normal reply, even if it stands for a failure, so a caller has to
    // read "status".
    if (!event.ok()) return reply(event.status());
    const plat::remote::CommandStatus status = plat::remote::RemoteCommandCenter::shared().send(*event);
    plat::ValueRef result = plat::Value::dictionary();
    result->setEntry("status", plat::Value::int64(status));
    reply(result);
  });
  // No TV screen makes the sleep timer's sheet; "show sleep-timer" does.
  BWScreenCommands::registerScreen("sleep-timer", [](const std::vector<std::string>& args)
                                                      -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (!args.empty()) return plat::invalidArgumentError("usage: show sleep-timer");
    // Made on the first showing and kept for later ones. It holds a plain pointer to the shared
    // player, so that player has to live as long as the controller does.
    static auto* controller = new RWSleepTimerController(&BWPlayerController_QTV::installShared().player());
    controller->presentSleepTimerSheet();
    return plat::ui::ViewControllerRef();
  });
  // The TV playback interface's screen over the engine (the now-playing tab's content).
  BWScreenCommands::registerScreen("now-playing", [](const std::vector<std::string>& args)
                                                      -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (!args.empty()) return plat::invalidArgumentError("usage: show now-playing");
    // Called for its effect alone: the shared player controller must be in place before the screen
    // is made.
    BWPlayerController_QTV::installShared();
    return plat::ui::ViewControllerRef(std::make_shared<BWTVNowPlayingViewController>());
  });
  // What the system would hand over: continued when its type is one the
  // application accepts, after the action is recorded with its information.
  plat::app::registerEvent("continue-activity", [](const plat::ValueRef& args, ControlServer::Reply reply) {
    // Malformed arguments are answered before anything is set up, so they don't bring the player
    // controller into being.
    auto activity = BWRelaypassController::activityFromArguments(args);
    if (!activity.ok()) return reply(activity.status());
    // The player controller registers the play queues' activity types, and
    // the hand-over controller comes with it.
    BWPlayerController_QTV::installShared();
    BWRelaypassController& relaypass = BWRelaypassController::sharedInstance();
    const auto types = relaypass.supportedActivityTypes();
    // The list is asked for after installShared, so it includes the play queues' types. A type
    // outside it is refused before the action is recorded or the activity handed on.
    if (std::find(types.begin(), types.end(), (*activity)->activityType()) == types.end())
      return reply(plat::failedPreconditionError("the application does not continue activities of this type"));
    RWMetrics::recordUserAction("relaypass", (*activity)->userInfo());
    // No result is read from this call, so "continued" in the reply means the activity was handed
    // over and names its type; it doesn't say that playback began.
    relaypass.continueActivity(*activity);
    plat::ValueRef result = plat::Value::dictionary();
    result->setEntry("continued", plat::Value::string((*activity)->activityType()));
    reply(result);
  });
}
