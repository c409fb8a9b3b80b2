/*
 * Hands due podcasts to BWFeedUpdateManager by two routes: uuids that just entered the fetch,
 * through resultsChanged, and the whole current result, through _reCheck, once low power mode
 * ends. Both meet in checkAutoDownloadsForUuids, which reads the mode afresh. lowPower_ is only
 * the last mode seen, kept to detect the change; powerMutex_ guards it because start and the main
 * queue both use it.
 */
#include "podcasts/Source/Classes/Database/Updater/BWFeedUpdateProcessor.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/filewatch/WatchedFile.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

// Constructor and destructor are defined here, where WatchedFile is complete; the header only
// declares it, and unique_ptr needs the full type to delete it.
BWFeedUpdateProcessor::BWFeedUpdateProcessor() = default;
BWFeedUpdateProcessor::~BWFeedUpdateProcessor() = default;

std::string BWFeedUpdateProcessor::entityName() const { return BWPodcast::kEntityName; }

BWBaseProcessor::PredicateRef BWFeedUpdateProcessor::predicate() const {
  return PredicateBWAdditions::AND(BWPodcastPredicate::predicateForAllPodcasts(),
                                   BWPodcastPredicate::predicateForUpdatablePodcasts());
}

void BWFeedUpdateProcessor::resultsChanged(const std::set<std::string>&, const std::set<std::string>& insertedIds) {
  checkAutoDownloadsForUuids({insertedIds.begin(), insertedIds.end()});
}

void BWFeedUpdateProcessor::start() {
  BWBaseProcessor::start();
  {
    std::lock_guard<std::mutex> g(powerMutex_);
    lowPower_ = _isLPMEnabled();
  }
  // The watch is the main run loop's.
  plat::SerialQueue::main()->async([this] {
    auto file = plat::WatchedFile::create(plat::paths::map(kRadioPreferencesPath), [this] { _lpmDidChange(); });
    // A watch that cannot be scheduled is released when this block ends; the check below runs
    // either way.
    if (file && file->schedule()) {
      std::lock_guard<std::mutex> g(powerMutex_);
      powerFile_ = std::move(file);
    }
    // The mode was read at start; an end of it before the watch was made
    // would hand nothing over.
    _lpmDidChange();
  });
}

void BWFeedUpdateProcessor::checkAutoDownloadsForUuids(const std::vector<std::string>& uuids) {
  // Uuids dropped in low power mode are not remembered. Those still due when it ends are found
  // again by _reCheck.
  if (uuids.empty() || _isLPMEnabled()) return;
  BWFeedUpdateManager::sharedInstance().updatePodcastsWithUUIDs(uuids, false, nullptr);
}

bool BWFeedUpdateProcessor::_isLPMEnabled() {
  plat::ValueRef root = plat::plist::readFile(plat::paths::map(kRadioPreferencesPath));
  // A missing file, a root that is no dictionary, a missing key and a non-Boolean value all count
  // as mode off.
  if (!root || !root->is(plat::Kind::Dictionary)) return false;
  plat::ValueRef value = root->entry("LowPowerMode");
  return value && value->is(plat::Kind::Boolean) && value->boolValue();
}

void BWFeedUpdateProcessor::_lpmDidChange() {
  const bool now = _isLPMEnabled();
  bool was;
  {
    std::lock_guard<std::mutex> g(powerMutex_);
    // Read and replaced under one lock, so if two calls both find the mode off, only the first
    // sees it as just ended and rechecks.
    was = lowPower_;
    lowPower_ = now;
  }
  if (was && !now) _reCheck();
}

void BWFeedUpdateProcessor::_reCheck() {
  enqueueWorkBlock([this] {
    std::vector<std::string> uuids;
    results([&](const Objects& podcasts) {
      for (const auto& p : podcasts) uuids.push_back(BWPodcast(p).uuid());
    });
    // results has filled the list by now, and the update is requested outside the observer's
    // block.
    checkAutoDownloadsForUuids(uuids);
  });
}
