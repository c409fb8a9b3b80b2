/*
 * Answers play-list questions partly from a cached vector of media items and partly from the
 * manifest itself. Index, count, name and availability are read from the manifest at each call,
 * while the items come from the cache. After a manifest change the two can therefore disagree
 * until the reload queued on the main queue has run. The reload only empties the cache; the next
 * call that needs items fills it.
 */
#include "podcasts/Source/QTV/BWTVPlaylist.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Source/QTV/BWTVMediaItem.h"

// The constructor cannot schedule the reload itself: weak_from_this() is empty until a shared_ptr
// owns the object, and the queued task would then find nothing to reload.
std::shared_ptr<BWTVPlaylist> BWTVPlaylist::create(std::shared_ptr<RWPlayerManifest> manifest) {
  std::shared_ptr<BWTVPlaylist> playlist(new BWTVPlaylist(std::move(manifest)));
  if (playlist->manifest_) {
    std::weak_ptr<BWTVPlaylist> weak = playlist;
    const int64_t identity = playlist->manifest_->identity();
    auto& centre = plat::LocalNotificationCenter::shared();
    playlist->tokens_.push_back(centre.addObserver(
        RWPlayerManifest::kDidChangeNotification, [weak, identity](const std::string&, const plat::ValueRef& info) {
          // The notification centre is shared, so changes of other manifests arrive here too. The
          // identity is captured by value, so they are dropped without locking the list.
          if (RWPlayerManifest::senderOf(info) != identity) return;
          if (auto self = weak.lock()) self->scheduleReload();
        }));
    // The current item is asked for at each question: nothing to keep.
    playlist->tokens_.push_back(centre.addObserver(RWPlayerManifest::kCurrentItemDidChangeNotification,
                                                   [](const std::string&, const plat::ValueRef&) {}));
  }
  playlist->scheduleReload();
  return playlist;
}

BWTVPlaylist::BWTVPlaylist(std::shared_ptr<RWPlayerManifest> manifest) : manifest_(std::move(manifest)) {
  setEndAction(0);
}

BWTVPlaylist::~BWTVPlaylist() {
  // A manifest notice on another thread may be running: it holds no pointer to us, only a weak one.
  for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t, false);
}

void BWTVPlaylist::scheduleReload() {
  std::weak_ptr<BWTVPlaylist> weak = weak_from_this();
  plat::SerialQueue::main()->async([weak] {
    if (auto self = weak.lock()) self->_reloadManifest();
  });
}

void BWTVPlaylist::_reloadManifest() {
  notices().change("upcomingItems", [this] { trackList_.reset(); });
}

std::vector<plat::ui::TVMediaItemRef> BWTVPlaylist::trackList() {
  if (!trackList_) {
    std::vector<plat::ui::TVMediaItemRef> list;
    // Without a manifest the loop never runs, and the empty list is cached like a full one.
    for (uint64_t i = 0; manifest_ && i < manifest_->count(); ++i)
      list.push_back(std::make_shared<BWTVMediaItem>(manifest_->objectAtIndex(i)));
    trackList_ = std::move(list);
  }
  return *trackList_;
}

uint64_t BWTVPlaylist::currentManifestIndex() { return manifest_ ? manifest_->currentIndex() : RWPlayerManifest::kNone; }

int64_t BWTVPlaylist::activeListIndex() {
  uint64_t index = currentManifestIndex();
  return index == RWPlayerManifest::kNone ? 0 : static_cast<int64_t>(index);
}

uint64_t BWTVPlaylist::count() { return manifest_ ? manifest_->count() : 0; }

plat::ui::TVMediaItemRef BWTVPlaylist::currentMediaItem() {
  auto list = activeList();
  auto index = static_cast<uint64_t>(activeListIndex());
  // The manifest's index may be ahead of the cached list: with 2 items cached and the index
  // already 2, the answer is null until the reload.
  return index < list.size() ? list[index] : nullptr;
}

plat::ui::TVMediaItemRef BWTVPlaylist::nextMediaItem() {
  // From index 2 of 3 this leaves the manifest without a current item, so the first entry is
  // returned.
  if (manifest_) manifest_->next();
  return currentMediaItem();
}

plat::ui::TVMediaItemRef BWTVPlaylist::previousMediaItem() {
  if (manifest_) manifest_->previous();
  return currentMediaItem();
}

bool BWTVPlaylist::moreItemsAvailable(int64_t direction) {
  if (!manifest_) return false;
  if (direction == kForward) return manifest_->hasNext();
  if (direction == kBackward) return manifest_->hasPrevious();
  return false;
}

std::string BWTVPlaylist::name() { return manifest_ && manifest_->title() ? *manifest_->title() : std::string(); }
