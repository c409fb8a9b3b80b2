/*
 * Keeps a bounded in-memory map from a 64-bit key to an access point's location, together with a
 * set of timestamped keys that decides what goes first. Each map entry holds an iterator to its
 * element in the age set, and the set's end() marks an entry that has no place there. Adding
 * stamps an entry and then evicts until the size limit holds; a successful lookup stamps it
 * afresh, so age counts from last use. No lock is taken here, and even a lookup changes both
 * containers, so calls on one instance must not overlap.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAPLocationCache.h"

#include <cmath>
#include <cstdio>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

bool statusEnabled() { return GXLogIsEnabled("Generic", kGXLogStatus); }

// The level is tested before the arguments are evaluated, so the toString calls in log lines cost
// nothing while status logging is off.
#define CACHE_LOG(...)                                                                 \
  do {                                                                                 \
    if (statusEnabled()) GXLogPrint("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)

// These casts give the exact types that %lu and %llx expect, whatever size_t and uint64_t are on
// the platform.
unsigned long count(size_t n) { return static_cast<unsigned long>(n); }
unsigned long long mac(uint64_t key) { return static_cast<unsigned long long>(key); }

}  // namespace

// Every stamp and age comes from fNow, so all times share one clock.
GXWifiAPLocationCache::GXWifiAPLocationCache(const std::string& name, uint64_t maxSize, bool randomizeAge)
    : fName(name),
      fMaxSize(maxSize),
      fRandomizeAge(randomizeAge),
      fNow([] { return GXCommonGetCurrentReferenceTime(); }),
      fRandom(std::random_device{}()) {}

GXWifiAPLocationCache::~GXWifiAPLocationCache() = default;

// snprintf stops at the buffer's end, so extremely large values shorten the text instead of
// overrunning it.
std::string GXWifiAPLocationCache::toString(const APLocation& location) {
  char text[160];
  std::snprintf(text, sizeof text, "APLocation, loc, %#.14f, %#.14f, hUnc, %#.14f", static_cast<double>(location.lat),
                static_cast<double>(location.lon), static_cast<double>(location.hUnc));
  return text;
}

// A set refuses an equivalent element, so a collision moves the stamp back 10 seconds until it
// fits: with 1000 taken, 990 is tried, then 980. The entry then looks slightly older than it is.
void GXWifiAPLocationCache::insertToAgeSet(SetData element, MapData& value) {
  auto [position, inserted] = fAgeSet.insert(element);
  while (!inserted) {
    GXLOG("Generic", kGXLogWarning, "CACHE: name, %s, colision...\n", fName.c_str());
    element.timestamp -= 10.0;
    std::tie(position, inserted) = fAgeSet.insert(element);
  }
  value.setIterator = position;
}

// Replaces an existing entry outright, so the key never keeps two elements in the age set.
void GXWifiAPLocationCache::addEntry(uint64_t key, const APLocation& location) {
  auto it = fMap.find(key);
  if (it != fMap.end()) {
    if (it->second.setIterator == fAgeSet.end()) {
      GXLOG_ERROR("CACHE: name, %s, bad set iterator - recovering, size, %lu, 0x%012llx\n", fName.c_str(),
                  count(fMap.size()), mac(key));
    } else {
      // The key is copied first because erasing the element invalidates the iterator it is read
      // through.
      const uint64_t held = it->second.setIterator->key;
      fAgeSet.erase(it->second.setIterator);
      fMap.erase(held);
    }
    fMap.erase(key);
  }
  SetData element{fNow(), key};
  // Backdates the entry by 0 to kAgeSpread - 1 whole seconds, so entries added together do not all
  // age out together.
  if (fRandomizeAge) element.timestamp -= static_cast<double>(fRandom() % kAgeSpread);
  // end() stands in until insertToAgeSet stores the real position.
  auto slot = fMap.emplace(key, MapData{location, fAgeSet.end()}).first;
  insertToAgeSet(element, slot->second);
  while (fMap.size() > fMaxSize) {
    CACHE_LOG("CACHE: name, %s, cache too large, evicting, size, %lu\n", fName.c_str(), count(fMap.size()));
    evict();
  }
  CACHE_LOG("CACHE: name, %s, addEntry, end, size, %lu, 0x%012llx, entry, %s\n", fName.c_str(), count(fMap.size()),
            mac(key), toString(location).c_str());
}

// Drops aged entries from the front of the age set, stopping at the first that is young enough,
// then at most one more if the map is still over its limit. With a limit of 3 and 4 entries, two
// aged ones leave 2 and the size step is skipped.
void GXWifiAPLocationCache::evict() {
  if (fMap.empty()) return;
  const double now = fNow();
  auto it = fAgeSet.begin();
  // The absolute difference makes a stamp far ahead of now, as after the clock is set back, count
  // as aged too.
  while (it != fAgeSet.end() && std::fabs(now - it->timestamp) >= kMaxAge) {
    CACHE_LOG("CACHE: name, %s, evict, aged, age, %.1lf, size, %lu, %lu, key, %012llx\n", fName.c_str(),
              std::fabs(now - it->timestamp), count(fMap.size()), count(fMaxSize), mac(it->key));
    // The map goes first because the key is read from the set element that the next line destroys.
    fMap.erase(it->key);
    it = fAgeSet.erase(it);
  }
  if (fMap.size() > fMaxSize && !fAgeSet.empty()) {
    it = fAgeSet.begin();
    CACHE_LOG("CACHE: name, %s, evict, size, age, %.1lf, size, %lu, %lu, key, %012llx\n", fName.c_str(),
              std::fabs(now - it->timestamp), count(fMap.size()), count(fMaxSize), mac(it->key));
    fMap.erase(it->key);
    fAgeSet.erase(it);
  }
}

// A miss sets only the two uncertainties to -1 and leaves the other fields alone. Age is not
// checked: an entry past kMaxAge that no eviction has reached is still returned, and restamped
// without random backdating.
bool GXWifiAPLocationCache::getEntry(uint64_t key, APLocation& location) {
  bool found = false;
  auto it = fMap.find(key);
  if (it == fMap.end()) {
    location.hUnc = -1;
    location.vUnc = -1;
  } else {
    location = it->second.location;
    if (it->second.setIterator != fAgeSet.end()) {
      fAgeSet.erase(it->second.setIterator);
      // The erased iterator is invalid, so end() replaces it until the new position is stored.
      it->second.setIterator = fAgeSet.end();
    }
    insertToAgeSet(SetData{fNow(), key}, it->second);
    found = true;
  }
  CACHE_LOG("CACHE: name, %s, getEntry, end, size, %lu, 0x%012llx, entry, %s\n", fName.c_str(), count(fMap.size()),
            mac(key), toString(location).c_str());
  return found;
}

bool GXWifiAPLocationCache::removeEntry(uint64_t key) {
  bool removed = false;
  auto it = fMap.find(key);
  if (it != fMap.end()) {
    // The set element must go first, since its iterator is stored in the map entry.
    if (it->second.setIterator != fAgeSet.end()) fAgeSet.erase(it->second.setIterator);
    fMap.erase(it);
    removed = true;
  }
  CACHE_LOG("CACHE: removeEntry, size, %4lu, 0x%012llx, removed, %d\n", count(fMap.size()), mac(key),
            removed ? 1 : 0);
  return removed;
}

void GXWifiAPLocationCache::clear() {
  CACHE_LOG("CACHE: name, %s, clear, end, size, %lu\n", fName.c_str(), count(fMap.size()));
  fMap.clear();
  fAgeSet.clear();
}

void GXWifiAPLocationCache::deleteAgedEntries() {
  // Logged before evicting, so the size shown still includes the aged entries.
  CACHE_LOG("CACHE: name, %s, deleteAgedEntries, end, size, %lu\n", fName.c_str(), count(fMap.size()));
  evict();
}

void GXWifiAPLocationCache::print() const {
  if (!statusEnabled()) return;
  CACHE_LOG("=================== Cache, fName, %s, size, %lu, %lu, ============== \n", fName.c_str(),
            count(fMap.size()), count(fAgeSet.size()));
  CACHE_LOG("   Data Map : \n");
  for (const auto& [key, value] : fMap) {
    // end() cannot be dereferenced, so an entry without a place prints timestamp 0.
    const bool placed = value.setIterator != fAgeSet.end();
    const double stamp = placed ? value.setIterator->timestamp : 0;
    CACHE_LOG("      map, timestamp, %.1lf, mac, %012llx, apLocation, %s\n", stamp, mac(key),
              toString(value.location).c_str());
    if (placed)
      CACHE_LOG("          set, timestamp,  %.1lf, mac, %012llx\n", stamp, mac(value.setIterator->key));
  }
  CACHE_LOG("   Age Set : \n");
  for (const SetData& element : fAgeSet)
    CACHE_LOG("          set, timestamp,  %.1lf, mac, %012llx\n", element.timestamp, mac(element.key));
  CACHE_LOG("=================== Cache, fName, %s, size, %lu, %lu, ============== \n", fName.c_str(),
            count(fMap.size()), count(fAgeSet.size()));
}

// Works on the live cache and leaves it empty. It relies on eviction following insertion order,
// which random backdating can upset.
bool GXWifiAPLocationCache::TEST_addAndRemove() {
  const uint64_t n = fMaxSize;
  CACHE_LOG(" ====> adding entries: \n");
  for (uint64_t i = 0; i < 2 * n; ++i) {
    const float step = static_cast<float>(static_cast<double>(i) * 0.1);
    addEntry(i, APLocation{step, -step, 100.0f, -1000.0f, -1.0f, 0});
    GXASSERT(fMap.size() <= n);
  }
  CACHE_LOG("\n\n\n");
  CACHE_LOG(" ====> current state: \n");
  print();
  CACHE_LOG("\n\n\n");
  CACHE_LOG(" ====> getting entries: \n");
  // Runs from 2n-1 down to 1, leaving out key 0. For n = 3, keys 5, 4 and 3 must be found, 2 and 1
  // must not.
  for (uint64_t j = 2 * n; j-- > 1;) {
    APLocation location;
    const bool found = getEntry(j, location);
    const bool known = j >= n;
    CACHE_LOG("CACHE: isFound, %d, shouldBeKnown, %d\n", found ? 1 : 0, known ? 1 : 0);
    GXASSERT(found == known);
  }
  CACHE_LOG("\n\n\n");
  CACHE_LOG(" ====> current state: \n");
  print();
  CACHE_LOG("\n\n\n");
  CACHE_LOG(" ====> removing entries: \n");
  // Counts up until the map is empty; keys already evicted simply miss.
  for (uint64_t k = 0; !fMap.empty(); ++k) {
    APLocation location;
    const bool found = getEntry(k, location);
    CACHE_LOG("CACHE: removing, isFound, %d\n", found ? 1 : 0);
    removeEntry(k);
  }
  clear();
  return true;
}
