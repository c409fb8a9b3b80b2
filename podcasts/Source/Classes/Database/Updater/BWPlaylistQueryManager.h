// BWPlaylistQueryManager: the station generator. Turns a station's rules and
// its per-podcast settings into its stored episode list.
//
// As a processor it watches the stations marked as needing an update and
// regenerates each one that enters that set (off its queue, on the
// low-priority pool); after every finished batch of feed updates it marks
// and regenerates all automatic stations. Lists, orders and flags are
// written only when they differ.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

class BWPlaylist;
class BWPodcast;
class BWEpisode;
class BWPodcastPlaylistSettings;

class BWPlaylistQueryManager : public BWProcessorOf<BWPlaylistQueryManager> {
 public:
  std::string entityName() const override;
  PredicateRef predicate() const override;
  void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds) override;

  void updatePlaylistsWithUuids(const std::set<std::string>& uuids);
  // On the context's queue; the caller saves.
  bool updatePlaylistWithUuid(const std::string& uuid, plat::objectgraph::ObjectContext& ctx) {
    return updatePlaylist(uuid, ctx);
  }
  // Off the main thread (moves there itself); the completion runs on the
  // thread that did the work.
  void updateAllPlaylistsWithCompletion(std::function<void()> completion);
  // The hidden built-in folder "PlaylistVEndoro" of the media library's
  // stations, when there is none (the application's start-up does not ask).
  void createDefaultPlaylists();

  static bool updatePlaylist(const std::string& uuid, plat::objectgraph::ObjectContext& ctx);
  static void updateEpisodesForSettings(const BWPodcastPlaylistSettings& settings, plat::objectgraph::ObjectContext& ctx);
  static void _fixSortOrder(const BWPlaylist& station, bool* generated);
  static std::vector<BWEpisode> _sortUngroupedList(std::vector<BWEpisode> list, const BWPlaylist& station);
  static std::vector<BWPodcast> _allPodcastsInCtx(plat::objectgraph::ObjectContext& ctx);

 protected:
  void stopForTesting() override;

 private:
  friend class BWSingleton;
  BWPlaylistQueryManager();
};
