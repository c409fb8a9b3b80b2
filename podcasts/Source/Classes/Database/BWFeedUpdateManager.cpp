/*
 * Starts feed downloads for one, several or all podcasts and reports how many began. A public call
 * queues a lambda on the work queue; the underscore methods it runs narrow the request down to
 * single podcasts, and all paths meet in the four-argument _updatePodcastWithUUID, which reads the
 * podcast on the import context and starts its download. The result then travels back through
 * completeOnMain. Reachability is checked before that last method, not inside it, so a new caller
 * of it has to check first.
 */
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"

#include "platform/app/Application.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/prefs/Preferences.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

using Ops = ManagedObjectContextBWAdditions;

namespace {

// Registration is a side effect of initialising this constant at load time; its value carries
// nothing else.
const bool registered = BWURLSessionManager::registerManagerClass<BWFeedUpdateManager>();

// An empty completion is dropped here, so callers may pass none. The result is copied into the
// lambda because the caller's frame is gone by the time the main queue runs it.
template <typename T>
void completeOnMain(std::function<void(T)> completion, T result) {
  if (completion) plat::SerialQueue::main()->async([completion = std::move(completion), result] { completion(result); });
}

// Without an application object the answer is false, and so is every phase other than active.
bool inForeground() {
  plat::app::Application* app = plat::app::Application::shared();
  return app && app->phase() == plat::app::Application::Phase::kActive;
}

}  // namespace

void BWFeedUpdateManager::updateAllPodcasts(CountCompletion completion) {
  (void)registered;
  // The lambda is mutable so that the captured completion can be moved out rather than copied. The
  // count is an argument of completeOnMain, so the work has ended before anything is posted to the
  // main queue.
  workQueue()->async([this, completion = std::move(completion)]() mutable {
    completeOnMain(std::move(completion), _updateAllPodcastsUserInitiated(true, false));
  });
}

void BWFeedUpdateManager::updateAllPodcastsForBackgroundFetch(CountCompletion completion) {
  workQueue()->async([this, completion = std::move(completion)]() mutable {
    completeOnMain(std::move(completion), _updateAllPodcastsUserInitiated(false, true));
  });
}

void BWFeedUpdateManager::updatePodcastsWithUUIDs(const std::vector<std::string>& uuids, bool userInitiated,
                                                  CountCompletion completion) {
  workQueue()->async([this, uuids, userInitiated, completion = std::move(completion)]() mutable {
    completeOnMain(std::move(completion), _updatePodcastsWithUUIDs(uuids, userInitiated, false));
  });
}

void BWFeedUpdateManager::updatePodcastWithUUID(const std::string& uuid, bool userInitiated, bool forced,
                                                FlagCompletion completion) {
  workQueue()->async([this, uuid, userInitiated, forced, completion = std::move(completion)]() mutable {
    bool started = false;
    // The list methods test reachability themselves, but the single-podcast method does not, hence
    // the test here. The completion still runs when the update is skipped, with false.
    if (abortUpdatesIfNetworkUnreachable(userInitiated))
      RW_LOG("Skipping feed update do to network not being reachable");
    else
      started = _updatePodcastWithUUID(uuid, userInitiated, forced, false);
    completeOnMain(std::move(completion), started);
  });
}

bool BWFeedUpdateManager::isPodcastUpdatable(const BWPodcast& podcast, bool userInitiated, bool forced) {
  // The feed-dark test comes first, so neither the user nor a forced update gets past it.
  if (!podcast || podcast.isPastFeedDark()) return false;
  if (userInitiated || forced) return true;
  auto ctx = podcast.context();
  if (!ctx) return false;
  // The interval is judged by a store query limited to this one podcast, so the count acts as a
  // yes or no. On the hourly setting, a podcast updated 1800 seconds ago gives 0 and is not due;
  // at 7200 seconds it matches and is due.
  auto predicate = PredicateBWAdditions::AND(BWPodcastPredicate::predicateForPodcastUUID(podcast.uuid()),
                                             BWPodcastPredicate::predicateForUpdatablePodcasts());
  return Ops::countOfObjectsInEntity(*ctx, BWPodcast::kEntityName, predicate) > 0;
}

size_t BWFeedUpdateManager::_updateAllPodcastsUserInitiated(bool userInitiated, bool useBackgroundFetch) {
  if (abortUpdatesIfNetworkUnreachable(userInitiated)) {
    RW_LOG("Skipping feed update do to network not being reachable");
    return 0;
  }
  auto ctx = BWLibrary::sharedInstance().importContext();
  std::vector<std::string> uuids;
  ctx->performAndWait([&] {
    for (const auto& row : Ops::objectDictionariesInEntity(*ctx, BWPodcast::kEntityName,
                                                          BWPodcastPredicate::predicateForAllPodcasts(),
                                                          {{"updatedDate", true}}, {"uuid"}, false)) {
      // Rows without a string uuid are skipped, as there is nothing to look them up by later.
      plat::ValueRef uuid = row.values ? row.values->entry("uuid") : nullptr;
      if (uuid && uuid->is(plat::Kind::String)) uuids.push_back(uuid->str());
    }
  });
  size_t count = _updatePodcastsWithUUIDs(uuids, userInitiated, useBackgroundFetch);
  // The date depends on podcasts having been found, not on downloads started: with 10 podcasts and
  // none due, count is 0 and the date is still written.
  if (!uuids.empty()) {
    BWUserDefaults::setDouble(BWConstants::kAllPodcastsLastUpdatedDate, plat::Clock::referenceNow());
    // Written through at once: other processes (and a restart) read the file.
    if (!plat::prefs::synchronize(BWConstants::kApplicationIdentifier, "mobile"))
      RW_LOG("Failed to write %@", BWConstants::kAllPodcastsLastUpdatedDate);
  }
  return count;
}

size_t BWFeedUpdateManager::_updatePodcastsWithUUIDs(const std::vector<std::string>& uuids, bool userInitiated,
                                                     bool useBackgroundFetch) {
  if (abortUpdatesIfNetworkUnreachable(userInitiated)) {
    RW_LOG("Skipping feed update do to network not being reachable");
    return 0;
  }
  size_t count = 0;
  // This is the three-argument overload, whose last argument is the background flag and which
  // passes forced as false. A uuid listed twice counts once while its first download is still
  // running.
  for (const auto& uuid : uuids)
    if (_updatePodcastWithUUID(uuid, userInitiated, useBackgroundFetch)) ++count;
  return count;
}

bool BWFeedUpdateManager::_updatePodcastWithUUID(const std::string& uuid, bool userInitiated, bool forced,
                                                 bool useBackgroundFetch) {
  auto ctx = BWLibrary::sharedInstance().importContext();
  bool updatable = false;
  std::optional<std::string> feedURL;
  // The podcast is touched only inside this block; just the flag and a copy of the URL leave it,
  // so the download starts without holding the context.
  ctx->performAndWait([&] {
    BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
    if (!podcast) return;
    updatable = isPodcastUpdatable(podcast, userInitiated, forced);
    feedURL = podcast.bestAvailableFeedURL();
    // The order matters: feedURL is tested before it is dereferenced.
    updatable = updatable && feedURL && !isUpdatingFeedUrl(*feedURL);
    if (updatable) {
      auto data = plat::Value::dictionary();
      data->setEntry("userInitiated", plat::Value::boolean(userInitiated));
      data->setEntry("foreground", plat::Value::boolean(inForeground()));
      data->setEntry("backgroundFetch", plat::Value::boolean(useBackgroundFetch));
      data->setEntry("podcast", podcast.metricsAdditionalData());
      // Recorded before the download is attempted, so an entry does not prove that one started.
      RWMetrics::recordUserAction("feed_update_podcast", data);
    }
  });
  if (!updatable || !feedURL) return false;
  // The look at the updating set above is a hint only: another thread may
  // start the URL since, and then this update is not one more.
  return startDownloadForFeedUrl(*feedURL, userInitiated, useBackgroundFetch);
}
