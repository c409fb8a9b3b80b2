/*
 * Builds the actions that can be offered for an episode, each from a title, an optional icon, a
 * condition and an effect. Conditions and effects are wrapped so that they fetch the episode from
 * the controller passed in when they run; the actions themselves hold no episode. Effects then go
 * to the shared Up Next, the library, the player or the controller's delegate. Each factory call
 * makes a new action, so callers can tell a recomputed list by its objects.
 */
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"

#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"

namespace {

using ActionRef = BWEpisodeActionFactory::ActionRef;
using Block = std::function<void(const BWEpisode&, RWActionController&)>;
using Condition = std::function<bool(const BWEpisode&)>;

// A name without an image gives a null icon, and the action is still made.
plat::image::ImageRef icon(const char* name) {
  auto image = RWImage::imageNamed(name);
  return image ? image->image() : nullptr;
}

// The blocks see the episode only when the controller has one.
void setBlocks(RWAction& action, Condition condition, Block effect) {
  // The episode is looked up each time the block runs, so the action follows a changed action
  // object. Without an episode the answer is false and the condition is not asked, so conditions
  // need no null check of their own.
  action.setConditionBlock([condition = std::move(condition)](RWActionController& c) {
    BWEpisode e = BWEpisodeActionFactory::episodeOf(c);
    return e && condition(e);
  });
  action.setActionBlock([effect = std::move(effect)](RWActionController& c, plat::ui::View*) {
    if (BWEpisode e = BWEpisodeActionFactory::episodeOf(c)) effect(e, c);
  });
}

ActionRef make(const char* titleKey, const char* iconName, Condition condition, Block effect) {
  auto action = std::make_shared<RWAction>(RWLocalization::string(titleKey), iconName ? icon(iconName) : nullptr);
  setBlocks(*action, std::move(condition), std::move(effect));
  return action;
}

// Waits until the change is made and saved on the context's own queue, so the captures by
// reference stay valid and the caller finds the new state on return. An episode without a context
// is left alone.
void setSaved(const BWEpisode& episode, bool saved) {
  auto ctx = episode.context();
  if (!ctx) return;
  ctx->performAndWait([&] {
    episode.setSaved(saved);
    ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
  });
}

// The title depends on whether the current episode is video or audio, so it comes from a block and
// is not fixed when the action is made.
ActionRef markAction(bool played) {
  auto action = std::make_shared<RWDynamicTitleAction>();
  action->setIcon(icon(played ? "MarkPlayed" : "MarkUnPlayed"));
  action->setTitleBlock([played](RWActionController& c) {
    const bool video = BWEpisodeActionFactory::episodeOf(c).isVideo();
    if (played) return RWLocalization::string(video ? "MARK_PLAYED_SINGLE_VIDEO" : "MARK_PLAYED_SINGLE_AUDIO");
    return RWLocalization::string(video ? "MARK_UNPLAYED_SINGLE_VIDEO" : "MARK_UNPLAYED_SINGLE_AUDIO");
  });
  // Offered only when the tap would change something. For a played episode, true != true hides
  // marking played and true != false offers marking unplayed, so one of the two is offered for an
  // episode.
  setBlocks(
      *action, [played](const BWEpisode& e) { return e.isVisuallyPlayed() != played; },
      [played](const BWEpisode& e, RWActionController&) {
        // Marking played is no manual choice of state; unplayed is.
        BWLibrary::sharedInstance().setPlayedForUserActionOnEpisodeUuid(played, !played, e.uuid());
      });
  return action;
}

}  // namespace

BWEpisode BWEpisodeActionFactory::episodeOf(const RWActionController& controller) {
  const BWEpisode* episode = controller.actionObjectAs<BWEpisode>();
  return episode ? *episode : BWEpisode();
}

BWPlayerController& BWEpisodeActionFactory::player() {
  // The process's player is made at its first use.
  auto shared = BWPlayerController::sharedInstance();
  // A controller that was set beforehand is used as it is; one is installed only when there is
  // none.
  return shared ? *shared : BWPlayerController_QTV::installShared();
}

// Does not ask whether the episode is already in Up Next, so it stays offered for a queued one.
ActionRef BWEpisodeActionFactory::addToUpNextAction() {
  return make(
      "Add to Up Next", "UpNext", [](const BWEpisode& e) { return !e.isExternalType(); },
      [](const BWEpisode& e, RWActionController&) { BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(e.uuid()); });
}

// Removal goes by uuid, so it needs no particular queue entry, only that the uuid is in Up Next
// when the condition is asked.
ActionRef BWEpisodeActionFactory::removeFromUpNext() {
  return make(
      "Remove from Up Next", "UpNext",
      [](const BWEpisode& e) {
        return !e.isExternalType() && BWUpNextController::sharedInstance().containsEpisodeUuid(e.uuid());
      },
      [](const BWEpisode& e, RWActionController&) { BWUpNextController::sharedInstance().removeEpisodesForUuid(e.uuid()); });
}

ActionRef BWEpisodeActionFactory::playNextAction() {
  return make(
      "Play Next", "UpNext", [](const BWEpisode& e) { return !e.isExternalType(); },
      [](const BWEpisode& e, RWActionController&) { BWUpNextController::sharedInstance().addEpisodeUuidToPlayNext(e.uuid()); });
}

ActionRef BWEpisodeActionFactory::addToSavedAction() {
  return make(
      "ADD_TO_SAVED_SINGULAR", nullptr,
      [](const BWEpisode& e) {
        // All parts must hold: a device that can save, an episode not yet saved, neither from the
        // desktop store nor external, and a file that is here or can be fetched. An unsaved
        // external episode is refused even when it is downloadable.
        return BWEpisode::isSaveSupported() && !e.isSaved() && !e.fromVendora() && !e.isExternalType() &&
               (e.isDownloaded() || e.isDownloadable());
      },
      [](const BWEpisode& e, RWActionController&) { setSaved(e, true); });
}

// Asks only for the saved flag and not for save support, so an episode saved earlier can still be
// taken out on a device that offers no saving.
ActionRef BWEpisodeActionFactory::removeFromSavedAction() {
  return make(
      "REMOVE_FROM_SAVED_SINGULAR", nullptr, [](const BWEpisode& e) { return e.isSaved(); },
      [](const BWEpisode& e, RWActionController&) { setSaved(e, false); });
}

ActionRef BWEpisodeActionFactory::markUnplayedAction() { return markAction(false); }
ActionRef BWEpisodeActionFactory::markPlayedAction() { return markAction(true); }

ActionRef BWEpisodeActionFactory::viewAction() {
  return make(
      "VIEW_DOCUMENT", nullptr, [](const BWEpisode& e) { return e.isExternalType(); },
      [](const BWEpisode& e, RWActionController&) {
        // The opener takes only an http(s) address, as one argument, no shell.
        BWPlayerController::openWebUrl(e.bestUrl());
      });
}

ActionRef BWEpisodeActionFactory::viewDescriptionAction() {
  return make(
      "VIEW_DESCRIPTION", nullptr, [](const BWEpisode& e) { return !e.itemDescription().empty(); },
      [](const BWEpisode& e, RWActionController& c) {
        auto screen = plat::ui::ViewController::make<BWTVEpisodeDescriptionViewController>(e);
        // The screen is shown through the controller's delegate; without one the tap has no
        // visible effect.
        if (auto* delegate = c.delegate()) delegate->presentViewController(screen, true, nullptr);
      });
}

// The condition is true for each episode, but the wrapper still refuses a controller that has
// none.
ActionRef BWEpisodeActionFactory::playAction() {
  return make(
      "Play", "Play", [](const BWEpisode&) { return true; },
      [](const BWEpisode& e, RWActionController&) {
        // The podcast's feed, starting at this episode.
        BWEpisodeActionFactory::player().playManifest(BWPodcastManifest::create(e.uuid(), 6), kBWPlayReasonUser);
      });
}
