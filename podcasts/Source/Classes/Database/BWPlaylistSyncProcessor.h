// BWPlaylistSyncProcessor: the user's stations as the value of "playlists-10"
// (one dictionary per station with its attributes, default settings,
// podcasts and per-podcast settings; Vendora and built-in stations are never
// written), and the merge of a received value: stations and, within each,
// their per-podcast settings are matched by uuid and updated, inserted or
// deleted; entries marked "syncOrderOnly" carry only the order. Stations
// this processor's own set carried for the first time are not deleted by
// the reply to that set.
//
// One processor serves one transaction. The dirty flag is cleared only by a
// set's reply without a mismatch, and not when the library marked a change
// between the building of the request and the merge. A get's reply after
// such a change is not merged, and a station never synced is not deleted by
// a reply that came after it was made.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/objectgraph/ObjectContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreTransactionProcessing.h"

class BWPlaylist;
class BWPodcastPlaylistSettings;

class BWPlaylistSyncProcessor : public QZKeyValueStoreTransactionProcessing {
 public:
  BWPlaylistSyncProcessor();
  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction& transaction,
                                                      const std::string& key) override;
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction& transaction, const std::string& key,
                                             std::optional<std::string>& version) override;
  void mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data, const std::string& key,
                 const std::optional<std::string>& domainVersion, const std::optional<std::string>& version,
                 bool mismatch, FinishedBlock finished) override;
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}

  void _mergeSetting(const BWPodcastPlaylistSettings& setting, const plat::ValueRef& syncObj);
  // The settings a merge adds to one station; they join its list together (join), after its entry is read.
  struct AddedSettings;
  void _addSetting(plat::objectgraph::ObjectContext& ctx, const plat::ValueRef& syncObj, AddedSettings& added);
  // Every attribute of the object that has a value, under its name.
  static plat::ValueRef dictionaryRepresentation(const plat::objectgraph::ObjectRef& object);
  std::set<std::string> addedPlaylists();

 private:
  plat::ValueRef stationDictionary(const BWPlaylist& station);
  void mergeStations(const plat::ValueRef& received, plat::objectgraph::ObjectContext& ctx, bool changedSinceBuild);

  std::mutex mutex_;
  std::set<std::string> addedPlaylists_;
  std::atomic<uint64_t> changesAtBuild_{0};
};
