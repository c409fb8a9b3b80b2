// GXEntryCache<Key_T, DataEntry_T>: a small keyed cache of copied entries,
// bounded by a number of entries and by an age.
//
// Every entry carries the time of its last insertion or lookup in an age set
// ordered by time alone (no two entries share a time: a colliding insertion
// moves 10 s earlier). Eviction removes the entries at least fMaxAge old
// (either way: a time in the future counts too) and, when the cache is over
// its size, the single oldest entry, so the least recently used goes first.
// With fRandomizeAge an added entry is backdated by a random whole number of
// seconds below ⌊⌊fMaxAge × 0.9⌋ ÷ 9⌋, so that entries made together do not
// age out together.
//
// The clock (reference time) and the random engine are the cache's own and
// can be replaced, so tests move time by hand and seed the draws.
//
// Not thread-safe: its users serialise every operation (the Wi-Fi database
// mutex). Records go to "Generic".
//
//   GXEntryCache<std::string, GXClientLocation> known("gsm-known", 20, 10800, true);
//   known.addEntry(cell.toKeyString(), fix);
//   if (known.getEntry(key, fix)) answer(fix);
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>

#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCacheBase.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

template <class Key_T, class DataEntry_T>
class GXEntryCache : public GXEntryCacheBase {
 public:
  struct SetDataEntry {
    double timestamp;
    Key_T key;
    bool operator<(const SetDataEntry& other) const { return timestamp < other.timestamp; }
  };
  using AgeSet = std::set<SetDataEntry>;
  struct MapDataEntry {
    DataEntry_T dataEntry;
    std::optional<typename AgeSet::iterator> setIterator;
  };

  GXEntryCache(const std::string& name, uint64_t maxSize, double maxAge, bool randomizeAge)
      : fName(name), fMaxSize(maxSize), fRandomizeAge(randomizeAge), fMaxAge(maxAge) {}
  ~GXEntryCache() override { GXEntryCache::clear(); }

  // The time source and the random engine's seed (tests).
  void setClock(std::function<double()> now) { fNow = std::move(now); }
  void seed(uint32_t value) { fRandom.seed(value); }

  bool getEntry(const Key_T& key, DataEntry_T& entry) {
    bool found = false;
    auto it = fDataMap.find(key);
    if (it != fDataMap.end()) {
      entry = it->second.dataEntry;
      SetDataEntry element{0, key};
      if (it->second.setIterator) {
        element = **it->second.setIterator;
        fAgeSet.erase(*it->second.setIterator);
        it->second.setIterator.reset();
      }
      element.timestamp = fNow();
      insertToAgeSet(element, it->second);
      found = true;
    }
    log("CACHE: name, %s, getEntry, end, size, %lu, %s, entry, %s\n", fName.c_str(), size(), text(key).c_str(),
        entryToString().c_str());
    return found;
  }

  void addEntry(const Key_T& key, const DataEntry_T& entry) {
    auto it = fDataMap.find(key);
    if (it != fDataMap.end()) {
      if (!it->second.setIterator) {
        GXLOG_ERROR("CACHE: name, %s, bad set iterator - recovering, size, %lu, %s\n", fName.c_str(), size(),
                    text(key).c_str());
      } else {
        const Key_T held = (*it->second.setIterator)->key;
        fAgeSet.erase(*it->second.setIterator);
        fDataMap.erase(held);
      }
      fDataMap.erase(key);
    }
    SetDataEntry element{fNow(), key};
    if (fRandomizeAge) {
      const int32_t spread = static_cast<int32_t>(std::floor(fMaxAge * 0.9)) / 9;
      // A spread of 0 (ages under 10 s) leaves the time as it is.
      if (spread > 0) element.timestamp -= static_cast<double>(fRandom() % static_cast<uint32_t>(spread));
    }
    MapDataEntry mapEntry{entry, std::nullopt};
    auto [slot, inserted] = fDataMap.emplace(key, std::move(mapEntry));
    (void)inserted;
    insertToAgeSet(element, slot->second);
    while (fDataMap.size() > fMaxSize) {
      log("CACHE: name, %s, cache too large, evicting, size, %lu\n", fName.c_str(), size());
      const size_t before = fDataMap.size();
      evict();
      if (fDataMap.size() == before) break;
    }
    log("CACHE: name, %s, addEntry, end, size, %lu, %s, entry, %s\n", fName.c_str(), size(), text(key).c_str(),
        entryToString().c_str());
  }

  bool removeEntry(const Key_T& key) {
    auto it = fDataMap.find(key);
    if (it == fDataMap.end()) return false;
    if (it->second.setIterator) fAgeSet.erase(*it->second.setIterator);
    fDataMap.erase(it);
    return true;
  }

  void clear() override {
    log("CACHE: name, %s, clear, size, %lu\n", fName.c_str(), size());
    fDataMap.clear();
    fAgeSet.clear();
  }

  void deleteAgedEntries() override {
    log("CACHE: name, %s, deleteAgedEntries, size, %lu\n", fName.c_str(), size());
    evict();
  }

  uint64_t getSize() const override { return fDataMap.size(); }
  uint64_t getMaxSize() const override { return fMaxSize; }
  size_t ageSetSize() const { return fAgeSet.size(); }

  void print() const {
    if (!GXLogIsEnabled("Generic", kGXLogStatus)) return;
    if constexpr (std::is_integral_v<Key_T>) {
      log("=================== Cache, fName, %s, size, %lu, %lu, ============== \n", fName.c_str(), size(),
          static_cast<unsigned long>(fAgeSet.size()));
      log("   Data Map : \n");
      for (const auto& [key, entry] : fDataMap) {
        const double ts = entry.setIterator ? (*entry.setIterator)->timestamp : 0;
        log("      map, timestamp, %.1lf, key, %012llx, dataEntry, %s\n", ts, static_cast<unsigned long long>(key),
            entryToString().c_str());
        log("          set, timestamp,  %.1lf, key, %012llx\n", ts, static_cast<unsigned long long>(key));
      }
      log("   Age Set : \n");
      for (const SetDataEntry& element : fAgeSet)
        log("          set, timestamp,  %.1lf, key, %012llx\n", element.timestamp,
            static_cast<unsigned long long>(element.key));
      log("=================== Cache, fName, %s, size, %lu, %lu, ============== \n", fName.c_str(), size(),
          static_cast<unsigned long>(fAgeSet.size()));
    }
  }

 private:
  template <class... Args>
  void log(const char* format, Args... args) const {
    if (GXLogIsEnabled("Generic", kGXLogStatus))
      GXLogPrint("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__, format, args...);
  }
  unsigned long size() const { return static_cast<unsigned long>(fDataMap.size()); }
  std::string text(const Key_T& key) const { return keyToString(key); }

  void insertToAgeSet(SetDataEntry element, MapDataEntry& mapEntry) {
    auto [position, inserted] = fAgeSet.insert(element);
    while (!inserted) {
      GXLOG("Generic", kGXLogWarning, "CACHE: name, %s, colision...\n", fName.c_str());
      element.timestamp -= 10.0;
      std::tie(position, inserted) = fAgeSet.insert(element);
    }
    GXASSERT(position != fAgeSet.end());
    mapEntry.setIterator = position;
  }

  void evict() {
    if (fDataMap.empty()) return;
    const double now = fNow();
    auto it = fAgeSet.begin();
    while (it != fAgeSet.end() && std::fabs(now - it->timestamp) >= fMaxAge) {
      log("CACHE: name, %s, evict, aged, age, %.1lf, size, %lu, %lu, key, %s\n", fName.c_str(), now - it->timestamp,
          size(), static_cast<unsigned long>(fMaxSize), text(it->key).c_str());
      fDataMap.erase(it->key);
      it = fAgeSet.erase(it);
    }
    if (fDataMap.size() > fMaxSize && !fAgeSet.empty()) {
      it = fAgeSet.begin();
      log("CACHE: name, %s, evict, size, age, %.1lf, size, %lu, %lu, key, %s\n", fName.c_str(), now - it->timestamp,
          size(), static_cast<unsigned long>(fMaxSize), text(it->key).c_str());
      fDataMap.erase(it->key);
      fAgeSet.erase(it);
    }
  }

  std::string fName;
  uint64_t fMaxSize;
  bool fRandomizeAge;
  double fMaxAge;
  std::map<Key_T, MapDataEntry> fDataMap;
  AgeSet fAgeSet;
  std::function<double()> fNow = [] { return GXCommonGetCurrentReferenceTime(); };
  std::minstd_rand fRandom{std::random_device{}()};
};
