/*
 * Keeps the recently played episodes as a list fetched most recent first and presents it upside
 * down. A change of the engine's item queues a reload, which fetches without the playing episode
 * and hands the result to setObjects. The base class stores and compares the rows in fetch order;
 * the overrides here turn row numbers round on the way in and out. The two counts that setObjects
 * records are what generatorDidChangeObject uses to invert the changes of that batch, so they must
 * be set before the base class sends any.
 */
#include "podcasts/Source/Classes/Database/FRC/BWPlayHistoryResultsController.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

using P = PredicateBWAdditions;

BWPlayHistoryResultsController::BWPlayHistoryResultsController(BWPlayerController& playerController)
    : playerController_(playerController) {
  setTitle(RWLocalization::string("UP_NEXT_SECTION_TITLE_HISTORY", "History"));
  token_ = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationMediaItemDidChange,
      [this](const std::string&, const plat::ValueRef&) { currentItemDidChange(); });
  reloadData();
}

BWPlayHistoryResultsController::~BWPlayHistoryResultsController() {
  plat::LocalNotificationCenter::shared().removeObserver(token_);
}

void BWPlayHistoryResultsController::currentItemDidChange() {
  // Removing the observer does not stop a block that is already queued. The weak pointer expires
  // with the controller, so such a block then does nothing instead of using a dead `this`.
  std::weak_ptr<int> alive = alive_;
  plat::SerialQueue::main()->async([this, alive] {
    if (alive.lock()) reloadData();
  });
}

plat::objectgraph::PredicateRef BWPlayHistoryResultsController::predicateForHistory(
    const std::optional<std::string>& playingEpisodeUuid) {
  // The comparison is strict, so an episode dated exactly 0 counts as not played.
  auto predicate = P::AND(BWEpisodePredicate::predicateForPodcastIsHidden(false),
                          P::format("%K > %@", {"lastDatePlayed", plat::Value::date(0)}));
  // Left out in the predicate and not after the fetch, so the limit still fills up: with 21 played
  // episodes, one of them playing, 20 rows remain.
  if (playingEpisodeUuid)
    predicate = P::AND(predicate, P::NOT(BWEpisodePredicate::predicateForEpisodeUuid(*playingEpisodeUuid)));
  return predicate;
}

plat::objectgraph::FetchRequest BWPlayHistoryResultsController::fetchRequestForHistory(
    const std::optional<std::string>& playingEpisodeUuid) {
  plat::objectgraph::FetchRequest request(BWEpisode::kEntityName);
  request.predicate = predicateForHistory(playingEpisodeUuid);
  // The limit keeps the front of this order, so it must be newest first; an ascending fetch would
  // keep the 20 oldest plays. Equal dates are ordered by title.
  request.sortDescriptors = {{"lastDatePlayed", false}, {"title", false}};
  request.fetchLimit = kHistoryLimit;
  return request;
}

void BWPlayHistoryResultsController::reloadData() {
  std::optional<std::string> playing;
  if (auto item = playerController_.currentItem()) playing = item->episodeUuid();
  // Stays absent when the fetch fails, but becomes an empty list when the fetch finds nothing.
  std::optional<std::vector<BWResultsObject>> rows;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    auto fetched = ctx->fetchObjects(fetchRequestForHistory(playing));
    // Leaves just the block: setObjects below still runs, with absent rows.
    if (!fetched.ok()) return RW_LOG("The play history could not be fetched: %@", fetched.status().toString());
    rows.emplace();
    for (auto& object : *fetched) rows->emplace_back(object);
  });
  setObjects(std::move(rows));
}

void BWPlayHistoryResultsController::setObjects(std::optional<std::vector<BWResultsObject>> objects) {
  // Read before the base class replaces the list, after which this call would give the new count.
  // The new size is likewise taken before `objects` is moved from.
  previousCount_ = numberOfObjectsInSection(0);
  newCount_ = objects ? objects->size() : 0;
  BWListResultsController::setObjects(std::move(objects));
}

std::optional<BWIndexPath> BWPlayHistoryResultsController::invertIndexPath(const std::optional<BWIndexPath>& indexPath,
                                                                          uint64_t count) {
  if (!indexPath) return std::nullopt;
  // The row must be below the count, or the unsigned subtraction wraps. With four rows, row 0
  // becomes 3 and row 1 becomes 2.
  return BWIndexPath{indexPath->section, static_cast<size_t>(invertIndex(indexPath->row, count))};
}

BWResultsObject BWPlayHistoryResultsController::objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const {
  uint64_t n = numberOfObjectsInSection(0);
  // Refuses rows outside the list before inverting; with an empty list that is every row.
  if (!indexPath || indexPath->row >= n) return {};
  return BWListResultsController::objectAtIndexPath(invertIndexPath(indexPath, n));
}

std::optional<BWIndexPath> BWPlayHistoryResultsController::indexPathForObject(const BWResultsObject& object) const {
  auto found = BWListResultsController::indexPathForObject(object);
  // kNotFound is a marker and not a row, so it must not be inverted into a number that looks like
  // one.
  if (!found || found->row == kNotFound) return BWIndexPath{0, kNotFound};
  return invertIndexPath(found, numberOfObjectsInSection(0));
}

void BWPlayHistoryResultsController::generatorDidChangeObject(BWResultsChangeGenerator& generator,
                                                              const BWResultsObject& object,
                                                              std::optional<BWIndexPath> indexPath,
                                                              BWResultsChangeType type,
                                                              std::optional<BWIndexPath> newIndexPath) {
  // When a newer episode joins three rows, its fetch row 0 becomes display row 4 - 1 - 0 = 3. The
  // oldest moves from fetch row 2 to 3, which is display row 3 - 1 - 2 = 0 before and 4 - 1 - 3 =
  // 0 after. One count for both sides would misplace one of them.
  BWListResultsController::generatorDidChangeObject(generator, object, invertIndexPath(indexPath, previousCount_), type,
                                                    invertIndexPath(newIndexPath, newCount_));
}
