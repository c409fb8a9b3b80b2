// RWPlayerItem: one playable entry of a play queue: a media URL or an asset,
// its title, album and author, a fallback duration, the playhead to resume
// from, the chapters found in the media and the artwork last handed to the
// now-playing information.
//
// Items are owned through shared_ptr (make them with std::make_shared): the
// chapter loading holds the item only weakly. Equal items have equal URLs and
// the same index in their manifest; the hash is the URL's.
//
// The asset is made on the first asset() call through makeAsset (the actual
// class's factory; BWPlayerItem names the shared asset cache) and replaced
// only by reset(). duration() and isVideo() answer the asset's own values
// once they have loaded (the player sets them when the core opened the
// item), else the stored ones; neither ever makes the asset.
//
// Chapters load at most once, started by the first chapters(),
// timeChapters(), metadataChapters() or chapter count of nowPlayingInfo():
// only for "m4a" URLs, on the asset loading thread, finished on the item's
// serial queue "com.zarvo.podcasts.playerItem.chapterLoadingQueue"; then
// "RWMediaItemDidLoadChaptersNotification" is posted on the main queue with
// the item's identity under "object". Until then chapters() is none.
//
// Fields are set by whoever builds the item before it reaches the engine;
// the ones the engine and the loading change later (asset, chapters,
// playhead, cached artwork) are guarded, so any thread may read them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Geometry.h"
#include "platform/image/Image.h"
#include "platform/remote/NowPlayingInfo.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerChapterInfo.h"

namespace plat {
class SerialQueue;
namespace activity {
class UserActivity;
}
namespace media {
class Asset;
}
}  // namespace plat

class RWPlayerManifest;

class RWPlayerItem : public std::enable_shared_from_this<RWPlayerItem> {
 public:
  using AssetRef = std::shared_ptr<plat::media::Asset>;
  using ChapterRef = std::shared_ptr<RWPlayerChapterInfo>;
  using Chapters = std::vector<ChapterRef>;
  using ArtworkCompletion = std::function<void(const plat::image::ImageRef& image)>;
  using ArtworkItem = std::shared_ptr<const plat::remote::NowPlayingArtwork>;

  static constexpr const char* kChapterLoadingQueueLabel = "com.zarvo.podcasts.playerItem.chapterLoadingQueue";
  static constexpr const char* kDidLoadChaptersNotification = "RWMediaItemDidLoadChaptersNotification";
  // The scheme of an item of the device's media library.
  static constexpr const char* kMediaLibraryScheme = "pocketune-library";

  RWPlayerItem();
  explicit RWPlayerItem(std::string url);
  // The asset is kept and url() is its URL.
  explicit RWPlayerItem(AssetRef asset);
  virtual ~RWPlayerItem();
  RWPlayerItem(const RWPlayerItem&) = delete;
  RWPlayerItem& operator=(const RWPlayerItem&) = delete;

  // A URL asset without options.
  static AssetRef createAssetForUrl(const std::string& url);
  // The actual class's factory: every asset the item makes comes from here.
  virtual AssetRef makeAsset(const std::string& url) const { return createAssetForUrl(url); }

  AssetRef asset();
  // The asset if one was made; never makes one.
  AssetRef existingAsset() const;
  // A new asset for the current asset's URL (after a reset of the media
  // services); with no asset yet, one for url().
  void reset();

  double duration() const;
  void setDuration(double seconds);
  double playhead() const;
  // Stores, then refreshes the owning manifest's activity.
  void setPlayhead(double seconds);
  bool isVideo() const;
  void setIsVideo(bool isVideo);
  // A file (file:// or an absolute path) or a device media library item.
  bool isLocal() const;
  virtual bool isPlayable();
  virtual void notifyUserIsNotPlayable();

  virtual plat::remote::NowPlayingInfo nowPlayingInfo();
  // Null does nothing.
  virtual void updateActivity(plat::activity::UserActivity* activity);

  // Calls completion at once with no image; subclasses find their artwork.
  virtual void retrieveArtwork(ArtworkCompletion completion, plat::image::Size size);
  // The picture of the artwork chapter covering the time, else retrieveArtwork.
  void retrieveArtworkAtTime(ArtworkCompletion completion, plat::image::Size size, double time);

  std::optional<Chapters> chapters();
  Chapters timeChapters();
  Chapters metadataChapters();
  void setChapters(std::optional<Chapters> chapters);
  bool areChaptersLoaded() const;
  void setAreChaptersLoaded(bool loaded);
  // Starts loading once; returns at once.
  void loadChapters();
  const std::shared_ptr<plat::SerialQueue>& chapterLoadingQueue() const { return chapterLoadingQueue_; }

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& album() const { return album_; }
  void setAlbum(std::optional<std::string> album) { album_ = std::move(album); }
  const std::optional<std::string>& author() const { return author_; }
  void setAuthor(std::optional<std::string> author) { author_ = std::move(author); }
  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }

  std::shared_ptr<RWPlayerManifest> manifest() const { return manifest_.lock(); }
  void setManifest(const std::shared_ptr<RWPlayerManifest>& manifest) { manifest_ = manifest; }
  uint64_t manifestIndex() const { return manifestIndex_; }
  void setManifestIndex(uint64_t index) { manifestIndex_ = index; }
  ArtworkItem cachedArtworkItem() const;
  void setCachedArtworkItem(ArtworkItem artwork);

  // Same URL and same manifest index.
  virtual bool isEqual(const RWPlayerItem& other) const;
  size_t hash() const;
  // What notifications of this item carry under "object".
  int64_t identity() const { return static_cast<int64_t>(reinterpret_cast<intptr_t>(this)); }

 private:
  void finishLoadingChapters(const AssetRef& asset);

  std::shared_ptr<plat::SerialQueue> chapterLoadingQueue_;
  std::optional<std::string> title_;
  std::optional<std::string> album_;
  std::optional<std::string> author_;
  std::string url_;
  std::weak_ptr<RWPlayerManifest> manifest_;
  uint64_t manifestIndex_ = 0;

  mutable std::mutex mutex_;
  AssetRef asset_;
  bool isVideo_ = false;
  bool areChaptersLoaded_ = false;
  double duration_ = 0;
  double playhead_ = 0;
  std::optional<Chapters> chapters_;
  ArtworkItem cachedArtworkItem_;
};
