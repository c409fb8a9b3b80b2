/*
 * Station actions are built from a condition and an effect that receive the controller's current
 * station when they are called, not when the action is made. Play goes to the shared player, and
 * settings and delete go to the delegate's screen. Refresh alone leaves the calling thread: it
 * queues its work on the library's private context.
 */
#include "podcasts/Source/Classes/View Controllers/RWActionStation.h"

#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

namespace {

using ActionRef = RWActionStation::ActionRef;
using Effect = std::function<void(const BWPlaylist&, RWActionController&)>;

// Gives an empty BWPlaylist when the action object is missing or no station; make relies on its
// testing false.
BWPlaylist stationOf(const RWActionController& c) {
  const BWPlaylist* s = c.actionObjectAs<BWPlaylist>();
  return s ? *s : BWPlaylist();
}

// The cast yields null for a missing or different delegate, and the screen actions then quietly do
// nothing.
BWVIRazeviveAndStationsViewController* screenOf(RWActionController& c) {
  return dynamic_cast<BWVIRazeviveAndStationsViewController*>(c.delegate());
}

// The station is looked up again on the tap, so the effect acts on the controller's object at that
// moment, even if it changed after the condition was asked.
ActionRef make(const char* titleKey, std::function<bool(const BWPlaylist&)> condition, Effect effect) {
  auto action = std::make_shared<RWAction>(RWLocalization::string(titleKey), nullptr);
  action->setConditionBlock([condition = std::move(condition)](RWActionController& c) {
    BWPlaylist s = stationOf(c);
    return s && condition(s);
  });
  action->setActionBlock([effect = std::move(effect)](RWActionController& c, plat::ui::View*) {
    if (BWPlaylist s = stationOf(c)) effect(s, c);
  });
  return action;
}

bool always(const BWPlaylist&) { return true; }

}  // namespace

// A station with no episodes does not offer play.
ActionRef RWActionStation::stationPlayAction() {
  return make(
      "Play", [](const BWPlaylist& s) { return !s.episodes().empty(); },
      [](const BWPlaylist& s, RWActionController&) {
        BWEpisodeActionFactory::player().playPlaylistUuid(s.uuid(), std::nullopt);
      });
}

ActionRef RWActionStation::stationRefreshAction() {
  return make("Refresh", always, [](const BWPlaylist& s, RWActionController&) {
    // Only the uuid crosses to the private context; its objects stay there.
    auto ctx = BWLibrary::sharedInstance().privateQueueContext();
    // The uuid is read here, on the calling thread, and copied into the block, which also holds
    // the context so that it lives until the work has run. Update and save share one block, so no
    // other block on that queue comes between them; when the update reports no change, the save is
    // skipped.
    ctx->perform([ctx, uuid = s.uuid()] {
      if (BWPlaylistQueryManager::sharedInstance().updatePlaylistWithUuid(uuid, *ctx))
        ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
    });
  });
}

ActionRef RWActionStation::stationSettingsAction() {
  return make("Settings", always, [](const BWPlaylist& s, RWActionController& c) {
    if (auto* screen = screenOf(c)) screen->performShowSettingsForStation(s);
  });
}

ActionRef RWActionStation::stationDeleteAction() {
  auto action = make("DELETE_SINGULAR", always, [](const BWPlaylist& s, RWActionController& c) {
    if (auto* screen = screenOf(c)) screen->performDeleteStation(s);
  });
  action->setDestructive(true);
  return action;
}
