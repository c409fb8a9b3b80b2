#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"

#include <cstring>

#include "geofixd/Shared/GXBigEndian.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace GXTilesManager_Type {

const char* tileTypeName(uint32_t type) {
  static const char* const kNames[kNumTileSets] = {"wifi", "dem",         "gsm",        "lte", "cdma",
                                                   "coarse-gsm", "coarse-cdma", "coarse-lte", "app", "preload manifest"};
  return type < kNumTileSets ? kNames[type] : "?";
}

using namespace GXBigEndian;

const char* sectionIdToString(uint32_t id) {
  static const char* const kNames[] = {"None",
                                       "TileHeader",
                                       "TileIndex_Mac",
                                       "TileAccessPointTable",
                                       "TileHeaderLocation",
                                       "TileHeaderKeyLatLon",
                                       "TileKeyLatLonIndex",
                                       "TileKeyLatLonEntriesTable",
                                       "TileApplicationsIndex",
                                       "TileApplicationsEntries",
                                       "TileApplicationsRegionalEntries"};
  return id < sizeof kNames / sizeof kNames[0] ? kNames[id] : "?unknown?";
}

SectionHeader SectionHeader::fromFile(const uint8_t* p) {
  SectionHeader h;
  h.signature = be16(p);
  h.sectionId = be16(p + 2);
  h.headerSizeBytes = be32(p + 4);
  h.sizeBytes = be32(p + 8);
  return h;
}

TileHeader TileHeader::fromFile(const uint8_t* p) {
  TileHeader h;
  h.section = SectionHeader::fromFile(p);
  h.version = static_cast<int32_t>(be32(p + 12));
  h.y = be32(p + 16);
  h.x = be32(p + 20);
  h.numOfInputPoints = be32(p + 24);
  h.cornerLatitude = beFloat(p + 28);
  h.cornerLongitude = beFloat(p + 32);
  h.deltaLatitude = beFloat(p + 36);
  h.deltaLongitude = beFloat(p + 40);
  h.altitude = beFloat(p + 44);
  h.minAltitude = beFloat(p + 48);
  h.maxAltitude = beFloat(p + 52);
  h.generationTime = be64(p + 56);
  std::memcpy(h.reserved, p + 64, sizeof h.reserved);
  h.expirationAge = static_cast<int32_t>(be32(p + 192));
  std::memcpy(h.reserved2, p + 196, sizeof h.reserved2);
  return h;
}

TileHeaderLocation TileHeaderLocation::fromFile(const uint8_t* p) {
  TileHeaderLocation h;
  h.section = SectionHeader::fromFile(p);
  h.version = static_cast<int32_t>(be32(p + 12));
  h.y = be32(p + 16);
  h.x = be32(p + 20);
  h.cornerLatitude = beFloat(p + 24);
  h.cornerLongitude = beFloat(p + 28);
  h.deltaLatitude = beFloat(p + 32);
  h.deltaLongitude = beFloat(p + 36);
  h.generationTime = be64(p + 40);
  std::memcpy(h.reserved, p + 48, sizeof h.reserved);
  h.expirationAge = static_cast<int32_t>(be32(p + 176));
  std::memcpy(h.reserved2, p + 180, sizeof h.reserved2);
  return h;
}

TileHeaderKeyLatLon TileHeaderKeyLatLon::fromFile(const uint8_t* p) {
  TileHeaderKeyLatLon h;
  h.location = TileHeaderLocation::fromFile(p);
  h.sec_key = be64(p + 188);
  return h;
}

TileTableHeader TileTableHeader::fromFile(const uint8_t* p) {
  TileTableHeader h;
  h.section = SectionHeader::fromFile(p);
  h.numOfEntries = be32(p + 12);
  h.entrySizeInBytes = be32(p + 16);
  return h;
}

uint64_t BinaryMacAddress::toU64() const {
  uint64_t value = 0;
  for (uint8_t octet : octets) value = value << 8 | octet;
  return value;
}

AccessPointIndexEntry AccessPointIndexEntry::fromFile(const uint8_t* p) {
  AccessPointIndexEntry e;
  std::memcpy(e.mac.octets, p, 6);
  e.offset = be32(p + 6);
  return e;
}

AccessPointEntry AccessPointEntry::fromFile(const uint8_t* p) {
  AccessPointEntry e;
  std::memcpy(e.mac.octets, p, 6);
  e.word = uint32_t{p[6]} | uint32_t{p[7]} << 8 | uint32_t{p[8]} << 16 | uint32_t{p[9]} << 24;
  return e;
}

void AccessPointEntry::setY(uint32_t value) {
  GXASSERT(value <= 0xFFF);
  word = (word & ~0xFFFu) | value;
}

void AccessPointEntry::setX(uint32_t value) {
  GXASSERT(value <= 0xFFF);
  word = (word & ~(0xFFFu << 12)) | value << 12;
}

KeyLatLonEntry_GSM KeyLatLonEntry_GSM::keyFromFile(const uint8_t* p) {
  KeyLatLonEntry_GSM e;
  e.lac = be32(p);
  e.ci = be32(p + 4);
  return e;
}

KeyLatLonEntry_GSM KeyLatLonEntry_GSM::fromFile(const uint8_t* p) {
  KeyLatLonEntry_GSM e = keyFromFile(p);
  e.subY = be16(p + 8);
  e.subX = be16(p + 10);
  e.hUnc = p[12];
  e.reserved = p[13];
  return e;
}

KeyLatLonEntry_LTE KeyLatLonEntry_LTE::keyFromFile(const uint8_t* p) {
  KeyLatLonEntry_LTE e;
  e.tac = be32(p);
  e.ci = be32(p + 4);
  return e;
}

KeyLatLonEntry_LTE KeyLatLonEntry_LTE::fromFile(const uint8_t* p) {
  KeyLatLonEntry_LTE e = keyFromFile(p);
  e.subY = be16(p + 8);
  e.subX = be16(p + 10);
  e.hUnc = p[12];
  e.reserved = p[13];
  return e;
}

KeyLatLonEntry_CDMA KeyLatLonEntry_CDMA::keyFromFile(const uint8_t* p) {
  KeyLatLonEntry_CDMA e;
  e.sid = be32(p);
  e.bsid = be32(p + 4);
  return e;
}

KeyLatLonEntry_CDMA KeyLatLonEntry_CDMA::fromFile(const uint8_t* p) {
  KeyLatLonEntry_CDMA e = keyFromFile(p);
  e.subY = be16(p + 8);
  e.subX = be16(p + 10);
  e.hUnc = p[12];
  e.reserved = p[13];
  return e;
}

KeyLatLonEntry_CoarseCell KeyLatLonEntry_CoarseCell::keyFromFile(const uint8_t* p) {
  KeyLatLonEntry_CoarseCell e;
  e.mcc = be16(p);
  e.mnc = be16(p + 2);
  e.lac = be32(p + 4);
  return e;
}

KeyLatLonEntry_CoarseCell KeyLatLonEntry_CoarseCell::fromFile(const uint8_t* p) {
  KeyLatLonEntry_CoarseCell e = keyFromFile(p);
  e.subY = be16(p + 8);
  e.subX = be16(p + 10);
  e.hUnc = p[12];
  std::memcpy(e.reserved, p + 13, sizeof e.reserved);
  return e;
}

namespace {

std::string cellText(const char* a, uint32_t av, const char* b, uint32_t bv, uint32_t subY, uint32_t subX,
                     uint32_t hUnc) {
  return std::string(a) + ", " + std::to_string(av) + ", " + b + ", " + std::to_string(bv) + ", subY, " +
         std::to_string(subY) + ", subX, " + std::to_string(subX) + ", hUnc, " + std::to_string(hUnc);
}

}  // namespace

std::string KeyLatLonEntry_GSM::toString() const { return cellText("lac", lac, "ci", ci, subY, subX, hUnc); }
std::string KeyLatLonEntry_LTE::toString() const { return cellText("tac", tac, "ci", ci, subY, subX, hUnc); }
std::string KeyLatLonEntry_CDMA::toString() const { return cellText("sid", sid, "bsid", bsid, subY, subX, hUnc); }
std::string KeyLatLonEntry_CoarseCell::toString() const {
  return "mcc, " + std::to_string(mcc) + ", " + cellText("mnc", mnc, "lac", lac, subY, subX, hUnc);
}

template <class Entry>
KeyLatLonIndexEntry<Entry> KeyLatLonIndexEntry<Entry>::fromFile(const uint8_t* p) {
  KeyLatLonIndexEntry<Entry> e;
  e.keyFields = Entry::keyFromFile(p);
  e.offset = be32(p + 8);
  return e;
}

template <class Entry>
uint32_t KeyLatLonIndexEntry<Entry>::lowerBound(const uint8_t* records, uint32_t count, uint32_t entrySize,
                                                const Key& key) {
  uint32_t low = 0;
  uint32_t n = count;
  while (n > 0) {
    const uint32_t half = n / 2;
    if (Entry::keyFromFile(records + uint64_t{low + half} * entrySize).key() < key) {
      low += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return low;
}

template struct KeyLatLonIndexEntry<KeyLatLonEntry_GSM>;
template struct KeyLatLonIndexEntry<KeyLatLonEntry_LTE>;
template struct KeyLatLonIndexEntry<KeyLatLonEntry_CDMA>;
template struct KeyLatLonIndexEntry<KeyLatLonEntry_CoarseCell>;

AppRecommendationEntry AppRecommendationEntry::fromFile(const uint8_t* p) {
  AppRecommendationEntry e;
  e.y = be16(p);
  e.x = be16(p + 2);
  e.zenoId = be32(p + 4);
  e.radiusIns = p[8];
  e.ranks = p[9];
  e.flags = static_cast<uint16_t>(p[10] | p[11] << 8);
  return e;
}

std::string AppRecommendationEntry::toString() const {
  std::string text = "sw_cor, " + std::to_string(y) + ", " + std::to_string(x) + ", zenoId, " +
                     std::to_string(zenoId) + ", radiusIns, " + std::to_string(radiusIns) + ", rankIns, " +
                     std::to_string(rankIns()) + ", rankUnIns, " + std::to_string(rankUnIns()) + ", age";
  for (int bit = 0; bit < 4; ++bit) text += ", " + std::to_string(flags >> bit & 1);
  return text + ", touristApp, " + std::to_string(touristApp() ? 1 : 0);
}

AppRecommendationIndexEntry AppRecommendationIndexEntry::fromFile(const uint8_t* p) {
  AppRecommendationIndexEntry e;
  e.entriesOffset = be32(p);
  return e;
}

TileApplicationsIndexHeader TileApplicationsIndexHeader::fromFile(const uint8_t* p) {
  TileApplicationsIndexHeader h;
  h.numEntriesHeight = be32(p + 12);
  h.numEntriesWidth = be32(p + 16);
  h.entrySizeInBytes = be32(p + 20);
  return h;
}

TileApplicationsEntriesHeader TileApplicationsEntriesHeader::fromFile(const uint8_t* p) {
  TileApplicationsEntriesHeader h;
  h.numOfEntries = be32(p + 12);
  h.entrySizeInBytes = be32(p + 16);
  h.numOfLargeEntries = be32(p + 20);
  h.extraRows = be16(p + 24);
  h.extraColumns = be16(p + 26);
  return h;
}

}  // namespace GXTilesManager_Type

void GXJsonWriter::writeTileType(GX::Log::JSON::value_ostream& slot, uint32_t type) {
  static const char* const kNames[] = {"Wifi",     "DEM",      "GSM",     "LTE",
                                       "CDMA",     "LAC_GSM",  "LAC_CDMA", "LAC_LTE",
                                       "AppRecommendation", "PreloadManifest", "Last", "Transit",
                                       "TransitManifest"};
  if (type < sizeof kNames / sizeof kNames[0]) {
    slot.write(kNames[type]);
    return;
  }
  std::string text = "Invalid enum value GXTilesManager_Type::TileType(";
  text += std::to_string(type);
  text += ")";
  slot.write(text);
}
