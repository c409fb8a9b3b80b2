/*
 * Gathers the uuids of new episodes as their rows come and go, then hands the started ones to a
 * background block that clears their new state. Resigning active triggers that flush through an
 * observer held from construction to destruction. Uuids are kept rather than episodes, so the
 * block can look each one up in its own context.
 */
#include "podcasts/Source/Classes/Database/BWVisitedEpisodeManager.h"

#include <vector>

#include "platform/app/Application.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/QTV/BWApplication.h"

BWVisitedEpisodeManager::BWVisitedEpisodeManager() {
  resignToken_ = plat::LocalNotificationCenter::shared().addObserver(
      std::string(plat::app::Application::kWillResignActiveNotification),
      [this](const std::string&, const plat::ValueRef&) { flushVisitedEpisodes(); });
}

BWVisitedEpisodeManager::~BWVisitedEpisodeManager() {
  plat::LocalNotificationCenter::shared().removeObserver(resignToken_);
}

void BWVisitedEpisodeManager::startVisitingEpisode(const BWEpisode& episode) {
  if (!episode || !episode.isNew()) return;
  started_.insert(episode.uuid());
  if (BWApplication* app = BWApplication::sharedApplication()) app->updateUnplayedBadgeCount();
}

void BWVisitedEpisodeManager::endVisitingEpisode(const BWEpisode& episode) {
  // An episode that lost its new state since its visit started is not added here, though its uuid
  // stays in started_ until the flush.
  if (episode && episode.isNew()) ended_.insert(episode.uuid());
}

bool BWVisitedEpisodeManager::hasEndedVisitingEpisode(const BWEpisode& episode) const {
  return episode && ended_.count(episode.uuid()) > 0;
}

void BWVisitedEpisodeManager::flushVisitedEpisodes() {
  if (started_.empty()) return;
  std::vector<std::string> uuids(started_.begin(), started_.end());
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // The uuids are captured by value because started_ is emptied below without waiting for this
  // block.
  ctx->perform([ctx, uuids] {
    for (const auto& uuid : uuids)
      if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid)) e.setNew(false, kNewStateSourceVisited);
    ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
  });
  started_.clear();
  ended_.clear();
}
