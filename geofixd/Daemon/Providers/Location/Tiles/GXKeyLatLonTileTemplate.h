// GXKeyLatLonTileTemplate: the search of the cell location tiles (tile types
// 2 to 7): an index section (6) samples the key-sorted entries section (7),
// so a lookup is a binary search of the index for a short run of entries and
// one inside that run. Two routes give the same answer: the mapped route the
// tiles manager uses (getLocationByKey), which converts only the probed
// records, and a stream traversal. The entry found last stays in
// fFoundEntries and answers the same key again without touching the file.
//
// The counts, sizes and offsets are the file's word and are checked before
// use (64-bit): index offsets must satisfy start < end <= numOfEntries, runs
// must lie in their section and the file, and records must be at least the
// record's size apart. A tile that fails is marked corrupt and holds no
// entry for the key.
//
// The mapped route searches the tile's kept mapping (see
// GXTileFileWithTraversal::withKeptMapping): the file is mapped at the
// first lookup, not at every one.
//
// Threading: both routes run under the class mutex (the base takes it). The
// tiles manager also serialises lookups with the Wi-Fi database mutex.
//
//   GXGSMTile tile(&policy);
//   tile.setLocalfilename(path);
//   GXTilesManager_Type::KeyLatLonEntry_GSM key, found;
//   key.lac = 310; key.ci = 4711;
//   if (tile.getLocationByKey(key, found)) tile.getSubCellLocation(found.subY, found.subX, lat, lon);
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

template <class IndexEntry_T, class DataEntry_T>
class GXKeyLatLonTileTemplate : public GXTileFileWithTraversal {
 public:
  struct KeyLess {
    bool operator()(const DataEntry_T& a, const DataEntry_T& b) const { return a.key() < b.key(); }
  };

  GXKeyLatLonTileTemplate(uint32_t tileType, BasicMutex& mutex, GXTileDownloadPolicy* downloadPolicy);
  ~GXKeyLatLonTileTemplate() override;

  int32_t getMinVersion() const override { return 350; }
  // Reads the whole file and checks both routes against each other for
  // every entry; false (with an ERROR naming the check) on the first
  // disagreement.
  bool TEST_testBinarySearch(const char* path) override;
  void clear() override;
  void onTraversingSection(FILE* file, const GXTilesManager_Type::SectionHeader& section, const void* rawSection,
                           const TraverseDetails& details) override;

  virtual bool getLocationByKey(const DataEntry_T& key, DataEntry_T& out);
  virtual bool getLocationByKey_mmap(const DataEntry_T& key, DataEntry_T& out);
  virtual bool getLocationByKey_traverse(const DataEntry_T& key, DataEntry_T& out);

  // The candidate range of fSearchKey in the kept index.
  bool binarySearchIndex(const std::vector<IndexEntry_T>& index, uint32_t& start, uint32_t& end) const;
  // count big-endian records from `first`, entrySize apart.
  bool binarySearchData(const uint8_t* first, uint32_t count, uint32_t entrySize, const DataEntry_T& key,
                        DataEntry_T& out) const;

  const std::set<DataEntry_T, KeyLess>& foundEntries() const { return fFoundEntries; }

 protected:
  DataEntry_T fSearchKey{};
  std::vector<IndexEntry_T> fIndexEntries;
  std::set<DataEntry_T, KeyLess> fFoundEntries;

 private:
  // The run to search for [start, end) of the candidate rule, cut at the
  // table's end; false when the offsets break start < end <= numOfEntries.
  static bool runFor(uint32_t start, uint32_t end, uint32_t numOfEntries, bool fromIndex, uint32_t& count);
  uint32_t fSearchedArea = 0;
};

// The class mutexes: "GXCellTile-Mutex" of the GSM, LTE and CDMA tiles and
// "GXCoarseCellTile-Mutex" of the coarse tiles (recursive, watched, never
// destroyed).
BasicMutex& GXCellTileMutex();
BasicMutex& GXCoarseCellTileMutex();
