/*
 * Turns a play request into a manifest and passes it to the player controller. Each play method
 * builds its manifest through a helper, where null means there is nothing to play, and all of them
 * end in _playManifest, which settles that case. The helpers choose an episode inside a library
 * context block and make a podcast manifest from it, or fall back to the unplayed episodes when
 * nothing can be resumed.
 */
#include "podcasts/Source/Classes/Utility/BWVoxaUtil.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlaylistManifest.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUnplayedManifest.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
using P = PredicateBWAdditions;

// Runs `f` synchronously on the calling thread's main-or-private context.
template <typename F>
void onLibrary(F&& f) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] { f(*ctx); });
}

// Null when nothing is unplayed, so the caller reports failure instead of starting an empty queue.
// Without a value the manifest's own default order applies.
std::shared_ptr<BWPlayerManifest> unplayed(std::optional<bool> newestToOldest) {
  if (BWPodcast::totalUnplayedCount() == 0) return nullptr;
  return newestToOldest ? BWUnplayedManifest::create(std::nullopt, *newestToOldest)
                        : BWUnplayedManifest::create(std::nullopt);
}

}  // namespace

bool BWVoxaUtil::_playManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason, bool interactive,
                               Completion completion) {
  auto controller = BWPlayerController::sharedInstance();
  // The completion is either called here with false or moved to the controller, never both. A true
  // result means only that the manifest was handed over, not that playback began.
  if (!manifest || !controller) {
    if (completion) completion(false);
    return false;
  }
  controller->playManifest(std::move(manifest), reason, interactive, std::move(completion));
  return true;
}

bool BWVoxaUtil::playMyPodcasts(uint64_t reason, bool interactive, Completion completion) {
  return _playManifest(manifestForPlayMyPodcasts(), reason, interactive, std::move(completion));
}

bool BWVoxaUtil::playMyPodcastsWithPlaybackOrder(uint64_t order, uint64_t reason, bool interactive,
                                                 Completion completion) {
  return _playManifest(_manifestForPlayMyPodcastsWithPlaybackOrder(order), reason, interactive, std::move(completion));
}

bool BWVoxaUtil::playPodcastUuid(const std::string& uuid, uint64_t reason, bool interactive, Completion completion,
                                 uint64_t order) {
  return _playManifest(manifestForPlayPodcastUuid(uuid, order), reason, interactive, std::move(completion));
}

bool BWVoxaUtil::playStationUuid(const std::optional<std::string>& uuid, uint64_t reason, bool interactive,
                                 Completion completion) {
  std::shared_ptr<BWPlayerManifest> manifest;
  // A missing or empty uuid leaves the manifest null, and _playManifest then answers false.
  if (uuid && !uuid->empty()) manifest = BWPlaylistManifest::create(*uuid, std::nullopt);
  return _playManifest(std::move(manifest), reason, interactive, std::move(completion));
}

std::shared_ptr<BWPlayerManifest> BWVoxaUtil::manifestForPlayMyPodcasts() {
  std::shared_ptr<BWPlayerManifest> manifest;
  bool found = false;
  onLibrary([&](Context& ctx) {
    BWEpisode resume = episodeToResumeWithContext(ctx);
    if (!resume) return;
    // Set apart from the manifest itself: once an episode to resume exists, its manifest is
    // returned even if null, and the unplayed list is not tried.
    found = true;
    manifest = _podcastManifestWithInitialEpisode(resume);
  });
  if (found) return manifest;
  return unplayed(std::nullopt);
}

// The explicit orders skip resuming altogether: they go straight to the unplayed episodes, even
// when an episode is half played.
std::shared_ptr<BWPlayerManifest> BWVoxaUtil::_manifestForPlayMyPodcastsWithPlaybackOrder(uint64_t order) {
  if (order == kOldestFirst) return unplayed(false);
  if (order == kNewestFirst) return unplayed(true);
  return manifestForPlayMyPodcasts();
}

std::shared_ptr<BWPlayerManifest> BWVoxaUtil::manifestForPlayPodcastUuid(const std::string& uuid, uint64_t order) {
  std::shared_ptr<BWPlayerManifest> manifest;
  onLibrary([&](Context& ctx) {
    BWEpisode episode;
    // An explicit order looks only at the podcast's user episodes. Any other value, not just
    // kDefaultOrder, takes the default choice, which may resume a played episode.
    if (order == kOldestFirst || order == kNewestFirst) {
      if (uuid.empty()) return;
      BWPodcast podcast = BWPodcast::podcastForUuid(ctx, uuid);
      if (!podcast) return;
      episode = order == kNewestFirst ? podcast.newestUserEpisode() : podcast.oldestUserEpisode();
    } else {
      // This runs its own performAndWait inside the one from onLibrary, so it relies on the
      // context allowing nested calls.
      episode = defaultEpisodeToPlayForPodcastUuid(uuid, ctx);
    }
    // The episode may be empty here, for instance when the podcast has no user episodes; the
    // helper turns that into a null manifest.
    manifest = _podcastManifestWithInitialEpisode(episode);
  });
  return manifest;
}

std::shared_ptr<BWPlayerManifest> BWVoxaUtil::_podcastManifestWithInitialEpisode(const BWEpisode& episode) {
  if (!episode) return nullptr;
  std::string uuid;
  bool user = false;
  // Managed properties are read inside the episode's own context. Only the plain uuid and flag
  // leave the block, and the manifest is created from those.
  episode.context()->performAndWait([&] {
    uuid = episode.uuid();
    user = episode.isUserEpisode();
  });
  return BWPodcastManifest::create(uuid, user ? BWPodcastDetailDataSource::kSectionUserEpisodes
                                              : BWPodcastDetailDataSource::kSectionFeed);
}

BWEpisode BWVoxaUtil::defaultEpisodeToPlayForPodcastUuid(const std::string& uuid, Context& ctx) {
  if (uuid.empty()) {
    RW_LOG("Cannot find default episode for podcast without a podcast uuid.");
    return BWEpisode();
  }
  BWEpisode result;
  ctx.performAndWait([&] {
    BWPodcast podcast = BWPodcast::podcastForUuid(ctx, uuid);
    if (!podcast) return;
    // The first match wins: the last played episode if its playhead can be resumed, the user
    // episode after it, the first user episode not played, then the newest episode. If the last
    // played one was finished and nothing follows it, an earlier unplayed episode is therefore
    // chosen before the newest.
    BWEpisode recent = podcast.mostRecentlyPlayedEpisode();
    if (recent && recent.isPlayheadResumable()) {
      result = recent;
      return;
    }
    if (recent) result = podcast.userEpisodeAfterEpisode(recent);
    if (!result) result = podcast.firstUserEpisodeNotPlayed();
    if (!result) result = podcast.newestEpisode();
  });
  return result;
}

// Takes the first podcast, in the order of the recently played list, that offers an episode to
// resume; empty when none does.
BWEpisode BWVoxaUtil::episodeToResumeWithContext(Context& ctx) {
  for (const BWPodcast& podcast : recentlyPlayedPodcastsWithContext(ctx))
    if (BWEpisode episode = podcast.episodeToResume()) return episode;
  return BWEpisode();
}

BWEpisode BWVoxaUtil::episodeMostRecentlyPlayedWithContext(Context& ctx) {
  BWEpisode result;
  ctx.performAndWait([&] {
    // Both conditions must hold, so episodes of hidden podcasts and of external type are passed
    // over even if played last.
    auto predicate = P::AND(BWEpisodePredicate::predicateForPodcastIsHidden(false),
                            BWEpisodePredicate::predicateForExternalType(false));
    auto found = Ops::objectsInEntity(ctx, BWEpisode::kEntityName, predicate, {{"lastDatePlayed", false}}, false, 1);
    // The fetch is limited to one object, so the front is the whole result; with no match the
    // returned episode stays empty.
    if (!found.empty()) result = BWEpisode(found.front());
  });
  return result;
}

std::vector<BWPodcast> BWVoxaUtil::recentlyPlayedPodcastsWithContext(Context& ctx, size_t limit,
                                                                     const std::vector<std::string>& uuidsToExclude) {
  std::vector<BWPodcast> out;
  ctx.performAndWait([&] {
    auto predicate = BWPodcastPredicate::predicateForAllPodcasts();
    // Added only when there is something to exclude. %K takes the attribute name and %@ the list
    // of uuids.
    if (!uuidsToExclude.empty()) predicate = P::AND(predicate, P::format("NOT (%K IN %@)", {"uuid", uuidsToExclude}));
    for (auto& object : Ops::objectsInEntity(ctx, BWPodcast::kEntityName, predicate, {{"lastDatePlayed", false}}, false, limit))
      out.emplace_back(object);
  });
  return out;
}
