// BWPlayerItem: the player item of one podcast episode: a library episode,
// or a store episode that is not in the library. It adds the podcast's and
// the episode's identifiers, the feed URL, store ids, publication date, an
// artwork URL and opaque store reporting parameters, all set by the code that
// builds the item and never changed by the item.
//
// Its assets name the shared asset cache (BWAVAssetCache) and may read files
// only from the application's own folders. episode() reads the library on
// the calling thread's main-or-private context and waits for it; the episode
// belongs to that context. Playability follows the episode's reason (or,
// without an episode, reachability), and notifyUserIsNotPlayable shows the
// matching dialog (main queue).
//
// Artwork comes from the shared image store: the podcast's artwork (or the
// default) at once; a store item's artwork URL from the store, else
// downloaded first (the completion then runs on the downloader's thread);
// otherwise the default artwork.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"

class BWEpisode;

class BWPlayerItem : public RWPlayerItem {
 public:
  BWPlayerItem() = default;
  explicit BWPlayerItem(std::string url) : RWPlayerItem(std::move(url)) {}
  // Keeps a new asset (through the shared cache) for the given asset's URL,
  // never the given one.
  explicit BWPlayerItem(const AssetRef& asset);

  // A URL asset reading through the shared asset cache.
  static AssetRef createAssetForUrl(const std::string& url);
  AssetRef makeAsset(const std::string& url) const override { return createAssetForUrl(url); }

  // The library episode; a null handle for none (or an item without uuid).
  BWEpisode episode() const;
  bool isPlayable() override;
  void notifyUserIsNotPlayable() override;

  std::string subtitle() const { return subtileStringForPodcastTitle(album(), pubDate_); }
  // Empty without a title; "NOWPLAYING_PODCAST_ARTIST_FORMAT" with the title
  // and the date's verbose text; else the title.
  static std::string subtileStringForPodcastTitle(const std::optional<std::string>& title,
                                                  const std::optional<double>& pubDate);

  void retrieveArtwork(ArtworkCompletion completion, plat::image::Size size) override;
  plat::remote::NowPlayingInfo nowPlayingInfo() override;
  void updateActivity(plat::activity::UserActivity* activity) override;

  const std::optional<std::string>& podcastUuid() const { return podcastUuid_; }
  void setPodcastUuid(std::optional<std::string> v) { podcastUuid_ = std::move(v); }
  const std::optional<std::string>& podcastFeedUrl() const { return podcastFeedUrl_; }
  void setPodcastFeedUrl(std::optional<std::string> v) { podcastFeedUrl_ = std::move(v); }
  int64_t podcastStoreId() const { return podcastStoreId_; }
  void setPodcastStoreId(int64_t v) { podcastStoreId_ = v; }
  const std::optional<std::string>& artworkUrl() const { return artworkUrl_; }
  void setArtworkUrl(std::optional<std::string> v) { artworkUrl_ = std::move(v); }
  const std::optional<std::string>& episodeUuid() const { return episodeUuid_; }
  void setEpisodeUuid(std::optional<std::string> v) { episodeUuid_ = std::move(v); }
  const std::optional<std::string>& episodeGuid() const { return episodeGuid_; }
  void setEpisodeGuid(std::optional<std::string> v) { episodeGuid_ = std::move(v); }
  int64_t episodeStoreId() const { return episodeStoreId_; }
  void setEpisodeStoreId(int64_t v) { episodeStoreId_ = v; }
  int64_t episodePID() const { return episodePID_; }
  void setEpisodePID(int64_t v) { episodePID_ = v; }
  // Reference seconds.
  const std::optional<double>& pubDate() const { return pubDate_; }
  void setPubDate(std::optional<double> v) { pubDate_ = v; }
  const std::optional<std::string>& storeReportingParams() const { return storeReportingParams_; }
  void setStoreReportingParams(std::optional<std::string> v) { storeReportingParams_ = std::move(v); }

 private:
  std::optional<std::string> podcastUuid_;
  std::optional<std::string> podcastFeedUrl_;
  int64_t podcastStoreId_ = 0;
  std::optional<std::string> artworkUrl_;
  std::optional<std::string> episodeUuid_;
  std::optional<std::string> episodeGuid_;
  int64_t episodeStoreId_ = 0;
  int64_t episodePID_ = 0;
  std::optional<double> pubDate_;
  std::optional<std::string> storeReportingParams_;
};
