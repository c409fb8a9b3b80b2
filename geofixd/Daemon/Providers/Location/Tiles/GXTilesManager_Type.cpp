#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"

#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"

namespace GXTilesManager_Type {

const char* tileTypeName(uint32_t type) {
  static const char* const kNames[kNumTileSets] = {"wifi", "dem",         "gsm",        "lte", "cdma",
                                                   "coarse-gsm", "coarse-cdma", "coarse-lte", "app", "preload manifest"};
  return type < kNumTileSets ? kNames[type] : "?";
}


namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint64_t be64(const uint8_t* p) { return uint64_t{be32(p)} << 32 | be32(p + 4); }
float beFloat(const uint8_t* p) {
  const uint32_t bits = be32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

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

}  // namespace GXTilesManager_Type

void GXJsonWriter::writeTileType(GX::Log::JSON::value_ostream& slot, uint32_t type) {
  static const char* const kNames[] = {"Wifi",     "DEM",      "GSM",     "LTE",
                                       "CDMA",     "LAC_GSM",  "LAC_CDMA", "LAC_LTE",
                                       "AppRecommendation", "PreloadManifest", "Last", "Transit",
                                       "TransitManifest"};
  if (type < sizeof kNames / sizeof kNames[0])
    slot.write(kNames[type]);
  else
    slot.write(type);
}
