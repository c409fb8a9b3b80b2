#include "podcasts/Source/Classes/Support/BWBaseEpisodeListManifest.h"

#include <algorithm>

#include "platform/activity/UserActivity.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace {
std::optional<std::string> present(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}
}  // namespace

BWBaseEpisodeListManifest::BWBaseEpisodeListManifest(std::optional<std::string> initialEpisodeUuid)
    : initialEpisodeUuid_(std::move(initialEpisodeUuid)) {}

const RWPlayerManifest::Class& BWBaseEpisodeListManifest::manifestClass() const {
  static const Class& c = *new Class{"BWBaseEpisodeListManifest", std::nullopt, nullptr};
  return c;
}

uint64_t BWBaseEpisodeListManifest::count() {
  std::lock_guard lock(uuidsMutex_);
  return episodeUuids_.size();
}

std::vector<std::string> BWBaseEpisodeListManifest::episodeUuids() const {
  std::lock_guard lock(uuidsMutex_);
  return episodeUuids_;
}

bool BWBaseEpisodeListManifest::isInitialPrepare() const {
  std::lock_guard lock(uuidsMutex_);
  return isInitialPrepare_;
}

void BWBaseEpisodeListManifest::setEpisodeUuids(std::vector<std::string> uuids) {
  std::lock_guard lock(uuidsMutex_);
  episodeUuids_ = std::move(uuids);
}

RWPlayerManifest::ItemRef BWBaseEpisodeListManifest::objectAtIndex(uint64_t index) {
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

void BWBaseEpisodeListManifest::setCurrentItem(ItemRef item) {
  auto held = std::dynamic_pointer_cast<BWPlayerItem>(currentItem());
  auto fresh = std::dynamic_pointer_cast<BWPlayerItem>(item);
  if (held && fresh && held != fresh && held->manifestIndex() == fresh->manifestIndex() && held->episodeUuid() &&
      !held->episodeUuid()->empty() && held->episodeUuid() == fresh->episodeUuid())
    return;
  RWPlayerManifest::setCurrentItem(std::move(item));
}

uint64_t BWBaseEpisodeListManifest::indexOfUuid(const std::string& uuid) const {
  std::lock_guard lock(uuidsMutex_);
  auto it = std::find(episodeUuids_.begin(), episodeUuids_.end(), uuid);
  return it == episodeUuids_.end() ? kNone : static_cast<uint64_t>(it - episodeUuids_.begin());
}

void BWBaseEpisodeListManifest::postManifestDidChangeNotification() {
  if (auto item = std::dynamic_pointer_cast<BWPlayerItem>(currentItem())) {
    if (indexOfUuid(item->episodeUuid().value_or("")) == kNone) setCurrentIndex(kNone);
  }
  bool prepare = false;
  {
    std::lock_guard lock(uuidsMutex_);
    prepare = isInitialPrepare_ && !episodeUuids_.empty();
  }
  if (prepare && !currentItem()) {
    if (initialEpisodeUuid_) {
      setCurrentIndex(indexOfUuid(*initialEpisodeUuid_));
    } else if (defaultToInitialIndexZero()) {
      setCurrentIndex(0);
    }
    std::lock_guard lock(uuidsMutex_);
    isInitialPrepare_ = false;
  }
  RWPlayerManifest::postManifestDidChangeNotification();
}

std::shared_ptr<BWPlayerItem> BWBaseEpisodeListManifest::mediaItemForEpisodeWithUUID(const std::string& uuid) {
  std::shared_ptr<BWPlayerItem> item;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, uuid);
    item = episode ? _mediaItemForEpisode(episode) : std::make_shared<BWPlayerItem>();
  });
  return item;
}

std::shared_ptr<BWPlayerItem> BWBaseEpisodeListManifest::_mediaItemForEpisode(const BWEpisode& episode) {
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

std::optional<std::string> BWBaseEpisodeListManifest::episodeUuidForActivity(const plat::activity::UserActivity& activity) {
  auto guid = activity.userInfoEntry("itemIdentifier");
  if (!guid || !guid->is(plat::Kind::String)) return std::nullopt;
  auto feed = activity.userInfoEntry("containerIdentifier");
  std::optional<std::string> uuid;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    auto found = ManagedObjectContextBWAdditions::objectsInEntity(
        *ctx, BWEpisode::kEntityName, PredicateBWAdditions::format("%K = %@", {"guid", guid->str()}), {}, false);
    if (found.empty()) return;
    // A guid is a feed's own: another podcast may use the same one, so the
    // episode of the podcast the activity names comes first.
    BWEpisode chosen(found.front());
    if (found.size() > 1 && feed && feed->is(plat::Kind::String)) {
      for (const auto& o : found) {
        BWEpisode e(o);
        if (BWPodcast p = e.podcast(); p && p.feedURL() == feed->str()) {
          chosen = e;
          break;
        }
      }
    }
    uuid = present(chosen.uuid());
  });
  return uuid;
}
