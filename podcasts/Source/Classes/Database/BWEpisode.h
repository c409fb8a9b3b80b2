// BWEpisode: one item of a podcast feed in the library (entity "BWEpisode"):
// its feed data, media type, download, play state and playhead, and what
// play-position sync, stations and screens need of it.
//
// Play state: 0 played, 1 partially played, 2 unplayed, changed only through
// setPlayState (the state machine) with a source code: 1 user action, 2 a new
// episode's default, 3 play-position sync, 4 episode-state sync, 6 feed
// import, 8 library migration, 9 playback. Sources 2 and 6 record no metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/AttributedString.h"
#include "podcasts/Source/Classes/Database/BWManagedObject.h"

class BWPodcast;
class BWPlaylist;

// Whether explicit content may be played: only an explicit "allowed" answer
// of the restriction setting (user default "BWExplicitContentRestriction":
// 1 allowed, 2 restricted, absent unset) allows it.
bool BWIsExplicitContentAllowed();

class BWEpisode : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;

  static constexpr const char* kEntityName = "BWEpisode";
  static constexpr const char* kExplicitContentRestrictionKey = "BWExplicitContentRestriction";
  static constexpr int64_t kPlayed = 0, kPartiallyPlayed = 1, kUnplayed = 2;

  static BWEpisode insertNewEpisode(Context& ctx);

  // Plain properties.
  std::string guid() const { return string("guid"); }
  std::string title() const { return string("title"); }
  std::string author() const { return string("author"); }
  std::string itemDescription() const { return string("itemDescription"); }
  std::string podcastUuid() const { return string("podcastUuid"); }
  std::string enclosureURL() const { return string("enclosureURL"); }
  std::optional<std::string> assetURL() const { return optionalString("assetURL"); }
  std::string metadataIdentifier() const { return string("metadataIdentifier"); }
  std::string uti() const { return string("uti"); }
  double pubDate() const { return date("pubDate"); }
  void setPubDate(double seconds) const { setDate("pubDate", seconds); }
  double duration() const { return real("duration"); }
  void setDuration(double seconds) const { setReal("duration", seconds); }
  int64_t episodeLevel() const { return int64("episodeLevel"); }
  int64_t playState() const { return int64("playState"); }
  bool playStateManuallySet() const { return boolean("playStateManuallySet"); }
  int64_t playStateSource() const { return int64("playStateSource"); }
  float playhead() const { return static_cast<float>(real("playhead")); }
  int64_t playCount() const { return int64("playCount"); }
  double lastDatePlayed() const { return date("lastDatePlayed"); }
  bool isNew() const { return boolean("isNew"); }
  int64_t isNewSource() const { return int64("isNewSource"); }
  bool saved() const { return boolean("saved"); }
  bool backCatalog() const { return boolean("backCatalog"); }
  bool feedDeleted() const { return boolean("feedDeleted"); }
  bool fromVendora() const { return boolean("fromVendora"); }
  bool suppressAutoDownload() const { return boolean("suppressAutoDownload"); }
  int64_t persistentID() const { return int64("persistentID"); }
  int64_t storeTrackId() const { return int64("storeTrackId"); }
  double metadataTimestamp() const { return date("metadataTimestamp"); }

  // The play state and the new flag.
  void setPlayState(int64_t state, bool manually, int32_t source) const;
  void setPlayed(bool played, bool manually, int32_t source) const {
    setPlayState(played ? kPlayed : kUnplayed, manually, source);
  }
  void setNew(bool isNew, int64_t source) const;
  bool isPlayed() const { return playState() == kPlayed; }
  bool isPartiallyPlayed() const { return playState() == kPartiallyPlayed; }
  bool isUnplayed() const { return playState() == kUnplayed; }
  bool isBackCatalogItem() const { return isPlayed() && playStateManuallySet() && backCatalog(); }
  bool isVisuallyPlayed() const { return isPlayed(); }

  // Playhead and position.
  void setPlayhead(float seconds) const;
  double endOfTrack() const;
  bool isPlayheadResumable() const;
  double playbackProgress() const;
  double timeRemaining() const { return duration() - playhead(); }
  void setLastDatePlayed(double seconds) const;
  void setPlayCount(int64_t count) const;
  void incremementPlayCount() const { setPlayCount(playCount() + 1); }

  // Setters with side effects.
  void setGuid(const std::optional<std::string>& guid) const;
  void setTitle(const std::optional<std::string>& title) const;
  void setAuthor(const std::optional<std::string>& author) const;
  void setItemDescription(const std::optional<std::string>& description) const;
  void setUti(const std::string& uti) const;
  void setAssetURL(const std::optional<std::string>& url) const;
  void setPersistentID(int64_t id) const;
  void setPodcast(const BWPodcast& podcast) const;
  void setSaved(bool saved) const;
  void setStoreTrackId(int64_t id) const;
  void setMetadataFirstSyncEligible(bool eligible) const { setBoolean("metadataFirstSyncEligible", eligible); }
  void setEnclosureURL(const std::optional<std::string>& url) const { setString("enclosureURL", url); }
  void setEpisodeLevel(int64_t level) const { setInt64("episodeLevel", level); }

  BWPodcast podcast() const;
  std::vector<BWPlaylist> playlists() const;

  // Play-position sync identity.
  void updateUPPIdentifierIfNeeded() const;
  void updateUPPTimestamp() const;

  // Description.
  std::string bestTitle() const;
  std::string bestDescription() const;
  // The stored styled rendition of an HTML description; made (and stored
  // through another context, waiting or not) when missing.
  std::optional<plat::text::AttributedString> lazyDescriptionWithHTML(bool wait) const;
  std::optional<plat::text::AttributedString> itemDescriptionWithHTML() const;
  static void parseAndPersistHTMLDescriptionIfNeededForEpisodeUuid(const std::string& uuid);

  // Media type, availability and membership.
  bool isVideo() const { return boolean("video"); }
  bool isAudio() const { return boolean("audio"); }
  bool isExternalType() const { return boolean("externalType"); }
  bool isMedia() const { return isAudio() || isVideo(); }
  bool isExplicit() const;
  bool isRestricted() const;
  int64_t reasonForNotPlayable() const;
  bool isPlayable() const { return reasonForNotPlayable() == 0; }
  bool isDownloadable() const;
  static bool isSaveSupported();
  bool isSaved() const { return saved(); }
  bool isUserEpisode() const;
  bool isInPodcastDetailsUnplayedTab() const;
  bool isLatestEpisodeInPodcast() const;
  plat::ValueRef metricsContentIdentifier() const;

  bool isDownloaded() const;
  bool hasValidDownloadManagerPath() const;
  std::string bestUrl() const;

  // Lookups on a context.
  static BWEpisode episodeForUuid(Context& ctx, const std::string& uuid);
  static ObjectID episodeIdWithUuid(Context& ctx, const std::string& uuid);
  static plat::ValueRef dictionaryForEpisodeUuid(Context& ctx, const std::string& uuid);
  static plat::ValueRef dictionaryWithProperties(Context& ctx, const std::vector<std::string>& properties,
                                                 const std::string& uuid);
  static plat::ValueRef valueForProperty(Context& ctx, const std::string& property, const std::string& uuid);
  // Null for a null id; a store error is logged (not raised) and gives null.
  static BWEpisode existingEpisodeWithID(Context& ctx, const ObjectID& id);
  // Case- and diacritic-insensitive; the last match.
  static BWEpisode episodeWithMetadataIdentifier(const std::string& identifier, Context& ctx);
  static BWEpisode episodeWithEnclosureURL(const std::string& url, Context& ctx);

 private:
  void setValueForKeyAsynchronously(plat::ValueRef value, const std::string& key, bool asynchronously) const;
};
