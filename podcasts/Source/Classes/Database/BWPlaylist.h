// BWPlaylist: a station (entity "BWPlaylist"): a stored list of episodes the
// station generator builds out of chosen podcasts (or all of them) by the
// per-podcast settings objects in `settings`, with station-wide defaults in
// `defaultSettings`. Its boolean properties live in "flags" (bits below); a
// station whose flags are missing has every bit clear.
//
// Relations are set on both sides here: a settings object's `playlist` and
// the station's `settings`, `defaultSettings` and `playlistIfDefault`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/objectgraph/FetchRequest.h"
#include "podcasts/Source/Classes/Database/BWManagedObject.h"

class BWEpisode;
class BWPodcast;
class BWPodcastPlaylistSettings;

class BWPlaylist : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;
  using PredicateRef = plat::objectgraph::PredicateRef;

  static constexpr const char* kEntityName = "BWPlaylist";
  static constexpr const char* kVendoraFolderUuid = "PlaylistVEndoro";
  static constexpr const char* kDefaultPlaylistImageKey = "kBWLibraryDefaultPlaylistImage60x60";
  static constexpr const char* kPlaceholderImageName = "Stations-Placeholder";

  static constexpr int kFolderFlag = 0;
  static constexpr int kVendoroPlaylistFlag = 1;
  static constexpr int kAutomaticFlag = 2;
  static constexpr int kBuiltInFlag = 3;
  static constexpr int kIncludesAllPodcastsFlag = 4;
  static constexpr int kNeedsUpdateFlag = 5;
  static constexpr int kHasBeenSyncedFlag = 6;
  static constexpr int kVendoroSmartPlaylistFlag = 7;
  static constexpr int kUngroupedListFlag = 8;

  // A new station with new default settings and a fresh uuid.
  static BWPlaylist insertNewPlaylist(Context& ctx);
  // `defaultSettings` null: new default settings. Marked for update and
  // ungrouped; sortOrder one more than the largest of the context's stations.
  static BWPlaylist insertNewPlaylist(Context& ctx, const std::string& uuid, const BWPodcastPlaylistSettings& defaultSettings);

  std::string title() const { return string("title"); }
  void setTitle(const std::string& title) const { setString("title", title); }
  int64_t sortOrder() const { return int64("sortOrder"); }
  int32_t containerOrder() const { return static_cast<int32_t>(int64("containerOrder")); }
  bool hidden() const { return boolean("hidden"); }
  void setHidden(bool b) const { setBoolean("hidden", b); }
  int64_t mediaLibraryId() const { return int64("mediaLibraryId"); }
  int64_t unplayedCount() const { return int64("unplayedCount"); }
  int64_t downloadedCount() const { return int64("downloadedCount"); }

  bool isFolder() const { return stateForFlag(kFolderFlag); }
  void setIsFolder(bool b) const { setFlag(kFolderFlag, b); }
  bool isVendoroPlaylist() const { return stateForFlag(kVendoroPlaylistFlag); }
  void setIsVendoroPlaylist(bool b) const { setFlag(kVendoroPlaylistFlag, b); }
  bool isAutomatic() const { return stateForFlag(kAutomaticFlag); }
  void setAutomatic(bool b) const { setFlag(kAutomaticFlag, b); }
  bool isBuiltIn() const { return stateForFlag(kBuiltInFlag); }
  void setIsBuiltIn(bool b) const { setFlag(kBuiltInFlag, b); }
  bool includesAllPodcasts() const { return stateForFlag(kIncludesAllPodcastsFlag); }
  void setIncludesAllPodcasts(bool b) const { setFlag(kIncludesAllPodcastsFlag, b); }
  bool needsUpdate() const { return stateForFlag(kNeedsUpdateFlag); }
  void setNeedsUpdate(bool b) const { setFlag(kNeedsUpdateFlag, b); }
  bool hasBeenSynced() const { return stateForFlag(kHasBeenSyncedFlag); }
  void setHasBeenSynced(bool b) const { setFlag(kHasBeenSyncedFlag, b); }
  bool isVendoroSmartPlaylist() const { return stateForFlag(kVendoroSmartPlaylistFlag); }
  void setIsVendoroSmartPlaylist(bool b) const { setFlag(kVendoroSmartPlaylistFlag, b); }
  bool isUngroupedList() const { return stateForFlag(kUngroupedListFlag); }
  void setUngroupedList(bool b) const { setFlag(kUngroupedListFlag, b); }

  // Relations.
  std::vector<BWEpisode> episodes() const;
  std::vector<BWPodcastPlaylistSettings> settings() const;
  BWPodcastPlaylistSettings defaultSettings() const;
  std::vector<BWEpisode> deletedEpisodes() const;
  std::vector<BWPodcast> storedPodcasts() const;  // the stored relation
  // The podcasts of the settings objects, in settings order.
  std::vector<BWPodcast> podcasts() const;
  // Settings objects in line with the podcasts (new ones follow the defaults).
  void setPodcasts(const std::vector<BWPodcast>& podcasts) const;
  // Replaces the episodes when they differ; an episode listed twice keeps its
  // first place.
  void setEpisodes(const std::vector<BWEpisode>& episodes) const;
  // Appends a settings object (both sides of the relation).
  void addSettings(const BWPodcastPlaylistSettings& settings) const;
  // Appends those not held yet, in their order, rewriting the list once.
  void addSettings(const std::vector<BWPodcastPlaylistSettings>& settings) const;

  void removePodcast(const BWPodcast& podcast) const;
  void removePodcastEpisodes(const BWPodcast& podcast, bool shouldSave) const;
  void removeEpisodes(const std::vector<BWEpisode>& episodes) const;
  void removeEpisode(const BWEpisode& episode) const { removeEpisode(episode, false); }
  void removeEpisode(const BWEpisode& episode, bool inBulkTransaction) const;

  bool updateUnplayedCount() const;
  void recalculateEpisodeCounts() const;
  double totalDuration() const;
  BWEpisode nextEpisode() const;
  void forceUpdate() const { setReal("generatedDate", 0); }
  bool isEditable() const { return uuid() != kVendoraFolderUuid; }
  // The episode's podcast artwork at the size, bordered; without it the
  // stored placeholder as stored, made once from the bundle's image at the
  // size first asked for.
  plat::image::ImageRef imageWithSize(double width, double height, const BWEpisode& episode) const;
  int64_t getFolderSubPlaylistsCount() const;

  static int64_t getVEndoroPlaylistsCount();
  static PredicateRef topLevelPlaylistsPredicate();
  static PredicateRef topLevelPlaylistsExcludingFoldersPredicate();
  static PredicateRef predicateForFlag(int index, bool isTrue);
  static PredicateRef predicateForVisiblePlaylistWithUUID(const std::string& uuid);
  static std::vector<plat::objectgraph::SortDescriptor> sortDescriptors();
  static std::optional<std::string> stringForContainerOrder(int32_t order, bool shortTitle);
  static std::vector<std::string> containerOrderOptionArray(bool shortTitle);
  static std::vector<int32_t> containerOrderOptionValues();

  plat::ValueRef metricsContentIdentifier() const;
  plat::ValueRef metricsAdditionalData() const;

  // Context lookups.
  static BWPlaylist playlistWithID(Context& ctx, const ObjectID& id);
  // Null for a null id or a station the store no longer has; other errors raise.
  static BWPlaylist existingPlaylistWithID(Context& ctx, const ObjectID& id);
  static BWPlaylist playlistForUuid(Context& ctx, const std::string& uuid);
  static ObjectID playlistIdWithUuid(Context& ctx, const std::string& uuid);
  // Deletes the station's settings, its default settings, then the station.
  static void deletePlaylist(Context& ctx, const BWPlaylist& station);

 private:
  void setSettings(const std::vector<BWPodcastPlaylistSettings>& settings) const;
  void setDeletedEpisodes(const std::vector<BWEpisode>& episodes) const;
  void addDeletedEpisode(const BWEpisode& episode) const;
  void removeFromEpisodes(const BWEpisode& episode) const;
  static void setPlaylistSyncDirty();
};
