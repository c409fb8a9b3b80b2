#include "geofixd/Daemon/Providers/Location/Network/GXWifiEncryptedVodeduzuZatabase.h"

#include <optional>
#include <stdexcept>

#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXSqliteError.h"

namespace {
constexpr const char* kCategory = "QLS_DATABASE";
}  // namespace

GXWifiEncryptedVodeduzuZatabase::GXWifiEncryptedVodeduzuZatabase(const std::string& name, bool countTriggers,
                                                                 bool useCache, const std::string& filename,
                                                                 uint32_t protectionType)
    : GXEncryptedVodeduzuZatabase(name, countTriggers, useCache, filename, protectionType) {}

std::vector<transit::GXMacAddress> GXWifiEncryptedVodeduzuZatabase::getNearbyWifis(double latitude, double longitude,
                                                                                   double radius) {
  GXWifiVodeduzuZatabase* db = backing("getNearbyWifis");
  return db != nullptr ? db->getNearbyWifis(latitude, longitude, radius) : std::vector<transit::GXMacAddress>{};
}

std::vector<GXWifiAPLocation> GXWifiEncryptedVodeduzuZatabase::getNearbyWifisCoarse(double latitude, double longitude,
                                                                                    double radius,
                                                                                    int32_t minimumScore,
                                                                                    bool acceptAnyChannel,
                                                                                    double maximumAccuracy) {
  GXWifiVodeduzuZatabase* db = backing("getNearbyWifisCoarse");
  if (db == nullptr) return {};
  return db->getNearbyWifisCoarse(latitude, longitude, radius, minimumScore, acceptAnyChannel, maximumAccuracy);
}

std::optional<GXWifiVodeduzuZatabaseEntry> GXWifiEncryptedVodeduzuZatabase::findByMacAddress(
    transit::GXMacAddress mac) {
  GXWifiVodeduzuZatabase* db = backing("findByMacAddress");
  return db != nullptr ? db->findByMacAddress(mac) : std::nullopt;
}

bool GXWifiEncryptedVodeduzuZatabase::save(const GXIWifiVodeduzuZatabaseEntry& entry) {
  GXWifiVodeduzuZatabase* db = backing("save");
  return db != nullptr && db->save(entry);
}

bool GXWifiEncryptedVodeduzuZatabase::blacklistAPByScore(transit::GXMacAddress mac) {
  GXWifiVodeduzuZatabase* db = backing("blacklistAPByScore");
  return db != nullptr && db->blacklistAPByScore(mac);
}

uint32_t GXWifiEncryptedVodeduzuZatabase::count() {
  GXWifiVodeduzuZatabase* db = backing("count");
  return db != nullptr ? db->count() : 0;
}

uint32_t GXWifiEncryptedVodeduzuZatabase::countByTimestampGreaterThan(double time) {
  GXWifiVodeduzuZatabase* db = backing("countByTimestampGreaterThan");
  return db != nullptr ? db->countByTimestampGreaterThan(time) : 0;
}

bool GXWifiEncryptedVodeduzuZatabase::deleteByTimestampLessThan(double time) {
  GXWifiVodeduzuZatabase* db = backing("deleteByTimestampLessThan");
  return db != nullptr && db->deleteByTimestampLessThan(time);
}

std::vector<GXWifiAPLocation> GXWifiEncryptedVodeduzuZatabase::selectWhereMacAddressIsEmpty() {
  GXWifiVodeduzuZatabase* db = backing("selectWhereMacAddressIsEmpty");
  return db != nullptr ? db->selectWhereMacAddressIsEmpty() : std::vector<GXWifiAPLocation>{};
}

void GXWifiEncryptedVodeduzuZatabase::deleteWhereMacAddressIsEmpty() {
  if (GXWifiVodeduzuZatabase* db = backing("deleteWhereMacAddressIsEmpty")) db->deleteWhereMacAddressIsEmpty();
}

int GXWifiEncryptedVodeduzuZatabase::transferDataToCache(const GXTypeLocation& location) {
  if (fPersistentDb == nullptr) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "nullptr to persistent database.",
                         [](GX::Log::JSON::object_ostream&) {});
    return 0;
  }
  if (fCacheDb == nullptr) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "nullptr to locked cache database.",
                         [](GX::Log::JSON::object_ostream&) {});
    return 0;
  }
  const std::vector<GXWifiAPLocation> nearby = fPersistentDb->getNearbyWifisCoarse(
      location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy, -1, true, -1);
  if (nearby.size() > kMaxAmountOfNearbys) {
    constexpr const char* kTooMany = "getNearbyWifisCoarse returned a larger than expected number of APs.";
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, kTooMany,
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("file", __FILE__, "line", __LINE__, "nearbyApsSize", nearby.size(),
                                        "maxAmountOfNearbys", kMaxAmountOfNearbys);
                         });
    throw std::logic_error(kTooMany);
  }
  std::vector<GXWifiVodeduzuZatabaseEntry> entries;
  entries.reserve(nearby.size());
  for (const GXWifiAPLocation& ap : nearby) {
    GXTypeLocation apLocation;
    apLocation.coordinate = {ap.latitude, ap.longitude};
    apLocation.horizontalAccuracy = ap.horizontalAccuracy;
    apLocation.altitude = ap.altitude;
    apLocation.verticalAccuracy = ap.verticalAccuracy;
    apLocation.timestamp = ap.queryTimestamp;
    apLocation.referenceFrame = kGXClientLocationReferenceFrameWGS84;
    entries.emplace_back(ap.mac, apLocation, ap.rawScore(), ap.channel, ap.reach, ap.infoMask);
  }
  GX::Log::writeRecord(kCategory, kGXLogStatus, __PRETTY_FUNCTION__, 0, "Transfering locations to locked cache.",
                       [&](GX::Log::JSON::object_ostream& record) {
                         record.write("numberOfEntries", entries.size(), "entries", entries, "location", location);
                       });
  try {
    // The saves join a series transaction already held on the cache copy,
    // or run in one of their own. That one is a plain local: the destructor
    // of an optional may not throw, so a refused commit ended the process.
    auto saveAll = [&] {
      for (const GXWifiVodeduzuZatabaseEntry& entry : entries) fCacheDb->save(entry);
    };
    if (cacheHoldsTransaction()) {
      saveAll();
    } else {
      GXSqliteTransaction transaction = fCacheDb->openTransaction();
      saveAll();
    }
  } catch (const GXSqliteError& error) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "sqlite error while transfering.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("sqliteError", error.what()); });
    return 0;
  } catch (const GXNoSqliteConnectionError& error) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "no connection error.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("error", error.what()); });
    return 0;
  }
  return static_cast<int>(entries.size());
}
