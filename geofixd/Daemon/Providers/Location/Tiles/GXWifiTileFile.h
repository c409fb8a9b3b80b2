// GXWifiTileFile: the Wi-Fi access-point tile file (tile type 0): a tile
// header, a MAC index and an access point table, found by MAC with two binary
// searches (the index names a run of the table, the run is searched). Two
// routes give the same answer: a stream traversal (the index is kept for the
// next lookup, which seeks straight to the table) and a read-only mapping
// (nothing is read but the probed records). Found access points stay in
// fAccessPoints and answer repeated lookups without touching the file.
//
// Every count, size and position comes from a downloaded file and is checked
// before it is used (64-bit arithmetic): index positions must satisfy
// first < end <= numOfEntries, a run and a table must lie inside their
// section and the file, and mapped records must be at least 10 bytes apart.
// A tile that fails a check is marked corrupt and holds no entry for the
// key; nothing is read out of bounds.
//
// Threading: every Wi-Fi tile shares the recursive "GXWifiTileFile-Mutex";
// traversals, lookups and clear hold it (the mapped lookup expects the caller
// to hold it).
//
//   GXWifiTileFile tile(&policy);
//   tile.setLocalfilename(path);
//   GXTilesManager_Type::AccessPointEntry entry;
//   uint64_t mac = GXWifiTileFile::convertStringToBin("00:1a:2b:3c:4d:5e");
//   if (tile.getAccessPointEntryForMacAddress_traverse("00:1a:2b:3c:4d:5e", mac, entry, false)) use(entry);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXWifiAPLocation;

class GXWifiTileFile : public GXTileFileWithTraversal {
 public:
  static constexpr double kTileSpan = GXTileFileUtility::kWifiTileSpan;
  static constexpr int32_t kDefaultMinimumSupportedTilesVersion = 372;
  // Spare bytes behind every section buffer of the stream traversal.
  static constexpr uint64_t kSectionSlack = 1036;

  using AccessPointIndexEntryVector = std::vector<GXTilesManager_Type::AccessPointIndexEntry>;

  explicit GXWifiTileFile(GXTileDownloadPolicy* downloadPolicy);
  ~GXWifiTileFile() override;

  static BasicMutex& tileMutex();
  // "kMinimumSupportedTilesVersion" (default 372), read once per process.
  static void initStaticGlobals();
  static int32_t minimumSupportedTilesVersion();

  int32_t getMinVersion() const override;
  bool traverseTileFile(FILE* file, const TraverseDetails& details) override;
  bool TEST_testBinarySearch(const char*) override { return false; }
  void clear() override;

  void onTraversingSection(FILE* file, const GXTilesManager_Type::SectionHeader& section, const void* rawSection,
                           const TraverseDetails& details) override;
  void onTraversingTileHeader(const GXTilesManager_Type::TileHeader& header) override;
  void onTraversingTileIndexHeader(const GXTilesManager_Type::TileIndexMacHeader& header) override;
  void onTraversingTileIndexEntry(const GXTilesManager_Type::AccessPointIndexEntry& entry) override;
  void onTraversingTileAPTableHeader(const GXTilesManager_Type::TileAccessPointTable& header) override;
  void onTraversingTileAPTableEntry(const GXTilesManager_Type::AccessPointEntry& entry) override;

  bool getAccessPointEntryForMacAddress_traverse(const std::string& macText, uint64_t mac,
                                                 GXTilesManager_Type::AccessPointEntry& out,
                                                 bool requireReadableWhileLocked);
  // The caller holds tileMutex().
  bool getAccessPointEntryForMacAddress_mmap(const GXMappedFile& mapped, const std::string& macText, uint64_t mac,
                                             GXTilesManager_Type::AccessPointEntry& out,
                                             bool requireReadableWhileLocked);
  std::map<std::string, GXWifiAPLocation> getAccessPointLocationsForMacAddress(const std::string& macText,
                                                                               uint64_t mac,
                                                                               bool requireReadableWhileLocked);
  GXWifiAPLocation makeAccessPointLocation(const std::string& macText,
                                           const GXTilesManager_Type::AccessPointEntry& entry);

  // The MAC as a 48-bit value, read from the last character back; a bad text
  // logs an ERROR and gives the value built so far.
  static uint64_t convertStringToBin(const std::string& text);
  static TileId tileIdForCoordinate(double latitude, double longitude);

  // Metres of an uncertainty or reach code (codes above 15 read as 15), and
  // the codes of whole metres.
  static double decodeUncertainty(uint32_t code);
  static double decodeReach(uint32_t code);
  static uint32_t encodeUncertainty(uint32_t metres);
  static uint32_t encodeReach(uint32_t metres);

  void purgeAccessPoints();
  size_t getNumberOfAccessPoints() const { return fAccessPoints.size(); }
  GXTilesManager_Type::TileHeader getTileHeader() const { return fTileHeader; }
  const AccessPointIndexEntryVector* indexVector() const { return fIndexVector.get(); }
  uint64_t accessPointTableOffset() const { return fAccessPointTableOffset; }
  float altitude() const { return fAltitude; }

  // Whether the MAC lies between two consecutive index entries (i, j).
  bool binarySearchIndex(const AccessPointIndexEntryVector& index, const TraverseDetails& details, size_t& i,
                         size_t& j) const;

 private:
  bool binarySearchAP(const uint8_t* records, uint32_t count, uint32_t entrySize, const TraverseDetails& details);
  // The table section: headers-only, full or the binary-search run.
  bool traverseAccessPointTable(FILE* file, const GXTilesManager_Type::SectionHeader& section, const uint8_t* buffer,
                                bool recordsRead, bool hasRange, size_t rangeStart, long bodyStart);

  bool fKeepTraversing = false;
  TraverseDetails fTraverseDetails;
  GXTilesManager_Type::TileIndexMacHeader fIndexHeader;
  uint32_t fAccessPointTableCount = 0;
  uint32_t fAccessPointEntrySize = 0;
  GXTilesManager_Type::TileHeader fTileHeader;
  float fAltitude = 0;
  float fMinAltitude = 0;
  float fMaxAltitude = 0;
  std::unique_ptr<AccessPointIndexEntryVector> fIndexVector;
  uint64_t fAccessPointTableOffset = 0;
  std::map<uint64_t, GXTilesManager_Type::AccessPointEntry> fAccessPoints;
};

// The binary searches of the mapped route, over big-endian records converted
// one at a time as they are probed. `count` records of `recordSize` bytes
// (at least the record's own size) must lie in the caller's bounds.
template <class Record>
bool binarySearchIndex_mmap(const uint8_t* records, uint32_t count, uint32_t recordSize, const Record& key,
                            uint32_t& first, uint32_t& end);
template <class Record>
bool binarySearchData(const uint8_t* records, uint32_t count, uint32_t recordSize, const Record& key, Record& out);
