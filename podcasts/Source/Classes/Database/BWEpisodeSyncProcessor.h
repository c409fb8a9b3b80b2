// BWEpisodeSyncProcessor: the play states of a podcast's episodes (played
// manually or not, new or not, last played, last marked as played) under one
// key per feed, "playState:" followed by the feed URL, in the domain
// "com.zarvo.podcasts". Each key's version lives in the user defaults under
// the key itself. A set writes the feed's episodes that have a guid and a
// metadata identifier; a merge matches received entries by guid, then by
// metadata identifier, takes later dates, the manual flag, and "isNew" only
// when false, and leaves the episodes' metadata timestamps as they were, so
// these changes do not count for the playback-position sync.
//
// The finished callback always answers "no resend": a put that met a newer
// version waits for the feed's next put.
#pragma once

#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreTransactionProcessing.h"

class BWEpisodeSyncProcessor : public QZKeyValueStoreTransactionProcessing {
 public:
  static constexpr const char* kKeyPrefix = "playState:";

  static std::string feedUrlToModernKey(const std::string& feedUrl) { return kKeyPrefix + feedUrl; }
  // The key without its first ten characters, whatever they are.
  static std::string modernKeyToFeedUrl(const std::string& key) { return key.size() > 10 ? key.substr(10) : ""; }
  // An empty feed URL does nothing.
  static void resetVersionForFeedUrl(const std::string& feedUrl);

  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction& transaction,
                                                      const std::string& key) override;
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction& transaction, const std::string& key,
                                             std::optional<std::string>& version) override;
  void mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data, const std::string& key,
                 const std::optional<std::string>& domainVersion, const std::optional<std::string>& version,
                 bool mismatch, FinishedBlock finished) override;
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
};
