// BWUniversalPlaybackPositionDataSource: the playback-position sync's view
// of the library. A sync offers the episodes whose metadata timestamp is
// later than the last sync as media items (their values under the record's
// property names; the entity type is 3, so an episode's identifier always
// comes from its feed URL and GUID, or its titles), and a commit applies
// each winning record to its episode only when the record is newer than the
// episode's metadata timestamp, moving a paused player on that episode.
// Every record is also kept as the library's sync metadata, so an episode
// added later takes it up.
//
// The last sync time ("BWLibraryUppLastSyncTime") and the committed domain
// version ("kBWUPPTransitionContextUPPDomainVersionKey") live in the user
// defaults; the class operations are also the library's.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionDataSource.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"

class BWUPPMetadata;

// One episode as a media item; its values are read once.
class BWUniversalPlaybackPositionMediaItem : public QZUniversalPlaybackPositionMediaItem {
 public:
  explicit BWUniversalPlaybackPositionMediaItem(BWEpisode episode) : episode_(std::move(episode)) {}
  void enumerateValuesForProperties(const std::set<std::string>& properties, const Block& block) const override;
  // Fills the values on the episode's context, once; call on that context's
  // queue or from outside it.
  void populateEpisodeDictionary(bool onContextQueue = false) const;
  const BWEpisode& episode() const { return episode_; }
  plat::ValueRef mediaItemDictionary() const;
  // The values as a record of the library's sync metadata.
  RWUPPDataSourceItem dataSourceItem(const std::string& identifier) const;
  std::string description() const;

 private:
  BWEpisode episode_;
  mutable plat::ValueRef dictionary_;
};

class BWUniversalPlaybackPositionTransactionContext : public QZUniversalPlaybackPositionTransactionContext {
 public:
  static constexpr const char* kDomainVersionKey = "kBWUPPTransitionContextUPPDomainVersionKey";
  static std::optional<std::string> UPPDomainVersion();
  // None or an empty string removes it.
  static void setUPPDomainVersion(const std::optional<std::string>& version);
  std::optional<std::string> lastSyncedDomainVersion() const override { return UPPDomainVersion(); }

  std::map<std::string, std::shared_ptr<BWUniversalPlaybackPositionMediaItem>> mediaItems;
  double syncStartTime = 0;
  // The store account signed in when the sync began; its commit is refused under another.
  std::optional<std::string> account;
};

class BWUniversalPlaybackPositionDataSource : public QZUniversalPlaybackPositionDataSource {
 public:
  static constexpr const char* kLastSyncTimeKey = "BWLibraryUppLastSyncTime";

  Context beginTransactionWithItemsToSyncEnumerationBlock(const ItemBlock& block) override;
  void cancelUniversalPlaybackPositionTransaction(const Context&) override {}
  // False when the library did not take the records (nor a context of
  // another kind, nor one begun under another store account): the domain
  // version and the last sync time then stay.
  bool commitUniversalPlaybackPositionTransaction(const Context& context, const std::string& domainVersion,
                                                  const NextRecord& next) override;

  static double uppLastSyncTime();
  static void setUppLastSyncTime(double seconds);
  static void resetUppLastSyncTimeAndDomainVersion();
  // Run on the episode's context queue.
  static std::string mediaItemIdentifierForEpisode(const BWEpisode& episode);
  // The record's play state (from its played flag and play count), bookmark
  // as playhead, play count and timestamp; the import date becomes the
  // publication date. Run on the episode's context queue.
  static void updateEpisode(const BWEpisode& episode, const BWUPPMetadata& metadata);
};
