// BWLibrary: the facade through which the application works with the
// library as a whole. It registers the library's user defaults, hands out
// the stack's contexts, subscribes and unsubscribes, deletes podcasts,
// episodes and stations in the orders that keep stations, Up Next, artwork,
// feed metadata and cloud sync consistent, and marks episodes for the user.
// It holds no store of its own.
//
// Operations taking a context run on its queue (except
// disableSubscriptionOnPodcastUuid(..., ctx), which enters it); the others
// enter the main-or-private context (the main-queue context on the main
// thread, else the background context) synchronously, except
// markPlaylistsForUpdateForPodcastUuids, deleteFromSyncPodcastsWithUuids,
// finishPlayingEpisodeUuid and deleteHiddenPodcasts, which return at once.
//
// A deleted podcast first becomes hidden (its stations and feed metadata
// cleaned) and is removed with its episodes by deleteHiddenPodcasts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchRequest.h"
#include "platform/text/AttributedString.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWEpisode;
class BWPlaylist;
class BWPodcast;

class BWLibrary : public BWSingletonOf<BWLibrary> {
 public:
  using Context = plat::objectgraph::ObjectContext;
  using ContextRef = std::shared_ptr<BWManagedObjectContext>;

  static constexpr const char* kVendoraFolderUuid = "PlaylistVEndoro";

  // The 15 registered defaults (registration domain: stored values win).
  static void registerDefaults();

  ContextRef mainOrPrivateContext();
  ContextRef mainQueueContext();
  ContextRef privateQueueContext();
  ContextRef importContext();
  ContextRef dashLinkContext();
  static bool isSupportedUrlString(const std::string& text);

  // Subscriptions.
  void enableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty = true);
  void enableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty, Context& ctx);
  void disableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty = true);
  void disableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty, Context& ctx);
  bool isSubscribedToPodcastWithUuid(const std::optional<std::string>& uuid);
  bool isSubscribedToPodcastWithFeedUrl(const std::string& feedUrl);
  void markPlaylistsForUpdateForPodcastUuids(const std::vector<std::string>& uuids);

  // Deletion.
  void deletePodcastWithUuid(const std::string& uuid);
  void deleteFromSyncPodcastsWithUuids(const std::vector<std::string>& uuids);
  void deletePodcastWithUuid(const std::string& uuid, bool forced, Context& ctx);
  void deleteHiddenPodcasts();
  // The work of deleteHiddenPodcasts, on the calling thread.
  void deleteHiddenPodcastsNow();
  // For tests: returns once the background work queued so far has run.
  static void waitForBackgroundWorkForTesting();
  void deletePodcastWithId(const plat::objectgraph::ObjectID& id, Context& ctx);
  void deletePodcast(const BWPodcast& podcast, Context& ctx);
  void deletePlaylist(const BWPlaylist& station);
  void deleteAllPodcasts();
  void deleteAllTopLevelStationsExcludingFolders();
  void deleteEpisodeUuids(const std::set<std::string>& uuids) { deleteEpisodeUuids(uuids, false); }
  void deleteEpisodeUuids(const std::set<std::string>& uuids, bool forced) { deleteEpisodeUuids(uuids, forced, true); }
  void deleteEpisodeUuids(const std::set<std::string>& uuids, bool forced, bool save);
  void deleteOrphanedEpisodes();
  static bool canDeleteEpisode(const BWEpisode& episode);

  // Episodes for the user.
  void setPlayedForUserActionOnEpisodeUuid(bool played, bool manually, const std::string& uuid);
  void setPlayedForUserActionOnEpisode(bool played, bool manually, const BWEpisode& episode, bool saveChanges);
  void markAsSaved(bool saved, const std::vector<std::string>& uuids);
  void finishPlayingEpisodeUuid(const std::string& uuid);

  bool VendoraMatchEnabled() const { return vendoraMatchEnabled_; }
  void updateVendoraPlaylistForVendoraMatchState();

  std::optional<std::string> lastUpdatedDateString();
  std::optional<plat::text::AttributedString> lastUpdatedDateAttributedString();
  static std::vector<plat::objectgraph::SortDescriptor> currentPodcastSortDescriptors();
  static std::vector<plat::objectgraph::SortDescriptor> sortDescriptorsForAllPodcasts();
  // Free bytes of the volume of the shared documents folder; raises when the
  // file system cannot be asked.
  static uint64_t freeSpace();

  bool isSubscriptionSyncEnabled() const { return false; }
  bool isUpdateInProgress() const { return updateInProgress_; }
  void setUpdateInProgress(bool b) { updateInProgress_ = b; }

 private:
  friend class BWSingleton;
  BWLibrary();

  bool vendoraMatchEnabled_ = false;
  bool updateInProgress_ = false;
};
