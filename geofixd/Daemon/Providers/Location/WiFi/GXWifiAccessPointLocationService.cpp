#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"
#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqliteError.h"
#include "platform/value/SaturatingCast.h"

namespace {

using JsonRecord = GX::Log::JSON::object_ostream;

GXWifiTileHeaderDatabase::TileXY xyOf(const TileId& tile) { return {tile.tileX, tile.tileY}; }

// Tile ids also come from the tiles map and the header table on disk: one
// past the table grid names no table (its name would throw), so no tile.
bool inGrid(const TileId& tile) { return GXWifiTileTableName::isInBounds(xyOf(tile)); }

// 40 x 1.1438^k metres and 150 x 1.225^k metres (cut toward zero), k 0..15.
struct CodeTables {
  double uncertainty[16];
  int32_t reach[16];
  CodeTables() {
    for (int k = 0; k < 16; ++k) {
      uncertainty[k] = 40.0 * std::pow(1.1438, k);
      reach[k] = static_cast<int32_t>(150.0 * std::pow(1.225, k));
    }
  }
};
const CodeTables& codeTables() {
  static const CodeTables& tables = *new CodeTables();
  return tables;
}
int codeIndex(int32_t code) { return code < 0 ? 0 : (code > 15 ? 15 : code); }

void writeCoordinate(GX::Log::JSON::value_ostream& slot, const GXClientLocationCoordinate& coordinate) {
  JsonRecord object = slot.object();
  object.write("latitude", coordinate.latitude, "longitude", coordinate.longitude);
}

}  // namespace

GXWifiAccessPointLocationService::GXWifiAccessPointLocationService(GXWifiAccessPointLocationRepository& repository_,
                                                                   GXWifiTileHeaderDatabase& tileHeaderDatabase_,
                                                                   GXWifiTileRepository& tileRepository_)
    : GXWifiAccessPointLocationService(&repository_, &tileHeaderDatabase_, &tileRepository_) {}

GXWifiAccessPointLocationService::GXWifiAccessPointLocationService(GXWifiAccessPointLocationRepository* repository_,
                                                                   GXWifiTileHeaderDatabase* tileHeaderDatabase_,
                                                                   GXWifiTileRepository* tileRepository_)
    : repository(repository_), tileHeaderDatabase(tileHeaderDatabase_), tileRepository(tileRepository_) {}

BasicMutex& GXWifiAccessPointLocationService::getDatabaseMutex() {
  return GXWifiAccessPointLocationRepository::databaseMutex();
}

// ---- tile store ----

bool GXWifiAccessPointLocationService::_deleteByTileIdNoTransaction(const TileId& tile) {
  const bool headerDeleted = tileHeaderDatabase->deleteByTileXY(xyOf(tile));
  const bool tileDeleted = !inGrid(tile) || tileRepository->deleteTile(GXWifiTileTableName(xyOf(tile)));
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Deleting tile by id results.",
                       [&](JsonRecord& r) { r.write("headerDeleted", headerDeleted, "tileDeleted", tileDeleted); });
  return headerDeleted && tileDeleted;
}

bool GXWifiAccessPointLocationService::deleteByTileId(const TileId& tile) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase || !tileRepository) return false;
  try {
    GXSqliteTransaction transaction = tileHeaderDatabase->openTransaction();
    if (!_deleteByTileIdNoTransaction(tile)) throw std::runtime_error("Failed to delete tile.");
    return true;
  } catch (const GXSqliteError& e) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "sqlite error; failed to delete tile.",
                         [&](JsonRecord& r) { r.write("tileId", tile, "sqliteError", e.what()); });
  } catch (const GXNoSqliteConnectionError& e) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "no connection error.",
                         [&](JsonRecord& r) { r.write("error", e.what(), "tileId", tile); });
  } catch (const std::runtime_error& e) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "runtime error.",
                         [&](JsonRecord& r) { r.write("error", e.what(), "tileId", tile); });
  }
  return false;
}

bool GXWifiAccessPointLocationService::tileIsAvailable(const TileId& tile) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase || !tileRepository) return false;
  const bool headerIsAvailable = tileHeaderDatabase->selectByTileXY(xyOf(tile)).has_value();
  const bool tableIsAvailable = inGrid(tile) && tileRepository->tileExists(GXWifiTileTableName(xyOf(tile)));
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Checking tile database for availability.",
                       [&](JsonRecord& r) {
                         r.write("headerIsAvailable", headerIsAvailable, "tileIsAvailable", tableIsAvailable);
                       });
  return headerIsAvailable && tableIsAvailable;
}

bool GXWifiAccessPointLocationService::updateAccessTimestampForTile(const TileId& tile, time_point time) {
  GXMutexGuard guard(getDatabaseMutex());
  GXASSERT(tile.isWifi());
  return tileHeaderDatabase && tileHeaderDatabase->updateAccessTimestampByTileXY(time, xyOf(tile));
}

bool GXWifiAccessPointLocationService::updateAccessTimestampIfNecessary(const TileId& tile, time_point now,
                                                                        int64_t minimumInterval) {
  GXMutexGuard guard(getDatabaseMutex());
  GXASSERT(tile.isWifi());
  if (!tileHeaderDatabase) return false;
  return updateAccessTimestampIfNecessary(tile, tileHeaderDatabase->selectAccessTimestampByTileXY(xyOf(tile)), now,
                                          minimumInterval, __PRETTY_FUNCTION__);
}

bool GXWifiAccessPointLocationService::updateAccessTimestampIfNecessary(const TileId& tile,
                                                                        std::optional<time_point> accessed,
                                                                        time_point now, int64_t minimumInterval,
                                                                        const char* function) {
  if (!accessed) {
    GX::Log::writeRecord("WIFI_LOCATION", kGXLogError, function, 0,
                         "Attempted to update timestamp for tile that does not exist.",
                         [&](JsonRecord& r) { r.write("tileId", tile); });
    return false;
  }
  // Whole seconds, held to 64 bits: from the earliest time a header can hold
  // the difference is past that range.
  const int64_t elapsed = plat::saturatingCast<int64_t>(std::fabs((now - *accessed).count()));
  if (elapsed < minimumInterval) {
    GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, function, 0, "Will not update timestamp; too early.",
                         [&](JsonRecord& r) {
                           r.write("tileId", tile, "durationNecessaryInSeconds", minimumInterval,
                                   "actualDurationInSeconds", elapsed);
                         });
    return false;
  }
  return tileHeaderDatabase->updateAccessTimestampByTileXY(now, xyOf(tile));
}

std::vector<GXWifiTileHeaderEntry> GXWifiAccessPointLocationService::updateNeighborTilesAccessTimestampsIfNecessary(
    const GXTypeLocation& location, time_point now, int64_t minimumInterval) {
  GXMutexGuard guard(getDatabaseMutex());
  std::vector<GXWifiTileHeaderEntry> updated;
  if (!tileHeaderDatabase) return updated;
  const auto plan = queryLogic.getTilesToSearch(selectAllTileHeaders(), location, now);
  for (const TileId& tile : std::get<0>(plan)) {
    if (!updateAccessTimestampIfNecessary(tile, now, minimumInterval)) continue;
    std::optional<GXWifiTileHeaderEntry> header = tileHeaderDatabase->selectByTileXY(xyOf(tile));
    if (!header) {
      GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                           "Tile header missing after updating access timestamp.",
                           [&](JsonRecord& r) { r.write("file", __FILE__, "line", __LINE__); });
      throw std::logic_error("Tile header missing after updating access timestamp.");
    }
    updated.push_back(*header);
  }
  return updated;
}

bool GXWifiAccessPointLocationService::updateTrinketSyncTimestampForTile(const TileId& tile, time_point time) {
  GXMutexGuard guard(getDatabaseMutex());
  GXASSERT(tile.isWifi());
  return tileHeaderDatabase && tileHeaderDatabase->updateTrinketSyncTimestampByTileXY(time, xyOf(tile));
}

bool GXWifiAccessPointLocationService::updateTileGenerationTimestampForTile(const TileId& tile, time_point time) {
  GXMutexGuard guard(getDatabaseMutex());
  GXASSERT(tile.isWifi());
  return tileHeaderDatabase && tileHeaderDatabase->updateGenerationTimestampByTileXY(time, xyOf(tile));
}

std::optional<GXWifiTileHeaderEntry> GXWifiAccessPointLocationService::selectTileHeader(const TileId& tile) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase) return std::nullopt;
  return tileHeaderDatabase->selectByTileXY(xyOf(tile));
}

std::vector<GXWifiTileHeaderEntry> GXWifiAccessPointLocationService::selectAllTileHeaders() {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase) return {};
  return tileHeaderDatabase->selectAll();
}

bool GXWifiAccessPointLocationService::saveWifiTileHeader(const GXWifiTileHeaderEntry& header) {
  GXMutexGuard guard(getDatabaseMutex());
  return tileHeaderDatabase && tileHeaderDatabase->saveWifiTileHeader(header);
}

std::optional<GXWifiTileHeaderEntry> GXWifiAccessPointLocationService::saveWifiTileAccessPointEntries(
    const std::string& path, time_point now) {
  GXMutexGuard guard(getDatabaseMutex());
  // Set by the header callback once the header row and the table are in
  // place; cleared when an insert fails, which fails the save.
  struct SaveState {
    GXWifiTileHeaderEntry header;
    std::optional<GXWifiAccessPointInserter> inserter;
  };
  std::optional<GXWifiTileHeaderEntry> saved;
  try {
    if (!tileHeaderDatabase || !tileRepository) throw GXNoSqliteConnectionError("no tile databases");
    {
      GXSqliteTransaction transaction = tileHeaderDatabase->openTransaction();
      std::optional<SaveState> state;
      bool headerSeen = false;
      auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);
      const bool parsed = GXWifiTileParser::parseWifiTile(
          *handle,
          [&](const GXTilesManager_Type::TileHeader& tileHeader, int indexEntries) {
            if (headerSeen) {
              GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                                   "This callback should only be invoked once",
                                   [&](JsonRecord& r) { r.write("file", __FILE__, "line", __LINE__); });
              throw std::runtime_error("This callback should only be invoked once");
            }
            headerSeen = true;
            GXWifiTileHeaderEntry header = GXWifiTileParser::headerEntryFromTileHeader(tileHeader, indexEntries, now);
            const GXWifiTileHeaderDatabase::TileXY xy{header.getX(), header.getY()};
            // The file's x and y name a table: outside the grid they fail the
            // save instead of reaching the name.
            if (!GXWifiTileTableName::isInBounds(xy)) throw std::runtime_error("tile x or y out of bounds");
            const TileId tile = header.getTileId();
            // The rows are placed from the header's corner and spans: they
            // must be those of the tile its x and y name (a file without a
            // header section before its index hands over a blank record:
            // tile 0, 0 at corner 0, 0 with spans 0).
            const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-4; };
            if (!near(header.getSouthwestLatitude(), tile.getSouthwestLatitude()) ||
                !near(header.getSouthwestLongitude(), tile.getSouthwestLongitude()) ||
                !near(header.getDeltaLatitude(), GXTileFileUtility::kWifiTileSpan) ||
                !near(header.getDeltaLongitude(), GXTileFileUtility::kWifiTileSpan))
              throw std::runtime_error("tile header corner or spans do not match its x and y");
            // The index samples the table: it has no more entries than it.
            if (indexEntries < 0) throw std::runtime_error("tile index count out of range");
            if (!_deleteByTileIdNoTransaction(tile)) {
              GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                                   "Failed to delete previous tile before inserting new one.",
                                   [&](JsonRecord& r) { r.write("tileId", tile); });
              return;
            }
            if (!tileHeaderDatabase->saveWifiTileHeader(header)) {
              GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to save tile header.",
                                   [&](JsonRecord& r) { r.write("tileId", tile); });
              return;
            }
            const GXWifiTileTableName name(xy);
            auto tableRecord = [&](int level, const char* message) {
              GX::Log::writeRecord("TILES", level, __PRETTY_FUNCTION__, 0, message, [&](JsonRecord& r) {
                r.write("tileHeader", header, "tableName", name.text());
              });
            };
            if (tileRepository->tileExists(name)) {
              tableRecord(kGXLogStatus, "Tile exists, will not create new table.");
            } else {
              tableRecord(kGXLogStatus, "Tile doesn't exist, creating new table.");
              if (!tileRepository->createTableForTile(name)) {
                tableRecord(kGXLogError, "Failed to create new wifi tile table");
                return;
              }
            }
            auto inserter = tileRepository->accessPointInserter(name);
            if (!inserter) {
              tableRecord(kGXLogError, "Couldn't create batch inserter");
              return;
            }
            state.emplace(SaveState{header, std::move(inserter)});
          },
          [&](const GXTilesManager_Type::AccessPointEntry& entry) {
            if (!state) return;
            const GXWifiTileAccessPointEntry row(
                transit::GXMacAddress(entry.mac.toU64()), static_cast<int32_t>(entry.x()),
                static_cast<int32_t>(entry.y()), static_cast<int32_t>(entry.uncertaintyCode()),
                static_cast<int32_t>(entry.reachCode()));
            if (!state->inserter->insert(row)) state.reset();
          });
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Parse complete", [&](JsonRecord& r) {
        r.write("parseIsSuccessful", parsed);
        if (state) r.write("tileHeader", state->header);
      });
      // A file cut or malformed after its header would store part of the
      // tile as if whole: it fails the save like a missing header.
      if (!state || !parsed) throw GXTileParsingError("Failed to successfully read and parse wifi tile");
      saved = state->header;
      // The inserter holds the file's mutex: it goes (with the state, declared
      // after the transaction) before the commit.
    }
    queryLogic.resetCompleteMiss();
  } catch (const GXSqliteError& e) {
    saved.reset();
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "sqlite error.",
                         [&](JsonRecord& r) { r.write("error", e.what()); });
  } catch (const GXMemoryMappedFileError& e) {
    saved.reset();
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "error memory mapping file.",
                         [&](JsonRecord& r) { r.write("error", e.what()); });
  } catch (const GXTileParsingError& e) {
    saved.reset();
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "tile parsing error.",
                         [&](JsonRecord& r) { r.write("error", e.what(), "filepath", path); });
  } catch (const std::exception& e) {
    // Every other failure too: the inserter's "Bad statement" is a logic
    // error, and a tile file must never end the process.
    saved.reset();
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "runtime error.",
                         [&](JsonRecord& r) { r.write("error", e.what()); });
  }
  return saved;
}

std::optional<std::string> GXWifiAccessPointLocationService::getTileForTileId(const TileId& tile) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase || !tileRepository || !inGrid(tile)) return std::nullopt;
  const std::optional<GXWifiTileHeaderEntry> header = tileHeaderDatabase->selectByTileXY(xyOf(tile));
  if (!header) return std::nullopt;
  std::vector<GXWifiTileAccessPointEntry> rows = tileRepository->selectAllForTile(GXWifiTileTableName(xyOf(tile)));
  // The file's table and index are in MAC order; the select promises none.
  std::sort(rows.begin(), rows.end(), [](const GXWifiTileAccessPointEntry& a, const GXWifiTileAccessPointEntry& b) {
    return a.getMacAddress().value() < b.getMacAddress().value();
  });
  // The stored count is the file's word; the rebuilt index never has more
  // entries than the table.
  GXWifiTileHeaderEntry bounded(header->getX(), header->getY(), header->getSouthwestLatitude(),
                                header->getSouthwestLongitude(), header->getDeltaLatitude(),
                                header->getDeltaLongitude(), header->getAltitude(), header->getMinimumAltitude(),
                                header->getMaximumAltitude(), header->getGenerationTimestamp(),
                                header->getExpirationAge(), header->getVersion(), header->getFlags(),
                                static_cast<int32_t>(std::min<size_t>(
                                    static_cast<size_t>(std::max(header->getNumberOfIndexEntries(), 0)), rows.size())),
                                header->getAccessTimestamp(), header->getTrinketSyncTimestamp());
  if (rows.empty()) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                         "Corrupted set of database tables. Tile Header exists but not entries.",
                         [&](JsonRecord& r) { r.write("tileHeader", *header, "tileId", tile); });
    return std::nullopt;
  }
  return GXWifiTileParser::writeWifiTile(bounded, rows);
}

std::optional<GXWifiAccessPointLocationService::time_point> GXWifiAccessPointLocationService::selectAccessTimestamp(
    const TileId& tile) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase) return std::nullopt;
  return tileHeaderDatabase->selectAccessTimestampByTileXY(xyOf(tile));
}

std::optional<GXWifiAccessPointLocationService::time_point>
GXWifiAccessPointLocationService::selectTrinketSyncTimestamp(const TileId& tile) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase) return std::nullopt;
  return tileHeaderDatabase->selectTrinketSyncTimestampByTileXY(xyOf(tile));
}

void GXWifiAccessPointLocationService::resetCompleteMiss() {
  GXMutexGuard guard(getDatabaseMutex());
  queryLogic.resetCompleteMiss();
}

int32_t GXWifiAccessPointLocationService::getCompleteMissCount() {
  GXMutexGuard guard(getDatabaseMutex());
  return queryLogic.getCompleteMissCount();
}

void GXWifiAccessPointLocationService::connectTileDatabases() {
  if (tileHeaderDatabase && !tileHeaderDatabase->isConnected()) tileHeaderDatabase->connectIfNecessary();
  if (tileRepository && !tileRepository->isConnected()) tileRepository->connectIfNecessary();
}

std::tuple<int32_t, int32_t, int32_t> GXWifiAccessPointLocationService::errorOnRemainingAndDelete() {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase || !tileRepository || !repository) return {0, 0, 0};
  try {
    GXSqliteTransaction transaction = tileHeaderDatabase->openTransaction();
    const std::vector<GXWifiTileHeaderEntry> headers = tileHeaderDatabase->selectAll();
    for (const auto& header : headers) {
      GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                           "Remaining tile header still in database. Will now delete.",
                           [&](JsonRecord& r) { r.write("header", header); });
      if (!tileHeaderDatabase->deleteByTileXY({header.getX(), header.getY()}))
        throw std::runtime_error("Failed to delete tile header");
    }
    const std::vector<GXWifiTileTableName> tables = tileRepository->selectAll();
    for (const auto& table : tables) {
      GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                           "Remaining tile still in database. Will now delete.",
                           [&](JsonRecord& r) { r.write("tableName", table.text()); });
      if (!tileRepository->deleteTile(table)) throw std::runtime_error("Failed to delete tile table: " + table.text());
    }
    const uint32_t count = repository->count();
    if (count != 0) {
      GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                           "Remaining entries still in QLS database. Will now delete.",
                           [&](JsonRecord& r) { r.write("count", count); });
      repository->clearLocations();
    }
    return {static_cast<int32_t>(headers.size()), static_cast<int32_t>(tables.size()), static_cast<int32_t>(count)};
  } catch (const GXSqliteError& e) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "sqlite error deleting remaining tiles.",
                         [&](JsonRecord& r) { r.write("error", e.what()); });
  } catch (const GXNoSqliteConnectionError& e) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "no connection error.",
                         [&](JsonRecord& r) { r.write("error", e.what()); });
  } catch (const std::runtime_error& e) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "runtime error deleting.",
                         [&](JsonRecord& r) { r.write("error", e.what()); });
  }
  return {0, 0, 0};
}

// ---- lookups ----

GXWifiAPLocation GXWifiAccessPointLocationService::locationFromTileEntry(const GXWifiTileHeaderEntry& header,
                                                                         const GXWifiTileAccessPointEntry& row) {
  constexpr double k = 1.0 / 4096.0;
  const double latitude = (header.getSouthwestLatitude() + (row.getLatitudeIndex() * k) * header.getDeltaLatitude()) +
                          (header.getDeltaLatitude() * k) * 0.5;
  const double longitude =
      (header.getSouthwestLongitude() + (row.getLongitudeIndex() * k) * header.getDeltaLongitude()) +
      (header.getDeltaLongitude() * k) * 0.5;
  const CodeTables& tables = codeTables();
  GXWifiAPLocation location(row.getMacAddress(), latitude, longitude, header.getAltitude(),
                            tables.uncertainty[codeIndex(row.getUncertaintyCode())],
                            std::fabs(header.getMaximumAltitude() - header.getMinimumAltitude()),
                            tables.reach[codeIndex(row.getReachCode())], -1, 0,
                            header.getGenerationTimestamp().time_since_epoch().count(), 64);
  location.runtimeMetadata.locationWasFoundInTile = true;
  return location;
}

GXWifiAPLocation GXWifiAccessPointLocationService::locationFromDatabaseEntry(const GXIWifiVodeduzuZatabaseEntry& row) {
  const GXTypeLocation l = row.getLocation();
  return GXWifiAPLocation(row.getMacAddress(), l.coordinate.latitude, l.coordinate.longitude, l.altitude,
                          l.horizontalAccuracy, l.verticalAccuracy, row.getReach(), row.getChannel(),
                          row.getInfoMask(), l.timestamp, row.getScore());
}

GXWifiAccessPointLocationService::MacLocationMap GXWifiAccessPointLocationService::findInCaches(
    const std::vector<transit::GXMacAddress>& macs, bool log) {
  MacLocationMap result;
  if (!repository || macs.empty()) return result;
  for (const auto& entry : repository->findByMacAddresses(macs)) {
    const transit::GXMacAddress mac = entry.first;
    const auto& row = entry.second;
    if (log)
      GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Mac address found in QLS database.",
                           [&](JsonRecord& r) { r.write("mac", mac.toCompactString()); });
    result.emplace(mac, locationFromDatabaseEntry(row));
  }
  return result;
}

GXWifiAccessPointLocationService::MacLocationMap GXWifiAccessPointLocationService::findLocationsOfMacAddresses(
    const std::vector<transit::GXMacAddress>& macs, const std::optional<GXTypeLocation>& location, time_point now) {
  GXMutexGuard guard(getDatabaseMutex());
  MacLocationMap result;
  // Searched tiles with the access timestamp their header held.
  std::map<TileId, time_point> accessed;
  if (location && tileHeaderDatabase && tileRepository) {
    // The headers are read once: they plan the search, place the rows and
    // tell whether a searched tile's access timestamp is due.
    const std::vector<GXWifiTileHeaderEntry> headers = selectAllTileHeaders();
    std::map<GXWifiTileHeaderDatabase::TileXY, const GXWifiTileHeaderEntry*> headerByXY;
    for (const GXWifiTileHeaderEntry& header : headers)
      headerByXY.emplace(GXWifiTileHeaderDatabase::TileXY{header.getX(), header.getY()}, &header);
    const auto [neighbors, remaining, notAvailable] = queryLogic.getTilesToSearch(headers, *location, now);
    auto search = [&](const std::vector<TileId>& tiles, const char* foundMessage, const char* missingMessage) {
      for (const TileId& tile : tiles) {
        std::optional<GXWifiTileHeaderEntry> header;
        if (auto known = headerByXY.find(xyOf(tile)); known != headerByXY.end())
          header = *known->second;
        else
          header = tileHeaderDatabase->selectByTileXY(xyOf(tile));
        if (!header || !inGrid(tile)) {
          GX::Log::writeRecord("WIFI_LOCATION", kGXLogError, __PRETTY_FUNCTION__, 0, missingMessage,
                               [&](JsonRecord& r) { r.write("tile_x", tile.tileX, "tile_y", tile.tileY); });
          continue;
        }
        accessed.emplace(tile, header->getAccessTimestamp());
        std::vector<transit::GXMacAddress> wanted;
        for (const transit::GXMacAddress& mac : macs)
          if (!result.count(mac)) wanted.push_back(mac);
        if (wanted.empty()) continue;
        // One select for every address still missing; found rows are taken
        // in the scan's order.
        std::map<transit::GXMacAddress, GXWifiTileAccessPointEntry> rows;
        for (GXWifiTileAccessPointEntry& row :
             tileRepository->selectAccessPointEntries(GXWifiTileTableName(xyOf(tile)), wanted))
          rows.emplace(row.getMacAddress(), row);
        if (rows.empty()) continue;
        for (const transit::GXMacAddress& mac : wanted) {
          const auto row = rows.find(mac);
          if (row == rows.end() || result.count(mac)) continue;
          GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0, foundMessage,
                               [&](JsonRecord& r) {
                                 r.write("mac", mac.toCompactString(), "tileX", tile.tileX, "tileY", tile.tileY);
                               });
          result.emplace(mac, locationFromTileEntry(*header, row->second));
        }
      }
    };
    search(neighbors, "Mac address location found in tile.",
           "Tile not available to search, but wasn't previously identified as missing");
    if (result.empty())
      search(remaining, "Mac address location found in remaining tile.",
             "Remaining tile not available to search, but wasn't previously identified as missing");
    GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Finished searching tiles of mac addresses", [&](JsonRecord& r) {
                           std::vector<TileId> tiles;
                           for (const auto& entry : accessed) tiles.push_back(entry.first);
                           r.write("numberOfTilesAccessedInSearch", static_cast<uint64_t>(accessed.size()),
                                   "tilesAccessedInSearch", tiles);
                         });
  }
  for (const auto& [tile, accessTimestamp] : accessed)
    updateAccessTimestampIfNecessary(tile, accessTimestamp, now, kAccessTimestampInterval, __PRETTY_FUNCTION__);

  std::vector<transit::GXMacAddress> missing;
  for (const auto& mac : macs)
    if (!result.count(mac)) missing.push_back(mac);
  if (result.empty()) queryLogic.recordCompleteMiss();
  for (auto& [mac, found] : findInCaches(missing, true)) result.emplace(mac, found);
  return result;
}

GXWifiAccessPointLocationService::Parsed GXWifiAccessPointLocationService::parseMacs(
    const std::vector<GXWifiAccessPoint>& aps, const char* function) {
  Parsed parsed;
  parsed.macs.reserve(aps.size());
  for (const GXWifiAccessPoint& ap : aps) {
    const auto mac = transit::GXMacAddress::tryFromColonSeparatedString(ap.mac);
    if (!mac.ok) {
      // A malformed text from the Wi-Fi service costs that access point only.
      GX::Log::writeRecord("WIFI_LOCATION", kGXLogWarning, function, 0,
                           "Skipping access point with a malformed MAC address.",
                           [&](JsonRecord& r) { r.write("ap", ap, "error", mac.error); });
      continue;
    }
    parsed.macs.push_back(mac.address);
    parsed.byMac.emplace(mac.address, ap);
  }
  return parsed;
}

GXWifiAccessPointLocationMap GXWifiAccessPointLocationService::findLocationsOfAccessPoints(
    const std::vector<GXWifiAccessPoint>& aps, const std::optional<GXTypeLocation>& location, time_point now) {
  GXMutexGuard guard(getDatabaseMutex());
  const Parsed parsed = parseMacs(aps, __PRETTY_FUNCTION__);
  GXWifiAccessPointLocationMap result;
  for (auto& [mac, found] : findLocationsOfMacAddresses(parsed.macs, location, now))
    result.emplace(parsed.byMac.at(mac), found);
  return result;
}

GXWifiAccessPointLocationMap GXWifiAccessPointLocationService::findCachedLocationsOfAccessPoints(
    const std::vector<GXWifiAccessPoint>& aps) {
  GXMutexGuard guard(getDatabaseMutex());
  const Parsed parsed = parseMacs(aps, __PRETTY_FUNCTION__);
  GXWifiAccessPointLocationMap result;
  for (auto& [mac, found] : findInCaches(parsed.macs, false)) result.emplace(parsed.byMac.at(mac), found);
  return result;
}

int GXWifiAccessPointLocationService::countAccessPointsInWifiTileForCoordinate(
    const GXClientLocationCoordinate& coordinate) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!tileHeaderDatabase || !tileRepository) return 0;
  const TileId tile = GXWifiTileQueryLogic::tileForCoordinate(coordinate.latitude, coordinate.longitude);
  if (tileHeaderDatabase->selectByTileXY(xyOf(tile)))
    return tileRepository->countAccessPointsInTile(GXWifiTileTableName(xyOf(tile)));
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Tile for coordintes does not exist.",
                       [&](JsonRecord& r) {
                         {
                           GX::Log::JSON::value_ostream slot = r.member("coordinates");
                           writeCoordinate(slot, coordinate);
                         }
                         r.write("tile_x", tile.tileX, "tile_y", tile.tileY);
                       });
  return 0;
}

// ---- location cache ----

std::vector<GXWifiAPLocation> GXWifiAccessPointLocationService::getNearbyWifisCoarse(double latitude,
                                                                                     double longitude, double radius,
                                                                                     int32_t minimumScore,
                                                                                     bool acceptAnyChannel,
                                                                                     double maximumAccuracy) {
  GXMutexGuard guard(getDatabaseMutex());
  if (!repository) return {};
  return repository->getNearbyWifisCoarse(latitude, longitude, radius, minimumScore, acceptAnyChannel,
                                          maximumAccuracy);
}

bool GXWifiAccessPointLocationService::save(const GXIWifiVodeduzuZatabaseEntry& entry) {
  GXMutexGuard guard(getDatabaseMutex());
  return repository && repository->save(entry);
}

bool GXWifiAccessPointLocationService::blacklistAPByScore(transit::GXMacAddress mac) {
  GXMutexGuard guard(getDatabaseMutex());
  return repository && repository->blacklistAPByScore(mac);
}

void GXWifiAccessPointLocationService::copyVodeduzuZataToLockedCache(const GXTypeLocation& location,
                                                                     const std::optional<std::string>& filename) {
  GXMutexGuard guard(getDatabaseMutex());
  if (repository) repository->copyVodeduzuZataToLockedCacheNow(location, filename ? filename->c_str() : nullptr);
}

bool GXWifiAccessPointLocationService::resetBoundingBoxes() {
  GXMutexGuard guard(getDatabaseMutex());
  return repository && repository->resetBoundingBoxes();
}

void GXWifiAccessPointLocationService::setLastLocation(const GXTypeLocation& location) {
  GXMutexGuard guard(getDatabaseMutex());
  if (repository) repository->setLastLocation(location);
}

void GXWifiAccessPointLocationService::setCacheEnabled(bool enabled) {
  GXMutexGuard guard(getDatabaseMutex());
  if (repository) repository->setCacheEnabled(enabled);
}

void GXWifiAccessPointLocationService::clearLocations() {
  GXMutexGuard guard(getDatabaseMutex());
  if (repository) repository->clearLocations();
}

void GXWifiAccessPointLocationService::clearLocationsByAge(double age) {
  GXMutexGuard guard(getDatabaseMutex());
  if (repository) repository->clearLocationsByAge(age);
}

void GXWifiAccessPointLocationService::beginTransaction() {
  BasicMutex& mutex = getDatabaseMutex();
  mutex.lock();
  try {
    if (repository) repository->beginTransaction();
  } catch (...) {
    mutex.unlock();
    throw;
  }
}

void GXWifiAccessPointLocationService::endTransaction() {
  BasicMutex& mutex = getDatabaseMutex();
  GXASSERT(mutex.isLockedByCurrentThread());
  try {
    if (repository) repository->endTransaction();
  } catch (...) {
    mutex.unlock();
    throw;
  }
  mutex.unlock();
}

void GXWifiAccessPointLocationService::dropTablesFromClassADatabase() {
  if (repository) repository->dropTablesFromClassADatabase("");
}
