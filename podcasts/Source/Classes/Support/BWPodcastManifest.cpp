#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"

#include <algorithm>

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace {
std::optional<std::string> present(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}
}  // namespace

const RWPlayerManifest::Class& BWPodcastManifest::manifestClass() const {
  static const Class& c = *new Class{"BWPodcastManifest", std::string("podcast"), nullptr};
  return c;
}

std::shared_ptr<BWPodcastManifest> BWPodcastManifest::create(const std::string& initialEpisodeUuid, uint64_t sectionType) {
  if (initialEpisodeUuid.empty()) return nullptr;
  std::string podcastUuid, title;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, initialEpisodeUuid);
    if (!episode) return;
    BWPodcast podcast = episode.podcast();
    if (!podcast) return;
    podcastUuid = podcast.uuid();
    title = podcast.title();
  });
  if (podcastUuid.empty()) return nullptr;
  std::shared_ptr<BWPodcastManifest> manifest(new BWPodcastManifest);
  manifest->initialEpisodeUuid_ = initialEpisodeUuid;
  manifest->podcastUuid_ = podcastUuid;
  manifest->sectionType_ = sectionType;
  manifest->setTitle(present(title));
  return manifest;
}

void BWPodcastManifest::_load() {
  std::vector<std::string> uuids;
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  ctx->performAndWait([&] {
    BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, podcastUuid_);
    if (!podcast) return;
    for (const auto& o : ManagedObjectContextBWAdditions::objectsInEntity(
             *ctx, BWEpisode::kEntityName, BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcastUuid_),
             podcast.sortDescriptorsForPlayOrder()))
      uuids.push_back(BWEpisode(o).uuid());
  });
  uint64_t index = kNone;
  if (auto it = std::find(uuids.begin(), uuids.end(), initialEpisodeUuid_); it != uuids.end())
    index = static_cast<uint64_t>(it - uuids.begin());
  {
    std::lock_guard lock(uuidsMutex_);
    episodeUuids_ = std::move(uuids);
  }
  postManifestDidChangeNotification();
  setCurrentIndex(index);
}

uint64_t BWPodcastManifest::count() {
  std::lock_guard lock(uuidsMutex_);
  return episodeUuids_.size();
}

RWPlayerManifest::ItemRef BWPodcastManifest::objectAtIndex(uint64_t index) {
  std::string uuid;
  {
    std::lock_guard lock(uuidsMutex_);
    if (index >= episodeUuids_.size()) return nullptr;
    uuid = episodeUuids_[index];
  }
  auto item = mediaItemForEpisodeWithUUID(uuid);
  item->setManifestIndex(index);
  item->setManifest(shared_from_this());
  return item;
}

std::shared_ptr<BWPlayerItem> BWPodcastManifest::mediaItemForEpisodeWithUUID(const std::string& uuid) {
  std::shared_ptr<BWPlayerItem> item;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, uuid);
    item = episode ? mediaItemForEpisode(episode) : std::make_shared<BWPlayerItem>();
  });
  return item;
}

std::shared_ptr<BWPlayerItem> BWPodcastManifest::mediaItemForEpisode(const BWEpisode& episode) {
  auto item = std::make_shared<BWPlayerItem>(episode.bestUrl());
  item->setTitle(present(episode.bestTitle()));
  item->setEpisodeStoreId(episode.storeTrackId());
  item->setEpisodeUuid(present(episode.uuid()));
  item->setEpisodeGuid(present(episode.guid()));
  item->setDuration(episode.duration());
  item->setPlayhead(episode.playhead());
  item->setIsVideo(episode.isVideo());
  item->setPubDate(episode.pubDate());
  item->setEpisodePID(episode.persistentID());
  if (BWPodcast podcast = episode.podcast()) {
    item->setPodcastFeedUrl(present(podcast.feedURL()));
    item->setPodcastStoreId(podcast.storeCollectionId());
    item->setAlbum(present(podcast.title()));
    item->setAuthor(present(podcast.author()));
    item->setPodcastUuid(present(podcast.uuid()));
  }
  return item;
}
