// BWPodcast: the library's podcast (entity "BWPodcast"): a subscribed or
// merely known feed with its settings, its feed-update bookkeeping and its
// episodes and stations.
//
// Settings that follow the application default hold a sentinel: 4294967295
// in updateInterval, deletePlayedEpisodes and episodeLimit (the 32-bit
// all-ones value, not -1), 2147483647 in autoDownloadType. Boolean settings
// of the podcast live in the 64-bit "flags" (bits by index below).
//
// The lookups (by uuid, object id, feed URL; counts; the next list position)
// run on the context's queue, like every operation of an object; the class
// operations that name no context use the library's main-or-private context.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/objectgraph/FetchRequest.h"
#include "podcasts/Source/Classes/Database/BWManagedObject.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWEpisode;
class BWPlaylist;
class BWPodcastPlaylistSettings;

class BWPodcast : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;

  static constexpr const char* kEntityName = "BWPodcast";
  static constexpr int64_t kDefaultSetting = 4294967295;        // 64-bit settings
  static constexpr int32_t kDefaultAutoDownloadType = 2147483647;

  // Flag bits.
  static constexpr int kNeedsArtworkUpdateFlag = 0;
  static constexpr int kSortAscendingFlag = 1;
  static constexpr int kHasBeenSyncedFlag = 2;
  static constexpr int kPlaybackNewestToOldestFlag = 3;
  static constexpr int kImportingFlag = 5;
  static constexpr int kAutodownloadDefaultFlag = 6;
  static constexpr int kExplicitFlag = 8;
  static constexpr int kAuthenticatedDarkFlag = 11;

  // The feed URL's podcast when there is one (it is shown again: hidden
  // cleared, nothing else changed), else a new podcast with the creation
  // defaults. Either way the library needs sync and the feed's episode-state
  // sync version is forgotten.
  static BWPodcast insertNewPodcast(Context& ctx, bool subscribed, const std::string& url, const std::string& title,
                                    const std::string& author, const std::string& provider,
                                    const std::optional<std::string>& category, const std::string& imageUrl,
                                    const std::string& description);

  // Plain properties.
  std::string title() const { return string("title"); }
  std::string author() const { return string("author"); }
  std::string feedURL() const { return string("feedURL"); }
  std::string updatedFeedURL() const { return string("updatedFeedURL"); }
  std::string imageURL() const { return string("imageURL"); }
  std::string itemDescription() const { return string("itemDescription"); }
  bool subscribed() const { return boolean("subscribed"); }
  bool hidden() const { return boolean("hidden"); }
  void setHidden(bool b) const { setBoolean("hidden", b); }
  bool notifications() const { return boolean("notifications"); }
  bool orphanedFromCloud() const { return boolean("orphanedFromCloud"); }
  int64_t sortOrder() const { return int64("sortOrder"); }
  void setSortOrder(int64_t n) const { setInt64("sortOrder", n); }
  int64_t storeCollectionId() const { return int64("storeCollectionId"); }
  int64_t updateInterval() const { return int64("updateInterval"); }
  int64_t deletePlayedEpisodes() const { return int64("deletePlayedEpisodes"); }
  int64_t episodeLimit() const { return int64("episodeLimit"); }
  int32_t autoDownloadType() const { return static_cast<int32_t>(int64("autoDownloadType")); }
  int64_t darkCount() const { return int64("darkCount"); }
  double lastTouchDate() const { return date("lastTouchDate"); }
  double lastDatePlayed() const { return date("lastDatePlayed"); }
  double updatedDate() const { return date("updatedDate"); }

  // Setters with side effects.
  void setTitle(const std::string& title) const;
  void setUpdatedFeedURL(const std::optional<std::string>& url) const;
  void setSubscribed(bool subscribed) const;
  void setDeletePlayedEpisodes(int64_t value) const;
  void setOrphanedFromCloud(bool orphaned) const;
  void setLastDatePlayed(double seconds) const;  // only forward
  void updateLastTouchDate() const;

  // Flags.
  bool needsArtworkUpdate() const { return stateForFlag(kNeedsArtworkUpdateFlag); }
  void setNeedsArtworkUpdate(bool b) const { setFlag(kNeedsArtworkUpdateFlag, b); }
  bool sortAscending() const { return stateForFlag(kSortAscendingFlag); }
  void setSortAscending(bool b) const;
  bool hasBeenSynced() const { return stateForFlag(kHasBeenSyncedFlag); }
  void setHasBeenSynced(bool b) const { setFlag(kHasBeenSyncedFlag, b); }
  bool playbackNewestToOldest() const { return stateForFlag(kPlaybackNewestToOldestFlag); }
  void setPlaybackNewestToOldest(bool b) const;
  bool importing() const { return stateForFlag(kImportingFlag); }
  void setImporting(bool b) const { setFlag(kImportingFlag, b); }
  bool autodownloadDefault() const { return stateForFlag(kAutodownloadDefaultFlag); }
  bool isExplicit() const { return stateForFlag(kExplicitFlag); }
  void setIsExplicit(bool b) const { setFlag(kExplicitFlag, b); }
  bool isAuthenticatedDark() const { return stateForFlag(kAuthenticatedDarkFlag); }
  void setAuthenticatedDark(bool b) const { setFlag(kAuthenticatedDarkFlag, b); }

  // Relations.
  std::vector<BWEpisode> episodes() const;
  std::vector<BWPlaylist> playlists() const;
  std::vector<BWPodcastPlaylistSettings> playlistSettings() const;

  void markPlaylistsForUpdate() const;
  void updateEpisodesMetadataIdentifiers() const;

  // Settings and their resolution.
  bool deletePlayedEpisodesResolvedValue() const;
  int64_t episodeLimitResolvedValue() const;
  int32_t autoDownloadResolvedValue() const;
  static bool deletePlayedEpisodesDefaultValue();
  static int64_t episodeLimitDefaultValue();
  static int64_t updateIntervalDefaultValue();
  static int32_t autoDownloadDefaultValue();
  static double timeIntervalForUpdate(int64_t interval);
  static void setRemovePlayedEpisodesSetting(int64_t value, const std::string& podcastUuid);

  // The dark rule.
  static int64_t darkCountLimit();
  bool isPastFeedDark() const;
  bool isPastAutodownloadDark() const { return false; }
  bool isDark() const;
  void resetGoDark() const;

  Sorts sortDescriptorsForSortOrder() const;
  Sorts sortDescriptorsForPlayOrder() const;

  // Episode navigation (fetches on the podcast's context).
  BWEpisode mostRecentlyPlayedEpisode() const;
  BWEpisode episodeToResume() const;
  BWEpisode episodeAfterEpisode(const BWEpisode& episode) const;
  BWEpisode userEpisodeAfterEpisode(const BWEpisode& episode) const;
  BWEpisode firstUserEpisodeNotPlayed() const;
  BWEpisode newestEpisode() const;
  BWEpisode newestEpisodeNotPlayed() const;
  BWEpisode newestUserEpisode() const;
  BWEpisode newestUserEpisodeNotPlayed() const;
  BWEpisode oldestEpisode() const;
  BWEpisode oldestEpisodeNotPlayed() const;
  BWEpisode oldestUserEpisode() const;
  BWEpisode oldestUserEpisodeNotPlayed() const;
  std::optional<std::string> newestEpisodeUuid() const;

  // Derived values (absent while not computed).
  std::optional<int64_t> countOfNewEpisodes() const;
  std::optional<int64_t> countOfUnplayedEpisodes() const;
  std::optional<int64_t> countOfAudioEpisodes() const;
  std::optional<double> dateOfNewestEpisode() const;
  bool isVideoPodcast() const;

  // Texts, addresses and metrics.
  std::string bestDescription() const;
  std::optional<std::string> bestAvailableFeedURL() const;
  std::optional<std::string> bestAvailableStoreCleanURL() const;
  std::optional<std::string> shareURL() const;
  std::optional<std::string> twitterShareURL() const;
  plat::ValueRef metricsContentIdentifier() const;
  plat::ValueRef metricsAdditionalData() const;

  // The colours of the podcast's page, from its artwork; nothing while custom
  // colours are off or there is neither a stored theme nor artwork.
  std::optional<BWColorTheme> colorTheme() const;

  // Artwork through the shared image store (placeholder and a download
  // request when the store has none).
  static plat::image::ImageRef artworkForPodcastUuid(const std::string& uuid, double width, double height,
                                                     bool* placeholder = nullptr);
  using ArtworkCompletion = std::function<void(plat::image::ImageRef, const std::string& uuid, bool placeholder)>;
  static void fetchArtworkForPodcastUuid(const std::string& uuid, double width, double height, ArtworkCompletion completion);
  plat::image::ImageRef artworkWithSize(double width, double height) const;
  void fetchArtworkWithSize(double width, double height, ArtworkCompletion completion) const;

  // Lookups on a context.
  static BWPodcast podcastForUuid(Context& ctx, const std::string& uuid);
  static ObjectID podcastIdWithUuid(Context& ctx, const std::string& uuid);
  static plat::ValueRef dictionaryForPodcastUuid(Context& ctx, const std::string& uuid);
  static plat::ValueRef dictionaryWithProperties(Context& ctx, const std::vector<std::string>& properties,
                                                 const std::string& uuid);
  static plat::ValueRef valueForProperty(Context& ctx, const std::string& property, const std::string& uuid);
  // Null for a null id and for an object the store no longer has; any other
  // store error is logged and raised.
  static BWPodcast existingPodcastWithID(Context& ctx, const ObjectID& id);
  // The podcast whose feedURL or updatedFeedURL is the string (the last the
  // store gives); none for an empty string.
  static BWPodcast podcastForFeedUrl(Context& ctx, const std::string& url);
  static uint64_t countOfPodcasts(Context& ctx);
  static int64_t nextSortOrderForSubscribedPodcasts(Context& ctx);
  static int64_t nextSortOrderForNotSubscribedPodcasts(Context& ctx);

  // Class lookups on the library's main-or-private context.
  static std::optional<std::string> podcastUuidForFeedUrl(const std::string& url);
  static std::optional<std::string> podcastUuidForEpisodeUuid(const std::string& episodeUuid);
  static std::optional<std::string> latestEpisodeUuidForPodcastUuid(const std::string& podcastUuid, Context& ctx);
  static uint64_t totalUnplayedCount();

 private:
  BWEpisode episodeAfterEpisode(const BWEpisode& episode, bool restrictToUserEpisodes) const;
  BWEpisode latestOrOldestEpisode(bool latest, bool restrictToUserEpisodes, bool excludePlayed) const;
  BWEpisode firstEpisode(const plat::objectgraph::PredicateRef& predicate, const Sorts& sorts) const;
  static int64_t nextSortOrder(Context& ctx, bool subscribed);
};
