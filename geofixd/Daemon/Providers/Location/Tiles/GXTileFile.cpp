#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadPolicy.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

const GXTilesSet& setOf(const TileId& tile) {
  const GXTilesSet* set = GXTilesSet::getTilesSet(tile.tileType);
  GXASSERT(set != nullptr);
  return *set;
}

constexpr double kAbsentTileRetryAge = 1209600;
constexpr int32_t kDefaultExpirationAge = 1209600;
constexpr uint32_t kUniqueNameWrap = 10000000;
uint32_t gUniqueNameCounter = 0;

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

GXTileFile::Settings GXTileFile::readSettings() {
  Settings s;
  const auto read = [](const char* key, double& value, const char* format) {
    double stored = 0;
    if (GXDaemonSettings::instance()->get(key, stored, -1)) value = stored;
    GXLOG("Generic", kGXLogStatus, format, value);
  };
  read("TileDownloadCoolOffPeriod", s.coolOffPeriod, "TILE: fTileDownloadCoolOffPeriod, %.1lf\n");
  read("TileDownloadExtendedCoolOffPeriod", s.extendedCoolOffPeriod,
       "TILE: fTileDownloadExtendedCoolOffPeriod, %.1lf\n");
  read("TileForceExpirationPeriod", s.forceExpirationPeriod, "TILE: fTileForceExpirationPeriod, %.1lf\n");
  read("TileMinExpirationPeriod", s.minExpirationPeriod, "TILE: fTileMinExpirationPeriod, %.1lf\n");
  return s;
}

namespace {

// Read once per process, under the once-only guard of a function static.
GXTileFile::Settings& storedSettings() {
  static GXTileFile::Settings settings = GXTileFile::readSettings();
  return settings;
}

}  // namespace

const GXTileFile::Settings& GXTileFile::initStaticGlobals() { return storedSettings(); }

void GXTileFile::TEST_setSettings(const Settings& settings) { storedSettings() = settings; }

GXTileFile::GXTileFile(uint32_t tileType, BasicMutex& mutex_, GXTileDownloadPolicy* downloadPolicy_)
    : mutex(mutex_), tileId(tileType), downloadPolicy(downloadPolicy_) {
  initStaticGlobals();
}

void GXTileFile::copyDataAgeFrom(const GXTileFile& other) {
  generationTime = other.generationTime;
  expirationAge = other.expirationAge;
}

void GXTileFile::TEST_setUniqueNameCounter(uint32_t value) { gUniqueNameCounter = value % kUniqueNameWrap; }

bool GXTileFile::generateUniqueFileName(const std::string& prefix) {
  std::string name;
  for (;;) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", gUniqueNameCounter);
    gUniqueNameCounter = (gUniqueNameCounter + 1) % kUniqueNameWrap;
    name = prefix + digits;
    const std::string candidate = tileId.getAbsoluteDirectory() + "/" + name;
    GXLOG("Generic", kGXLogStatus, "TILE: generateUniqueFileName, trying, %s, tile, %s\n", candidate.c_str(),
          tileId.toString().c_str());
    if (!fileExists(candidate)) break;
  }
  setLocalfilename(name);
  GXLOG("Generic", kGXLogStatus, "TILE: generateUniqueFileName, end, localFilename, %s, temp, %s\n",
        localFilename.c_str(), tempFilename.c_str());
  return true;
}

bool GXTileFile::hasDataExpired(double now, bool isLargeConnectivity) const {
  if (expirationAge < 1) return false;
  double period = expirationAge;
  if (isLargeConnectivity) period *= setOf(tileId).largeConnectivityExpirationFactor;
  period = std::max(period, initStaticGlobals().minExpirationPeriod);
  const double age = std::fabs(now - generationTime);
  const bool expired = age >= period;
  if (expired)
    GXLOG("Generic", kGXLogStatus,
          "TILE: hasDataExpired, isLargeConnectivity, %d, fExpirationAge, %d, dataExpirationPeriod, %.1lf, dataAge, "
          "%.1lf, isDataExpired, %d, tile, %s\n",
          isLargeConnectivity, expirationAge, period, age, expired, tileId.toString().c_str());
  return expired;
}

bool GXTileFile::shouldBeDownloaded(bool isLargeConnectivity, double now) const {
  const Settings& settings = initStaticGlobals();
  const double sinceLast = std::fabs(now - lastDownloadAttemptTimestamp);
  if (!lastDownloadAttemptSuccess) {
    if (tileDoesNotExistOnTheServer || sinceLast < settings.coolOffPeriod) return false;
    if (downloadPolicy == nullptr || !downloadPolicy->isDownloadAllowed(now, settings.coolOffPeriod)) return false;
    GXLOG("Generic", kGXLogStatus, "TILE: shouldBeDownloaded, tile, %s, age, %.1lf, needs to be refreshed - retry\n",
          tileId.toString().c_str(), sinceLast);
    return true;
  }
  if (!tileDoesNotExistOnTheServer) {
    if (sinceLast < settings.extendedCoolOffPeriod || !hasDataExpired(now, isLargeConnectivity)) return false;
    GXLOG("Generic", kGXLogStatus, "TILE: shouldBeDownloaded,tile,%s,age,%.1lf,expirationAge,%d\n",
          tileId.toString().c_str(), getDataAge(now), expirationAge);
    return true;
  }
  if (sinceLast < kAbsentTileRetryAge) return false;
  GXLOG("Generic", kGXLogStatus,
        "TILE: shouldBeDownloaded, tile, %s, sinceLastDownload, %.1lf, %d, needs to be refreshed, "
        "TileDoesNotExistOnTheServer\n",
        tileId.toString().c_str(), sinceLast, static_cast<int>(kAbsentTileRetryAge));
  return true;
}

double GXTileFile::getAccessAge(double now) const {
  GXMutexGuard guard(mutex);
  return tileDoesNotExistOnTheServer ? now - lastDownloadAttemptTimestamp : now - accessTimestamp;
}

double GXTileFile::getDataAge(double now) const { return std::fabs(now - generationTime); }

bool GXTileFile::existsOnServer() const {
  GXMutexGuard guard(mutex);
  return !tileDoesNotExistOnTheServer;
}

void GXTileFile::finishDataRead(double t) {
  generationTime = std::max(generationTime, t);
  if (expirationAge < 1) expirationAge = kDefaultExpirationAge;
  const double forced = initStaticGlobals().forceExpirationPeriod;
  if (forced >= 0) expirationAge = static_cast<int32_t>(std::min(forced, 2147483647.0));
}

GXTileFile::~GXTileFile() = default;

std::string GXTileFile::toString() const {
  return "GXTileFile(tileId=" + tileId.toString() + ", localFilename=" + localFilename +
         ", tempFilename=" + tempFilename + ")";
}

bool GXTileFile::TEST_testBinarySearch(const char*) {
  GXLOG("Generic", kGXLogStatus, "This instance has no : TEST_testBinarySearch\n");
  return false;
}

void GXTileFile::clear() {
  GXMutexGuard guard(mutex);
  lastDownloadAttemptSuccess = false;
  lastDownloadAttemptTimestamp = 0;
  accessTimestamp = 0;
  tileDoesNotExistOnTheServer = false;
  lastMTimeTouch = 0;
}

void GXTileFile::setLocalfilename(const std::string& name) {
  localFilename = name;
  tempFilename = name + ".download";
  GXLOG("Generic", kGXLogStatus, "TILE: setLocalfilename, localFilename, %s, tempFilename, %s\n",
        localFilename.c_str(), tempFilename.c_str());
}

std::string GXTileFile::getLocalFilePath() const { return tileId.getAbsoluteLocalFilename(localFilename); }

bool GXTileFile::readTileFileByFileName(const char* path, const TraverseDetails& details) {
  FILE* file = std::fopen(path, "rb");
  const bool ok = traverseTileFile(file, details);
  if (file != nullptr) std::fclose(file);
  return ok;
}

void GXTileFile::markCorrupted() {
  GXMutexGuard guard(mutex);
  corrupted = true;
}

bool GXTileFile::isCorrupted() const {
  GXMutexGuard guard(mutex);
  return corrupted;
}

double GXTileFile::getDeltaLat() const { return setOf(tileId).deltaLat; }
double GXTileFile::getDeltaLon() const { return setOf(tileId).deltaLon; }
uint32_t GXTileFile::getSubGridWidth() const { return setOf(tileId).subGridWidth; }
uint32_t GXTileFile::getSubGridHeight() const { return setOf(tileId).subGridHeight; }
