// AssetCache: a folder of fetched media, keyed by the media's URL, so bytes
// already fetched are read again from disk when the same URL plays again.
//
// An entry holds the bytes of its resource from offset 0 up to where the
// fetch got (appending continues it; bytes elsewhere are not kept), and the
// resource's whole length when known. No entry grows beyond maxEntryBytes;
// when the whole cache would exceed totalBytes, the entries written least
// recently are removed first.
//
// The folder is the application's own: it is made 0700 when missing and
// then checked with lstat (a directory, not a link, owned by this user,
// closed to group and others). When the check fails the cache stores and
// serves nothing (a shared or planted folder must not feed the player or
// see what it plays). Methods may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status/Status.h"

namespace plat::media {

class AssetCache {
 public:
  struct Limits {
    uint64_t maxEntryBytes = 0;
    uint64_t totalBytes = 0;
  };
  struct Entry {
    uint64_t cachedBytes = 0;
    int64_t totalLength = -1;  // unknown
  };

  // Never fails: a folder that cannot be made or fails the check leaves the
  // cache unusable (status() says why).
  static std::shared_ptr<AssetCache> open(const std::string& directory, Limits limits);

  const std::string& directory() const { return directory_; }
  const Limits& limits() const { return limits_; }
  const Status& status() const { return status_; }
  bool usable() const { return status_.ok(); }

  std::optional<Entry> entry(const std::string& key) const;
  // Bytes of the entry at offset (fewer at its cached end; 0 past it).
  size_t read(const std::string& key, uint64_t offset, char* buffer, size_t n) const;
  // Keeps bytes that continue the entry (offset equal to its cached end);
  // what would pass maxEntryBytes is dropped. totalLength >= 0 records the
  // resource's length.
  void append(const std::string& key, uint64_t offset, std::string_view bytes, int64_t totalLength);
  void remove(const std::string& key);
  // Bytes held by all entries.
  uint64_t totalBytes() const;

 private:
  AssetCache(std::string directory, Limits limits);
  std::string pathFor(const std::string& key, const char* suffix) const;
  void load();
  void evictFor(uint64_t incoming, const std::string& keep);
  void removeLocked(const std::string& key);

  std::string directory_;
  Limits limits_;
  Status status_;
  mutable std::mutex mutex_;
  struct Record {
    Entry entry;
    uint64_t written = 0;  // order of the last write
  };
  std::map<std::string, Record> entries_;
  uint64_t clock_ = 0;
};

}  // namespace plat::media
