/*
 * Builds a queue from an episode and a section type by looking up the episode's podcast and taking
 * the predicate, play order and title from it. The base does the fetching; this class keeps the
 * sort descriptors in step with the podcast and asks for a refetch when they change. The activity
 * stores the section type, and createManifestForActivity() passes it back to create() with the
 * episode uuid, so the queue is rebuilt from the library rather than copied.
 */
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"

#include "platform/activity/UserActivity.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"

const RWPlayerManifest::Class& BWPodcastManifest::podcastClass() {
  static const Class& c = *new Class{"BWPodcastManifest", std::string("podcast"), &BWPodcastManifest::createManifestForActivity};
  return c;
}

const RWPlayerManifest::Class& BWPodcastManifest::manifestClass() const { return podcastClass(); }

BWPodcastManifest::BWPodcastManifest(const std::string& initialEpisodeUuid, PredicateRef predicate)
    : BWPredicateManifest(initialEpisodeUuid, std::move(predicate), std::nullopt) {}

std::shared_ptr<BWPodcastManifest> BWPodcastManifest::create(const std::string& initialEpisodeUuid, uint64_t sectionType) {
  if (initialEpisodeUuid.empty()) return nullptr;
  std::string podcastUuid, title;
  Sorts sorts;
  PredicateRef predicate;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // Library objects stay inside the block and plain values leave it. An early return leaves
  // podcastUuid empty, which is the failure signal tested afterwards.
  ctx->performAndWait([&] {
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, initialEpisodeUuid);
    if (!episode) return;
    BWPodcast podcast = episode.podcast();
    if (!podcast) return;
    podcastUuid = podcast.uuid();
    title = podcast.title();
    sorts = podcast.sortDescriptorsForPlayOrder();
    predicate = BWPodcastDetailDataSource::predicateForPlayingPodcast(podcast, sectionType);
  });
  if (podcastUuid.empty()) return nullptr;
  // A section type without episodes tracks nothing but the initial episode.
  if (!predicate) predicate = PredicateBWAdditions::falsePredicate();
  std::shared_ptr<BWPodcastManifest> m(new BWPodcastManifest(initialEpisodeUuid, predicate));
  m->startObservingNotifications();
  m->podcastUuid_ = podcastUuid;
  m->sectionType_ = sectionType;
  // Replaces the default order that the base constructor chose for nullopt.
  m->setSortDescriptors(sorts);
  if (!title.empty()) m->setTitle(title);
  m->_observeAllPropertyChangesForEntityName(BWPodcast::kEntityName,
                                             PredicateBWAdditions::format("%K = %@", {"uuid", podcastUuid}));
  return m;
}

void BWPodcastManifest::_propertyDidChange() {
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  Sorts sorts;
  // Tells a podcast that is gone from one with no sort descriptors: the first keeps the queue's
  // present order.
  bool found = false;
  ctx->performAndWait([&] {
    BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, podcastUuid_);
    if (!podcast) return;
    found = true;
    sorts = podcast.sortDescriptorsForPlayOrder();
  });
  if (!found) return;
  // A podcast change that leaves the play order alone ends here without a refetch.
  if (sameSortDescriptors(sortDescriptors(), sorts)) return;
  // Set before the refetch is queued, as _refetch() copies the descriptors into its request.
  setSortDescriptors(sorts);
  std::weak_ptr<BWPredicateManifest> weak = std::static_pointer_cast<BWPredicateManifest>(shared_from_this());
  RWAVPlayer::performAsync([weak] {
    if (auto self = weak.lock()) self->_refetch();
  });
}

RWPlayerManifest::ActivityRef BWPodcastManifest::activity() {
  auto a = BWPredicateManifest::activity();
  if (!a) return a;
  a->setEligibleForPublicIndexing(true);
  a->addUserInfoEntry(kSectionTypeKey, plat::Value::int64(static_cast<int64_t>(sectionType_)));
  return a;
}

RWPlayerManifest::ManifestRef BWPodcastManifest::createManifestForActivity(const plat::activity::UserActivity& activity) {
  uint64_t sectionType = 0;
  if (auto v = activity.userInfoEntry(kSectionTypeKey)) {
    int64_t n = 0;
    // An entry that is missing, does not read as a number or is negative leaves section type 0;
    // casting -1 would give 18446744073709551615.
    if (v->numberAs(n) && n >= 0) sectionType = static_cast<uint64_t>(n);
  }
  auto uuid = episodeUuidForActivity(activity);
  if (!uuid || uuid->empty()) return nullptr;
  return create(*uuid, sectionType);
}
