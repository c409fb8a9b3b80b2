// BWPodcastPlaylistSettings: which of a podcast's episodes a station takes
// (entity "BWPodcastPlaylistSettings"), or, as a station's defaultSettings,
// the station-wide defaults the per-podcast objects can follow.
//
// Episodes-to-show codes: 0 all, 1 the most recent, 2/3/4/5 the 2/3/5/10 most
// recent, 6 follow the station's default. Media: 0 all, 1 audio, 2 video.
// Downloaded: 0 either, 1 with a local asset, 2 without one. Flags: bit 0x1
// tracksDefault, bit 0x2 needsUpdate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/Predicate.h"
#include "podcasts/Source/Classes/Database/BWManagedObject.h"

class BWEpisode;
class BWPlaylist;
class BWPodcast;

class BWPodcastPlaylistSettings : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;
  static constexpr const char* kEntityName = "BWPodcastPlaylistSettings";
  static constexpr int kTracksDefaultFlag = 0;
  static constexpr int kNeedsUpdateFlag = 1;

  static BWPodcastPlaylistSettings insertNewSettings(Context& ctx);

  int64_t episodesToShow() const { return int64("episodesToShow"); }
  void setEpisodesToShow(int64_t code) const { setInt64("episodesToShow", code); }
  int64_t mediaType() const { return int64("mediaType"); }
  void setMediaType(int64_t type) const { setInt64("mediaType", type); }
  bool showPlayedEpisodes() const { return boolean("showPlayedEpisodes"); }
  void setShowPlayedEpisodes(bool b) const { setBoolean("showPlayedEpisodes", b); }
  int32_t downloaded() const { return static_cast<int32_t>(int64("downloaded")); }
  void setDownloaded(int32_t d) const { setInt32("downloaded", d); }
  bool visible() const { return boolean("visible"); }

  bool tracksDefault() const { return stateForFlag(kTracksDefaultFlag); }
  void setTracksDefault(bool b) const { setFlag(kTracksDefaultFlag, b); }
  bool needsUpdate() const { return stateForFlag(kNeedsUpdateFlag); }
  // A true value marks the station (and the station it is the default of);
  // a false one never clears theirs.
  void setNeedsUpdate(bool b) const;

  BWPodcast podcast() const;
  void setPodcast(const BWPodcast& podcast) const;
  BWPlaylist playlist() const;
  BWPlaylist playlistIfDefault() const;
  std::vector<BWEpisode> episodes() const;

  int64_t integerForEpisodesToShow() const;
  double latestEpisodeDate() const;
  double oldestEpisodeDate() const;
  plat::objectgraph::PredicateRef predicateForSettings() const;
  void takeValuesFromDefaultSettings(const BWPodcastPlaylistSettings& defaults) const;

  static std::optional<std::string> stringForEpisodes(int64_t code, bool shortTitle, int64_t defaultCode);
  static std::optional<std::string> stringForMedia(int64_t code, bool shortTitle);
  static std::vector<std::string> episodesOptionArray(bool shortTitle, int64_t defaultCode);
  static std::vector<int64_t> episodesOptionValues();
  static std::vector<std::string> mediaOptionArray(bool shortTitle);
  static std::vector<int64_t> mediaOptionValues();

  plat::ValueRef metricsContentIdentifier() const;
  static std::vector<std::string> metricsKeys();
  plat::ValueRef metricsAdditionalData() const;

  static BWPodcastPlaylistSettings podcastPlaylistSettingsForUuid(Context& ctx, const std::string& uuid);
  static BWPodcastPlaylistSettings existingPodcastPlaylistSettingsWithID(Context& ctx, const ObjectID& id);
};
