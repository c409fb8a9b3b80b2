/*
 * Holds the state of one queue entry and fills in the costly parts, the asset and the chapters,
 * when they are first asked for. A chapter request marks loading as started, has the asset load
 * its chapter locales, builds the list on the item's own queue and announces it on the main queue;
 * callers meanwhile get an empty answer instead of waiting. One non-recursive mutex guards the
 * asset, flags, times, chapters and cached artwork, so methods release it before calling another
 * method that takes it.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/activity/UserActivity.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/locale/Locale.h"
#include "platform/media/Asset.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItemChapters.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"

using plat::remote::NowPlayingInfo;

RWPlayerItem::RWPlayerItem() : chapterLoadingQueue_(plat::SerialQueue::create(kChapterLoadingQueueLabel)) {}

RWPlayerItem::RWPlayerItem(std::string url) : RWPlayerItem() { url_ = std::move(url); }

// The URL is read before the asset is moved into the member; a null asset leaves the URL empty.
RWPlayerItem::RWPlayerItem(AssetRef asset) : RWPlayerItem() {
  if (asset) url_ = asset->url();
  asset_ = std::move(asset);
}

RWPlayerItem::~RWPlayerItem() = default;

RWPlayerItem::AssetRef RWPlayerItem::createAssetForUrl(const std::string& url) { return plat::media::Asset::create(url); }

RWPlayerItem::AssetRef RWPlayerItem::asset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // makeAsset runs with the mutex held, so an override must not call methods of this item that
  // lock, such as duration() or asset(); that would deadlock. Holding it also ensures that two
  // simultaneous first callers share one asset.
  if (!asset_) asset_ = makeAsset(url_);
  return asset_;
}

RWPlayerItem::AssetRef RWPlayerItem::existingAsset() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asset_;
}

void RWPlayerItem::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The current asset's URL wins over url_, which setUrl() may have changed since. Chapters and
  // their loaded flag stay as they were.
  asset_ = makeAsset(asset_ ? asset_->url() : url_);
}

// The stored value answers while there is no asset or the asset reports no duration.
double RWPlayerItem::duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (asset_)
    if (auto d = asset_->duration()) return *d;
  return duration_;
}

void RWPlayerItem::setDuration(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  duration_ = seconds;
}

double RWPlayerItem::playhead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playhead_;
}

void RWPlayerItem::setPlayhead(double seconds) {
  {
    // The inner scope ends the lock before the activity is refreshed, because updateActivity()
    // reads playhead(), which takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    playhead_ = seconds;
  }
  if (auto owner = manifest())
    if (auto activity = owner->activity()) updateActivity(activity.get());
}

bool RWPlayerItem::isVideo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Asks for the visual track only once the tracks are loaded. From then on both must agree: a
  // stored true with an audio-only asset gives false, while a stored false stays false whatever
  // the asset contains.
  if (asset_ && asset_->statusOfValueForKey(plat::media::Asset::kTracksKey) == plat::media::Asset::KeyStatus::kLoaded)
    return isVideo_ && asset_->hasVisualTrack();
  return isVideo_;
}

void RWPlayerItem::setIsVideo(bool isVideo) {
  std::lock_guard<std::mutex> lock(mutex_);
  isVideo_ = isVideo;
}

bool RWPlayerItem::isLocal() const {
  auto hasScheme = [&](std::string_view scheme) {
    // The length check comes first so that the index stays in range; the colon must follow the
    // scheme directly, so "files:" does not match "file".
    if (url_.size() <= scheme.size() || url_[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), url_.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  return (!url_.empty() && url_.front() == '/') || hasScheme("file") || hasScheme(kMediaLibraryScheme);
}

bool RWPlayerItem::isPlayable() { return true; }

void RWPlayerItem::notifyUserIsNotPlayable() {}

NowPlayingInfo RWPlayerItem::nowPlayingInfo() {
  NowPlayingInfo info;
  auto& values = info.values;
  if (author_) values->setEntry(NowPlayingInfo::kArtist, plat::Value::string(*author_));
  if (title_) values->setEntry(NowPlayingInfo::kTitle, plat::Value::string(*title_));
  values->setEntry(NowPlayingInfo::kPlaybackDuration, plat::Value::float64(duration()));
  if (album_) values->setEntry(NowPlayingInfo::kAlbumTitle, plat::Value::string(*album_));
  // Counting starts chapter loading if nothing has yet, so an early call usually reports 0 and a
  // later one the real count.
  values->setEntry(NowPlayingInfo::kChapterCount, plat::Value::int64(static_cast<int64_t>(timeChapters().size())));
  info.artwork = cachedArtworkItem();
  return info;
}

void RWPlayerItem::updateActivity(plat::activity::UserActivity* activity) {
  if (!activity) return;
  activity->setTitle(title_);
  activity->setSubtitle(album_);
  UserActivityRWAVPlayer::setItemTitle(*activity, title_);
  UserActivityRWAVPlayer::setContainerTitle(*activity, album_);
  UserActivityRWAVPlayer::setCurrentTime(*activity, playhead());
}

void RWPlayerItem::retrieveArtwork(ArtworkCompletion completion, plat::image::Size) {
  if (completion) completion(nullptr);
}

// The first artwork chapter covering the time wins, and it answers with whatever artwork()
// returns, null included; the requested size matters only for the fallback. Until the chapters
// have arrived, the fallback is used.
void RWPlayerItem::retrieveArtworkAtTime(ArtworkCompletion completion, plat::image::Size size, double time) {
  for (const auto& chapter : metadataChapters()) {
    if (chapter->metadataType() != RWPlayerChapterInfo::kArtwork) continue;
    // The end is exclusive: a chapter at 30 lasting 10 covers 30 up to just below 40, so at 40 an
    // adjoining next chapter takes over.
    if (chapter->time() <= time && time < chapter->time() + chapter->duration()) {
      if (completion) completion(chapter->artwork());
      return;
    }
  }
  retrieveArtwork(std::move(completion), size);
}

// Returns a copy of the list, so callers can iterate without the lock, but the chapter objects in
// it are shared. No value means not loaded or nothing found.
std::optional<RWPlayerItem::Chapters> RWPlayerItem::chapters() {
  if (!areChaptersLoaded()) loadChapters();
  std::lock_guard<std::mutex> lock(mutex_);
  return chapters_;
}

RWPlayerItem::Chapters RWPlayerItem::timeChapters() {
  Chapters out;
  if (auto all = chapters())
    std::copy_if(all->begin(), all->end(), std::back_inserter(out),
                 [](const ChapterRef& c) { return c->type() == RWPlayerChapterInfo::kTime; });
  return out;
}

RWPlayerItem::Chapters RWPlayerItem::metadataChapters() {
  Chapters out;
  if (auto all = chapters())
    std::copy_if(all->begin(), all->end(), std::back_inserter(out),
                 [](const ChapterRef& c) { return c->type() == RWPlayerChapterInfo::kMetadata; });
  return out;
}

void RWPlayerItem::setChapters(std::optional<Chapters> chapters) {
  std::lock_guard<std::mutex> lock(mutex_);
  chapters_ = std::move(chapters);
}

// True means that loading was started, not that chapters are there.
bool RWPlayerItem::areChaptersLoaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return areChaptersLoaded_;
}

void RWPlayerItem::setAreChaptersLoaded(bool loaded) {
  std::lock_guard<std::mutex> lock(mutex_);
  areChaptersLoaded_ = loaded;
}

void RWPlayerItem::loadChapters() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (areChaptersLoaded_) return;
    // Set before any work begins, in the same locked step as the check, so concurrent callers
    // cannot both start a load. It stays set when nothing is found, so there is no retry unless
    // setAreChaptersLoaded(false) is called.
    areChaptersLoaded_ = true;
  }
  if (!RWPlayerItemChapters::mayHaveChapters(url_)) return;
  AssetRef media = asset();
  // Empty if no shared_ptr owns the item; the callback then ends without loading anything.
  std::weak_ptr<RWPlayerItem> weak = weak_from_this();
  media->loadValuesAsynchronously({std::string(plat::media::Asset::kChapterLocalesKey)}, [weak, media] {
    auto self = weak.lock();
    if (!self || media->availableChapterLocales().empty()) return;
    // The task again takes only a weak reference, so waiting in the queue does not keep a
    // discarded item alive.
    self->chapterLoadingQueue_->async([weak, media] {
      if (auto item = weak.lock()) item->finishLoadingChapters(media);
    });
  });
}

// Each early return leaves the chapters unset and posts nothing, so listeners cannot count on a
// notification for every load.
void RWPlayerItem::finishLoadingChapters(const AssetRef& media) {
  auto metadata = media->chapterMetadata();
  if (!metadata) return;
  auto built = RWPlayerItemChapters::build(*metadata, plat::locale::preferredLanguages(), duration());
  if (!built) return;
  // Stored before the post, so a listener that calls chapters() on being notified finds the list.
  setChapters(std::move(*built));
  // Only the number is captured, so the item may be gone when the notification goes out; use it to
  // compare identities, not as a pointer.
  const int64_t object = identity();
  plat::SerialQueue::main()->async([object] {
    auto info = plat::Value::dictionary();
    info->setEntry("object", plat::Value::int64(object));
    plat::LocalNotificationCenter::shared().post(kDidLoadChaptersNotification, info);
  });
}

RWPlayerItem::ArtworkItem RWPlayerItem::cachedArtworkItem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cachedArtworkItem_;
}

void RWPlayerItem::setCachedArtworkItem(ArtworkItem artwork) {
  std::lock_guard<std::mutex> lock(mutex_);
  cachedArtworkItem_ = std::move(artwork);
}

bool RWPlayerItem::isEqual(const RWPlayerItem& other) const {
  return this == &other || (url_ == other.url_ && manifestIndex_ == other.manifestIndex_);
}

// Equal items share a URL and thus a hash; the same URL at another manifest index collides, and
// isEqual() tells the two apart.
size_t RWPlayerItem::hash() const { return std::hash<std::string>()(url_); }
