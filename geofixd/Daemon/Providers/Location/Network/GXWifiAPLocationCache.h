// GXWifiAPLocationCache: access point locations kept in memory by 64-bit MAC,
// bounded in number and in age.
//
// Each entry carries an age stamp (reference time) in an age set ordered by
// the stamp alone; a stamp already taken moves 10 s earlier until it is free,
// so entries stamped at one instant all stay and the later ones go first.
// Adding or reading an entry stamps it now, so the cache is least recently
// used; with randomise-age a new entry is backdated by a draw modulo 1080 s
// so that entries made together do not age out together. Eviction (when an
// addition overflows the size, or on deleteAgedEntries) drops every entry
// 9720 s or more away from now, oldest first, then at most one more when the
// cache is still too large.
//
// APLocation is also the entry of the Wi-Fi tile set's entry cache
// (GXEntryCache<unsigned long long, GXWifiAPLocationCache::APLocation>).
//
// Not thread-safe: the owner confines it to one thread or silo. The clock
// and the random engine are the cache's own and can be replaced or seeded,
// so tests step time and draws by hand. Records go to "Generic" at STATUS.
//
//   GXWifiAPLocationCache cache("wifi", 512, true);
//   cache.addEntry(mac, {37.33f, -122.03f, 30.0f, -1000.0f, -1.0f, 0});
//   GXWifiAPLocationCache::APLocation found;
//   if (cache.getEntry(mac, found)) use(found);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

class GXWifiAPLocationCache {
 public:
  struct APLocation {
    float lat = 0;        // degrees
    float lon = 0;        // degrees
    float hUnc = -1;      // metres; -1 = none
    float alt = -1000;    // metres; -1000 = none
    float vUnc = -1;      // metres; -1 = none
    uint64_t payload = 0; // carried unchanged, never read here
  };

  // Entries at least this far from now (either way) are aged.
  static constexpr double kMaxAge = 9720.0;
  // A randomised stamp lies up to this many seconds minus one before now.
  static constexpr uint32_t kAgeSpread = 1080;

  struct SetData {
    double timestamp;
    uint64_t key;
    bool operator<(const SetData& other) const { return timestamp < other.timestamp; }
  };
  using AgeSet = std::set<SetData>;
  struct MapData {
    APLocation location;
    AgeSet::iterator setIterator;
  };

  GXWifiAPLocationCache(const std::string& name, uint64_t maxSize, bool randomizeAge);
  virtual ~GXWifiAPLocationCache();
  GXWifiAPLocationCache(const GXWifiAPLocationCache&) = delete;
  GXWifiAPLocationCache& operator=(const GXWifiAPLocationCache&) = delete;

  void addEntry(uint64_t key, const APLocation& location);
  // On a miss only the uncertainties of `location` are touched (set to -1).
  bool getEntry(uint64_t key, APLocation& location);
  bool removeEntry(uint64_t key);
  void clear();
  void deleteAgedEntries();
  void print() const;
  // Fills 2N keys, reads them back and empties the cache, asserting on the
  // way; true when it gets to the end.
  bool TEST_addAndRemove();

  uint64_t size() const { return fMap.size(); }
  size_t ageSetSize() const { return fAgeSet.size(); }

  // The reference-time source (GXCommonGetCurrentReferenceTime by default).
  void setClock(std::function<double()> now) { fNow = std::move(now); }
  void seed(uint32_t value) { fRandom.seed(value); }

  // "APLocation, loc, <lat>, <lon>, hUnc, <hUnc>".
  static std::string toString(const APLocation& location);

 private:
  void insertToAgeSet(SetData element, MapData& value);
  void evict();

  std::string fName;
  uint64_t fMaxSize;
  bool fRandomizeAge;
  std::map<uint64_t, MapData> fMap;
  AgeSet fAgeSet;
  std::function<double()> fNow;
  std::minstd_rand fRandom;
};
