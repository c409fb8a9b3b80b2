// A playback-position data source for tests: a device's episodes (media
// items of property values), what a sync committed to it, and how often a
// sync was cancelled.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionDataSource.h"

namespace RWUPPTest {

using plat::Value;
using plat::ValueRef;
using M = RWUniversalPlaybackPositionMetadata;

struct Item : QZUniversalPlaybackPositionMediaItem {
  std::map<std::string, ValueRef> values;
  void enumerateValuesForProperties(const std::set<std::string>& properties, const Block& block) const override {
    bool stop = false;
    for (const auto& p : properties) {
      auto it = values.find(p);
      block(p, it == values.end() ? nullptr : it->second, stop);
      if (stop) return;
    }
  }
};

// An episode with a store id as its identifier.
inline Item episode(int64_t id, double timestamp, double bookmark, bool isNew = false) {
  Item item;
  item.values = {{"storeItemZenoID", Value::int64(id)}, {"bookmarkMetadataTimestamp", Value::float64(timestamp)},
                 {"bookmarkTime", Value::float64(bookmark)}, {"isNew", Value::boolean(isNew)}};
  return item;
}

struct SyncContext : QZUniversalPlaybackPositionTransactionContext {
  std::optional<std::string> version;
  std::optional<std::string> lastSyncedDomainVersion() const override { return version; }
};

// A device's episodes: what it offers, what it was given, and whether it was cancelled.
struct Device : QZUniversalPlaybackPositionDataSource {
  std::atomic<int> begun{0};
  using Context_ = QZUniversalPlaybackPositionDataSource::Context;
  std::vector<Item> items;
  std::optional<std::string> lastSynced;
  std::mutex mutex;
  std::map<std::string, M> committed;
  std::optional<std::string> committedVersion;
  int cancels = 0;

  Context_ beginTransactionWithItemsToSyncEnumerationBlock(
      const ItemBlock& block) override {
    ++begun;
    for (const auto& item : items) {
      bool stop = false;
      block(item, stop);
      if (stop) break;
    }
    auto context = std::make_shared<SyncContext>();
    context->version = lastSynced;
    return context;
  }
  void cancelUniversalPlaybackPositionTransaction(const Context_&) override {
    std::lock_guard lock(mutex);
    ++cancels;
  }
  bool commitUniversalPlaybackPositionTransaction(const Context_&, const std::string& domainVersion,
                                                  const NextRecord& next) override {
    std::lock_guard lock(mutex);
    while (auto record = next()) committed[record->itemIdentifier] = *record;
    committedVersion = domainVersion;
    return true;
  }
};

}  // namespace RWUPPTest
