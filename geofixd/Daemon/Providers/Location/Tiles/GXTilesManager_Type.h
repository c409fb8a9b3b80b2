// GXTilesManager_Type: the tile types of geofixd and their names.
//
// Types 0 to 9 each have a tile set (GXTilesSet); 11 and 12 are transit types
// without one. Names: "wifi", "dem", "gsm", "lte", "cdma", "coarse-gsm",
// "coarse-cdma", "coarse-lte", "app", "preload manifest", "?" above 9. The
// JSON names are those of GXJsonWriter::writeTileType.
//
//   const char* name = GXTilesManager_Type::tileTypeName(GXTilesManager_Type::kTileTypeLte);  // "lte"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "geofixd/Shared/GXJsonLogWriter.h"

namespace GXTilesManager_Type {

enum TileType : uint32_t {
  kTileTypeWifi = 0,
  kTileTypeDem = 1,
  kTileTypeGsm = 2,
  kTileTypeLte = 3,
  kTileTypeCdma = 4,
  kTileTypeCoarseGsm = 5,
  kTileTypeCoarseCdma = 6,
  kTileTypeCoarseLte = 7,
  kTileTypeApp = 8,
  kTileTypePreloadManifest = 9,
  kTileTypeLast = 10,
  kTileTypeTransit = 11,
  kTileTypeTransitManifest = 12,
};

// What the tiles manager publishes: a downloaded tile, and both download
// slots idle (with empty data).
enum Notification : int32_t {
  kNotificationTileWasDownloaded = 0,
  kNotificationNoActiveDownloads = 1,
};

struct NotificationData {
  bool tileHeaderParsed = false;
  uint32_t tileType = 0;
  std::string serverUrl;
  std::string serverFilename;
  std::string absoluteLocalFilename;
};

// Tile sets exist for types below this.
constexpr uint32_t kNumTileSets = 10;

const char* tileTypeName(uint32_t type);


// ---- the tile container ----
//
// A tile file is a sequence of sections, each a 12-byte SectionHeader, its
// own header (headerSizeBytes) and its body (sizeBytes), every field
// big-endian except the packed access point word (little-endian). The
// records below hold host-order values; fromFile converts the file bytes,
// which must cover the whole record (callers check the length).

constexpr uint16_t kSectionSignature = 0xABBA;
constexpr size_t kSectionHeaderSize = 12;
// The first section size refused: the largest accepted is one byte less.
constexpr uint64_t kMaxSectionAllocationSize = 104857612;

enum SectionId : uint16_t {
  kSectionNone = 0,
  kSectionTileHeader = 1,
  kSectionTileIndexMac = 2,
  kSectionTileAccessPointTable = 3,
  kSectionTileHeaderLocation = 4,
  kSectionTileHeaderKeyLatLon = 5,
  kSectionTileKeyLatLonIndex = 6,
  kSectionTileKeyLatLonEntriesTable = 7,
  kSectionTileApplicationsIndex = 8,
  kSectionTileApplicationsEntries = 9,
  kSectionTileApplicationsRegionalEntries = 10,
};

// "?unknown?" outside 0 to 10.
const char* sectionIdToString(uint32_t id);

struct SectionHeader {
  uint16_t signature = kSectionSignature;
  uint16_t sectionId = kSectionNone;
  uint32_t headerSizeBytes = 0;
  uint32_t sizeBytes = 0;

  // 12 + headerSizeBytes + sizeBytes, without overflow.
  uint64_t totalBytes() const { return kSectionHeaderSize + uint64_t{headerSizeBytes} + sizeBytes; }
  static SectionHeader fromFile(const uint8_t* bytes);
};

struct TileHeader {
  static constexpr size_t kRecordSize = 204;
  SectionHeader section{kSectionSignature, kSectionTileHeader, 192, 0};
  int32_t version = 381;
  uint32_t y = 0;
  uint32_t x = 0;
  uint32_t numOfInputPoints = 0;
  float cornerLatitude = 0;
  float cornerLongitude = 0;
  float deltaLatitude = 0;
  float deltaLongitude = 0;
  float altitude = -1000;
  float minAltitude = -1000;
  float maxAltitude = -1000;
  uint64_t generationTime = 0;
  uint8_t reserved[128] = {};
  int32_t expirationAge = 0;
  uint8_t reserved2[8] = {};

  static TileHeader fromFile(const uint8_t* bytes);
};

struct TileHeaderLocation {
  static constexpr size_t kRecordSize = 188;
  SectionHeader section{kSectionSignature, kSectionTileHeaderLocation, 176, 0};
  int32_t version = 381;
  uint32_t y = 0;
  uint32_t x = 0;
  float cornerLatitude = 0;
  float cornerLongitude = 0;
  float deltaLatitude = 0;
  float deltaLongitude = 0;
  uint64_t generationTime = 0;
  uint8_t reserved[128] = {};
  int32_t expirationAge = 0;
  uint8_t reserved2[8] = {};

  static TileHeaderLocation fromFile(const uint8_t* bytes);
};

struct TileHeaderKeyLatLon {
  static constexpr size_t kRecordSize = 196;
  TileHeaderLocation location;
  uint64_t sec_key = 0;

  TileHeaderKeyLatLon() {
    location.section.sectionId = kSectionTileHeaderKeyLatLon;
    location.section.headerSizeBytes = 184;
  }
  static TileHeaderKeyLatLon fromFile(const uint8_t* bytes);
};

// Sections 2 and 3.
struct TileTableHeader {
  static constexpr size_t kRecordSize = 20;
  SectionHeader section;
  uint32_t numOfEntries = 0;
  uint32_t entrySizeInBytes = 10;

  static TileTableHeader fromFile(const uint8_t* bytes);
};
using TileIndexMacHeader = TileTableHeader;
using TileAccessPointTable = TileTableHeader;

struct BinaryMacAddress {
  uint8_t octets[6] = {};
  uint64_t toU64() const;
};

struct AccessPointIndexEntry {
  static constexpr size_t kRecordSize = 10;
  BinaryMacAddress mac;
  uint32_t offset = 0;

  static AccessPointIndexEntry fromFile(const uint8_t* bytes);
};

struct AccessPointEntry {
  static constexpr size_t kRecordSize = 10;
  BinaryMacAddress mac;
  // Bits 0-11 y, 12-23 x, 24-27 uncertainty code, 28-31 reach code.
  uint32_t word = 0;

  uint32_t y() const { return word & 0xFFF; }
  uint32_t x() const { return (word >> 12) & 0xFFF; }
  uint32_t uncertaintyCode() const { return (word >> 24) & 0xF; }
  uint32_t reachCode() const { return word >> 28; }
  void setY(uint32_t value);
  void setX(uint32_t value);

  static AccessPointEntry fromFile(const uint8_t* bytes);
};

// ---- cell tiles (sections 6 and 7): 14-byte fine entries and 16-byte
// coarse entries, 12-byte index records; all big-endian. key() is the
// comparison order.

struct KeyLatLonEntry_GSM {
  static constexpr size_t kRecordSize = 14;
  uint32_t lac = 0;
  uint32_t ci = 0;
  uint16_t subY = 0;
  uint16_t subX = 0;
  uint8_t hUnc = 0;
  uint8_t reserved = 0;

  std::tuple<uint32_t, uint32_t> key() const { return {lac, ci}; }
  std::string toString() const;
  static KeyLatLonEntry_GSM fromFile(const uint8_t* bytes);
  // The key fields of the first eight bytes (an index record's), the rest zero.
  static KeyLatLonEntry_GSM keyFromFile(const uint8_t* bytes);
};

struct KeyLatLonEntry_LTE {
  static constexpr size_t kRecordSize = 14;
  uint32_t tac = 0;
  uint32_t ci = 0;
  uint16_t subY = 0;
  uint16_t subX = 0;
  uint8_t hUnc = 0;
  uint8_t reserved = 0;

  std::tuple<uint32_t, uint32_t> key() const { return {tac, ci}; }
  std::string toString() const;
  static KeyLatLonEntry_LTE fromFile(const uint8_t* bytes);
  // The key fields of the first eight bytes (an index record's), the rest zero.
  static KeyLatLonEntry_LTE keyFromFile(const uint8_t* bytes);
};

struct KeyLatLonEntry_CDMA {
  static constexpr size_t kRecordSize = 14;
  uint32_t sid = 0;
  uint32_t bsid = 0;
  uint16_t subY = 0;
  uint16_t subX = 0;
  uint8_t hUnc = 0;
  uint8_t reserved = 0;

  std::tuple<uint32_t, uint32_t> key() const { return {sid, bsid}; }
  std::string toString() const;
  static KeyLatLonEntry_CDMA fromFile(const uint8_t* bytes);
  // The key fields of the first eight bytes (an index record's), the rest zero.
  static KeyLatLonEntry_CDMA keyFromFile(const uint8_t* bytes);
};

struct KeyLatLonEntry_CoarseCell {
  static constexpr size_t kRecordSize = 16;
  uint16_t mcc = 0;
  uint16_t mnc = 0;
  uint32_t lac = 0;
  uint16_t subY = 0;
  uint16_t subX = 0;
  uint8_t hUnc = 0;
  uint8_t reserved[3] = {};

  std::tuple<uint16_t, uint16_t, uint32_t> key() const { return {mcc, mnc, lac}; }
  std::string toString() const;
  static KeyLatLonEntry_CoarseCell fromFile(const uint8_t* bytes);
  // The key fields of the first eight bytes (an index record's), the rest zero.
  static KeyLatLonEntry_CoarseCell keyFromFile(const uint8_t* bytes);
};

// The index record of each entry kind: its key fields and `offset`, the
// record number of the entry with that key.
template <class Entry>
struct KeyLatLonIndexEntry {
  static constexpr size_t kRecordSize = 12;
  Entry keyFields;
  uint32_t offset = 0;

  using Key = decltype(Entry().key());
  Key key() const { return keyFields.key(); }
  static KeyLatLonIndexEntry fromFile(const uint8_t* bytes);
  // The first of `count` file records from `records` (entrySize apart, each
  // at least kRecordSize) whose key is not below `key`; count when none.
  // Beside fromFile so that each probe decodes only the key, in place.
  static uint32_t lowerBound(const uint8_t* records, uint32_t count, uint32_t entrySize, const Key& key);
};
using KeyLatLonIndexEntry_GSM = KeyLatLonIndexEntry<KeyLatLonEntry_GSM>;
using KeyLatLonIndexEntry_LTE = KeyLatLonIndexEntry<KeyLatLonEntry_LTE>;
using KeyLatLonIndexEntry_CDMA = KeyLatLonIndexEntry<KeyLatLonEntry_CDMA>;
using KeyLatLonIndexEntry_CoarseCell = KeyLatLonIndexEntry<KeyLatLonEntry_CoarseCell>;

// ---- app recommendation tiles (sections 8, 9, 10) ----

struct AppRecommendationEntry {
  static constexpr size_t kRecordSize = 12;
  uint16_t y = 0;  // sw_cor: row and column of the south-west sub-grid cell
  uint16_t x = 0;
  uint32_t zenoId = 0;
  uint8_t radiusIns = 0;
  uint8_t ranks = 0;   // rankIns in bits 4-7, rankUnIns in bits 0-3
  uint16_t flags = 0;  // as stored: age bits 0-3, touristApp bit 4

  uint32_t rankIns() const { return ranks >> 4; }
  uint32_t rankUnIns() const { return ranks & 0xF; }
  uint32_t age() const { return flags & 0xF; }
  bool touristApp() const { return (flags >> 4 & 1) != 0; }
  std::string toString() const;
  static AppRecommendationEntry fromFile(const uint8_t* bytes);
};

struct AppRecommendationIndexEntry {
  static constexpr size_t kRecordSize = 4;
  uint32_t entriesOffset = 0;
  static AppRecommendationIndexEntry fromFile(const uint8_t* bytes);
};

// The sub-headers of sections 8 and 9 (after the 12-byte section header).
struct TileApplicationsIndexHeader {
  static constexpr size_t kRecordSize = 24;
  uint32_t numEntriesHeight = 0;
  uint32_t numEntriesWidth = 0;
  uint32_t entrySizeInBytes = 0;
  static TileApplicationsIndexHeader fromFile(const uint8_t* bytes);
};

struct TileApplicationsEntriesHeader {
  static constexpr size_t kRecordSize = 28;
  uint32_t numOfEntries = 0;
  uint32_t entrySizeInBytes = 0;
  uint32_t numOfLargeEntries = 0;
  uint16_t extraRows = 0;
  uint16_t extraColumns = 0;
  static TileApplicationsEntriesHeader fromFile(const uint8_t* bytes);
};

}  // namespace GXTilesManager_Type

namespace GXJsonWriter {
// "Wifi", "DEM", "GSM", "LTE", "CDMA", "LAC_GSM", "LAC_CDMA", "LAC_LTE",
// "AppRecommendation", "PreloadManifest", "Last", "Transit",
// "TransitManifest" for 0 to 12; otherwise
// "Invalid enum value GXTilesManager_Type::TileType(<n>)".
void writeTileType(GX::Log::JSON::value_ostream& slot, uint32_t type);
}  // namespace GXJsonWriter
