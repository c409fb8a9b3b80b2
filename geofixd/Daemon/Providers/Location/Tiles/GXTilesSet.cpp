/*
 * Holds the process-wide table that maps a tile type to its set, and builds a set together with
 * its folder. Both registerTilesSet and getTilesSet go through initialize first, so the table
 * exists whichever is called first, and a lookup before registration finds an empty slot. The
 * TileId path methods at the end find their folder through the same table, so the path they give
 * depends on the set registered at that moment.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
std::once_flag gOnce;
std::array<GXTilesSet*, GXTilesManager_Type::kNumTileSets>* gRegistry = nullptr;
}  // namespace

GXTilesSet::GXTilesSet(uint32_t type_, const std::string& directory_, const std::string& serverUrl_)
    : type(type_),
      name(GXTilesManager_Type::tileTypeName(type_)),
      directory(directory_),
      serverUrl(serverUrl_),
      bytes(name.c_str()),
      mutex(name.c_str(), true, true) {
  // mkdir gives -1 when the folder is already there, so a -1 in this log line on a later start is
  // normal.
  const int ret = ::mkdir(directory.c_str(), 0700);
  GXLOG("Generic", kGXLogStatus, "TILE: creating directory, %s, ret, %d\n", directory.c_str(), ret);
}

GXTilesSet::~GXTilesSet() = default;

std::string GXTilesSet::defaultRootDirectory(const std::string& leaf) {
  // The set makes only the last level; the cache folder above may be new.
  const std::string cache = GXDaemonCache::getCacheDirectory();
  if (!GXCommonCreateDirectoryPath(cache.c_str(), getuid(), getgid()))
    GXLOG_ERROR("could not create path %s\n", cache.c_str());
  // No separator is added here, so the join relies on the cache path ending in one.
  return cache + leaf;
}

void GXTilesSet::initialize() {
  std::call_once(gOnce, [] {
    gRegistry = new std::array<GXTilesSet*, GXTilesManager_Type::kNumTileSets>();
    gRegistry->fill(nullptr);
    GXLOG("Generic", kGXLogStatus, "TILE: initialize, %d, tileSets\n",
          static_cast<int>(GXTilesManager_Type::kNumTileSets));
  });
}

void GXTilesSet::registerTilesSet(GXTilesSet* set) {
  initialize();
  // The type is unsigned, so -1 cast to it is a huge number and fails the same upper-bound test.
  if (set == nullptr || set->type >= GXTilesManager_Type::kNumTileSets) return;
  (*gRegistry)[set->type] = set;
}

GXTilesSet* GXTilesSet::getTilesSet(uint32_t type) {
  initialize();
  GXTilesSet* set = type < GXTilesManager_Type::kNumTileSets ? (*gRegistry)[type] : nullptr;
  if (set == nullptr) GXLOG_ERROR("TILE: invalid tileType, %d\n", static_cast<int>(type));
  return set;
}

void GXTilesSet::serializeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  {
    // The inner scope ends the "type" slot before further members are written to the object.
    GX::Log::JSON::value_ostream typeSlot = object.member("type");
    GXJsonWriter::writeTileType(typeSlot, type);
  }
  object.write("isActive", isActive, "numberOfDownloadedTile", numberOfDownloadedTile, "name", name);
}

// A tile's folder is its set's: defined with the sets, so the tile identifiers
// themselves link nothing of the tiles library.
std::string TileId::getAbsoluteDirectory() const {
  GXTilesSet* set = GXTilesSet::getTilesSet(tileType);
  if (set == nullptr) {
    GXASSERT_REPORT_AT("Daemon/Providers/Location/Tiles/TileId", __LINE__, "set != nullptr");
    return std::string();
  }
  return set->directory;
}

std::string TileId::getAbsoluteLocalFilename(const std::string& filename) const {
  return getAbsoluteDirectory() + "/" + filename;
}
