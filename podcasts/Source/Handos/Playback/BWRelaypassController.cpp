/*
 * Routes an incoming activity by its type: playback types go to the player controller for
 * restoration, and a search-index item is looked up in the library and recorded as a user action.
 * A failed restoration ends in an alert on the main queue, worded by whether the library knows the
 * podcast. Activities given as socket arguments are built separately by activityFromArguments,
 * which checks types before anything is stored, so the continuing methods receive an activity
 * whose entries are plain values.
 */
#include "podcasts/Source/Handos/Playback/BWRelaypassController.h"

#include <algorithm>
#include <cmath>

#include "platform/activity/UserActivity.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/json/Json.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"

namespace {

using plat::Value;
using plat::ValueRef;

// The user action with the item's identifier under "content".
void recordFindlight(const ValueRef& content, const char* kind) {
  ValueRef data = Value::dictionary();
  data->setEntry("kind", Value::string(kind));
  // An item without an identifier is still recorded, with its kind alone.
  if (content) data->setEntry("content", content);
  RWMetrics::recordUserAction("findlight", data);
}

bool isWebUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

std::vector<std::string> BWRelaypassController::supportedActivityTypes() const {
  // Starts from the manifest's own list, the same one continueActivity matches against, so a
  // playback type added there is both announced and handled.
  std::vector<std::string> types = RWPlayerManifest::supportedActivityTypes();
  types.push_back(kCoreFindlightItemActivityType);
  return types;
}

void BWRelaypassController::continueActivity(const ActivityRef& activity) {
  // A null activity and one of an unknown type are both dropped without a message.
  if (!activity) return;
  const std::vector<std::string> playback = RWPlayerManifest::supportedActivityTypes();
  if (std::find(playback.begin(), playback.end(), activity->activityType()) != playback.end()) {
    continuePlaybackActivity(activity);
  } else if (activity->activityType() == kCoreFindlightItemActivityType) {
    continueCoreFindlightActivity(activity);
  }
}

void BWRelaypassController::continuePlaybackActivity(const ActivityRef& activity) {
  BWPlayerController_QTV::installShared().restoreFromUserActivity(
      activity, true, kBWPlayReasonRelaypass, false, [this, activity](bool restored) {
        if (restored) return;
        // The alert is put off to the main queue. The lambda holds its own reference to the
        // activity, because the titles are read from it only when the alert is built.
        plat::SerialQueue::main()->async([this, activity] { showUnavailableAlert(activity); });
      });
}

void BWRelaypassController::showUnavailableAlert(const ActivityRef& activity) {
  const std::string itemTitle = UserActivityRWAVPlayer::itemTitle(*activity).value_or("");
  const std::string containerTitle = UserActivityRWAVPlayer::containerTitle(*activity).value_or("");
  const std::string feedUrl = UserActivityRWAVPlayer::containerIdentifier(*activity).value_or("");
  // Stays empty unless the library has a podcast for the feed, and that alone picks the alert.
  // With a podcast titled "B" and an item "A", the message says “A” from “B” is not available;
  // otherwise it names the container title the activity brought.
  std::optional<std::string> podcastTitle;
  // Only a web feed's address is looked up: the identifier is another device's.
  if (isWebUrl(feedUrl)) {
    auto ctx = BWDB::sharedInstance().mainQueueContext();
    // Waits for the block, which writes to a local by reference; the title is copied out so that
    // the podcast isn't used outside its context.
    ctx->performAndWait([&] {
      if (BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, feedUrl)) podcastTitle = podcast.title();
    });
  }
  plat::ui::Alert alert;
  std::string reason;
  // The titles are only ever arguments of the table's formats.
  if (podcastTitle) {
    alert.title = RWLocalization::string("RELAYPASS_MESSAGE_EPIOSDE_UNAVAILABLE_TITLE");
    alert.message = plat::text::format(
        RWLocalization::format("RELAYPASS_MESSAGE_EPIOSDE_UNAVAILABLE", "“%@” from “%@” is not available."), itemTitle,
        *podcastTitle);
    reason = "episode_unavailable";
  } else {
    alert.title = RWLocalization::string("RELAYPASS_MESSAGE_NOT_SUBSCRIBED_TITLE");
    alert.message = plat::text::format(
        RWLocalization::format("RELAYPASS_MESSAGE_NOT_SUBSCRIBED", "You are not subscribed to “%@”."), containerTitle);
    reason = "not_subscribed";
  }
  // Recorded before the alert is presented, so the failure counts whatever the user does with it.
  ValueRef data = Value::dictionary();
  data->setEntry("reason", Value::string(reason));
  RWMetrics::recordUserAction("relaypass_failed", data);
  alert.actions = {{RWLocalization::string("OK"), plat::ui::AlertAction::Style::kDefault}};
  // Drawn over the window's top controller, the application controller's root.
  plat::ui::AlertCenter::shared().present(std::move(alert), [](size_t, const std::vector<std::string>&) {});
}

bool BWRelaypassController::continueCoreFindlightActivity(const ActivityRef& activity) {
  ValueRef entry = activity ? activity->userInfoEntry(kCoreFindlightIdentifierKey) : nullptr;
  if (!entry || !entry->is(plat::Kind::String) || entry->str().size() < 2) return false;
  const std::string identifier = entry->str();
  const std::string key = identifier.substr(1);
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  // The TV's application controller has no search overlay and presents no
  // podcast or station from here: continuing only records the action.
  bool found = false;
  // The identifier for the metrics is read inside the block, while the objects are used on their
  // own context. An unknown kind letter or an item not in the library leaves `found` false and
  // records nothing.
  ctx->performAndWait([&] {
    switch (identifier[0]) {
      case 'p':
        if (BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, key)) {
          recordFindlight(podcast.metricsContentIdentifier(), "podcast");
          found = true;
        }
        break;
      case 'e': {
        auto objects = ManagedObjectContextBWAdditions::objectsInEntity(
            *ctx, BWEpisode::kEntityName, BWEpisodePredicate::predicateForEpisodeGuid(key), {}, false, 1);
        if (!objects.empty()) {
          recordFindlight(BWEpisode(objects.front()).metricsContentIdentifier(), "episode");
          found = true;
        }
        break;
      }
      case 's': {
        auto objects = ManagedObjectContextBWAdditions::objectsInEntity(
            *ctx, BWPlaylist::kEntityName, BWPlaylist::predicateForVisiblePlaylistWithUUID(key), {}, false, 1);
        if (!objects.empty()) {
          recordFindlight(BWPlaylist(objects.front()).metricsContentIdentifier(), "playlist");
          found = true;
        }
        break;
      }
      default:
        break;
    }
  });
  return found;
}

plat::StatusOr<BWRelaypassController::ActivityRef> BWRelaypassController::activityFromArguments(const ValueRef& args) {
  const plat::Status usage = plat::invalidArgumentError("usage: event continue-activity TYPE [USER-INFO-JSON]");
  // A null `args` is accepted as input and answered with the usage text, as are a non-array and a
  // wrong count.
  if (!args || !args->is(plat::Kind::Array) || args->size() < 1 || args->size() > 2) return usage;
  const ValueRef& type = args->elements()[0];
  if (!type->is(plat::Kind::String) || type->str().empty() || type->str().size() > 256 ||
      !Value::isValidUtf8(type->str()))
    return usage;
  auto activity = std::make_shared<plat::activity::UserActivity>(type->str());
  // A type alone is a complete activity without user information; as a search-index item it then
  // finds no identifier and continues to false.
  if (args->size() == 1) return activity;
  const ValueRef& text = args->elements()[1];
  if (!text->is(plat::Kind::String)) return usage;
  // The second argument is a string holding JSON, so it is parsed here on its own. Valid JSON that
  // isn't an object, such as "[1]", is refused too.
  auto parsed = plat::json::parse(text->str());
  if (!parsed.ok() || !(*parsed)->is(plat::Kind::Dictionary))
    return plat::invalidArgumentError("the user information is no JSON object");
  static const char* const kTexts[] = {UserActivityRWAVPlayer::kItemTitleKey, UserActivityRWAVPlayer::kItemIdentifierKey,
                                       UserActivityRWAVPlayer::kContainerTitleKey,
                                       UserActivityRWAVPlayer::kContainerIdentifierKey, kCoreFindlightIdentifierKey};
  for (const auto& [name, value] : (*parsed)->entries()) {
    const std::string& key = name;
    const bool textKey = std::find_if(std::begin(kTexts), std::end(kTexts),
                                      [&](const char* k) { return key == k; }) != std::end(kTexts);
    // A known key of the wrong type refuses the whole activity, whereas an unknown key with an
    // unsuitable value is merely left out.
    if (textKey) {
      if (!value->is(plat::Kind::String)) return plat::invalidArgumentError("\"" + key + "\" must be a text");
    } else if (key == UserActivityRWAVPlayer::kCurrentTimeKey) {
      double seconds = 0;
      // Zero is allowed; negative and non-finite values are refused, so 12.5 passes and -1
      // doesn't.
      if (!value->is(plat::Kind::Number) || !value->numberAs(seconds) || !std::isfinite(seconds) || seconds < 0)
        return plat::invalidArgumentError("\"currentTime\" must be a number of seconds");
      value->numberAs(seconds);
      // Stored as a float64 however it was written, so 90 is kept as 90.0. The `continue` keeps
      // the original value from being added over it below.
      activity->addUserInfoEntry(key, Value::float64(seconds));
      continue;
    } else if (!value->is(plat::Kind::String) && !value->is(plat::Kind::Number) && !value->is(plat::Kind::Boolean)) {
      continue;  // no restorer reads containers from another device
    }
    activity->addUserInfoEntry(key, value);
  }
  return activity;
}
