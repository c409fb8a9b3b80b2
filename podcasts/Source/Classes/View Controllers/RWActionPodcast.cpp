/*
 * Each podcast action pairs a condition, which decides whether it is offered, with an effect run
 * when it is chosen. Both look up the controller's action object at the time they are called, so
 * an action holds no podcast of its own. Play and refresh call shared services directly, while
 * settings and delete go through the controller's delegate.
 */
#include "podcasts/Source/Classes/View Controllers/RWActionPodcast.h"

#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Utility/BWVoxaUtil.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

namespace {

using ActionRef = RWActionPodcast::ActionRef;
using Effect = std::function<void(const BWPodcast&, RWActionController&)>;

// An action object that is missing or of another type becomes an empty BWPodcast, which tests
// false in the callers.
BWPodcast podcastOf(const RWActionController& c) {
  const BWPodcast* p = c.actionObjectAs<BWPodcast>();
  return p ? *p : BWPodcast();
}

// Null when there is no delegate or it is another kind of object; settings and delete then do
// nothing.
BWVIRazeviveAndStationsViewController* screenOf(RWActionController& c) {
  return dynamic_cast<BWVIRazeviveAndStationsViewController*>(c.delegate());
}

// Checks for a podcast before calling the condition or the effect, so neither has to handle an
// empty one.
ActionRef make(const char* titleKey, std::function<bool(const BWPodcast&)> condition, Effect effect) {
  auto action = std::make_shared<RWAction>(RWLocalization::string(titleKey), nullptr);
  action->setConditionBlock([condition = std::move(condition)](RWActionController& c) {
    BWPodcast p = podcastOf(c);
    return p && condition(p);
  });
  action->setActionBlock([effect = std::move(effect)](RWActionController& c, plat::ui::View*) {
    if (BWPodcast p = podcastOf(c)) effect(p, c);
  });
  return action;
}

bool always(const BWPodcast&) { return true; }

}  // namespace

// Offered only while the podcast has at least one episode.
ActionRef RWActionPodcast::podcastPlayAction() {
  return make(
      "Play", [](const BWPodcast& p) { return !p.episodes().empty(); },
      [](const BWPodcast& p, RWActionController&) { BWVoxaUtil::playPodcastUuid(p.uuid(), kBWPlayReasonUser, true, nullptr); });
}

ActionRef RWActionPodcast::podcastRefreshAction() {
  return make("Refresh", always, [](const BWPodcast& p, RWActionController&) {
    BWFeedUpdateManager::sharedInstance().updatePodcastWithUUID(p.uuid(), true, nullptr);
  });
}

ActionRef RWActionPodcast::podcastSettingsAction() {
  return make("Settings", always, [](const BWPodcast& p, RWActionController& c) {
    if (auto* screen = screenOf(c)) screen->performShowSettingsForPodcast(p);
  });
}

ActionRef RWActionPodcast::podcastDeleteAction() {
  auto action = make("DELETE_SINGULAR", always, [](const BWPodcast& p, RWActionController& c) {
    if (auto* screen = screenOf(c)) screen->performDeletePodcast(p);
  });
  // The destructive mark is a flag on the action; it neither asks for confirmation here nor
  // changes the effect.
  action->setDestructive(true);
  return action;
}
