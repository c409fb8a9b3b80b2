/*
 * Keeps one map tile's file on disk together with the state that decides when it is fetched,
 * refreshed and readable. A download goes from startDownloading into a temporary file, through
 * decompress if it was gzipped, and then to onDownloadCompleted, which checks the header and
 * renames the file into place. A tile already on disk enters through extractTileIdFromFile or, for
 * Wi-Fi, extractPropertiesFromTileHeader. Each of these routes ends in finishDataRead, whose times
 * feed hasDataExpired and shouldBeDownloaded. Several locked methods call other locked methods of
 * the same tile, so the mutex handed to the constructor must let its owning thread lock it again.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownload.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/keybag/FileProtection.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadPolicy.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Daemon/Providers/Location/Network/GXITileHeaderEntry.h"

namespace {

// Looks up the geometry and expiry factors shared by tiles of one type. The type must have a
// registered set, because the result is dereferenced without any fallback.
const GXTilesSet& setOf(const TileId& tile) {
  const GXTilesSet* set = GXTilesSet::getTilesSet(tile.tileType);
  GXASSERT(set != nullptr);
  return *set;
}

constexpr double kAbsentTileRetryAge = 1209600;
constexpr int32_t kDefaultExpirationAge = 1209600;
constexpr uint32_t kUniqueNameWrap = 10000000;
// Shared by the tiles of the process and starts at 0 in each run, so files left by an earlier run
// can hold the same numbers. That is why generateUniqueFileName also looks at the disk.
uint32_t gUniqueNameCounter = 0;

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Wi-Fi tiles keep their times in the Wi-Fi tile header database: reported, then carried on.
// A read stream over a tile's descriptor with the caller's buffer (stdio
// would measure the file for one of its own: a system call per open).
constexpr size_t kStreamBufferSize = 4096;
// On success the stream owns fd and fclose closes both; on null the descriptor is still the
// caller's to close. The buffer must hold kStreamBufferSize bytes and outlive the stream, so
// callers keep it on their own stack and close the stream before returning.
FILE* openStream(int fd, char* buffer) {
  FILE* file = ::fdopen(fd, "rb");
  if (file != nullptr) std::setvbuf(file, buffer, _IOFBF, kStreamBufferSize);
  return file;
}

// Property files are for every type but Wi-Fi, whose times live in its header row.
constexpr const char* kNotWifi = "getTileId().tileType != GXTilesManager_Type::TileType::WIFI_Location";

}  // namespace

// Starts from the defaults in Settings and overrides just the values that are stored, so a missing
// key leaves its default standing. The value in use is logged either way.
GXTileFile::Settings GXTileFile::readSettings() {
  Settings s;
  const auto read = [](const char* key, double& value, const char* format) {
    // A separate variable takes the lookup's output, so a failed lookup cannot disturb the default
    // in value.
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

// Replaces the settings for every tile in the process, including ones already constructed, since
// they read the shared copy at each decision. No lock is taken, so set them before other threads
// use tiles.
void GXTileFile::TEST_setSettings(const Settings& settings) { storedSettings() = settings; }

// downloadPolicy may be null, but then shouldBeDownloaded refuses to retry after a failed attempt.
// The settings are touched here so that they are read no later than the first tile's construction.
GXTileFile::GXTileFile(uint32_t tileType, BasicMutex& mutex_, GXTileDownloadPolicy* downloadPolicy_)
    : mutex(mutex_), tileId(tileType), downloadPolicy(downloadPolicy_) {
  downloadDetails.timestamp = GXCommonGetCurrentReferenceTime();
  initStaticGlobals();
}

std::string GXTileFile::getTempFilePath() const { return tileId.getAbsoluteLocalFilename(tempFilename); }

// The kept mapping goes first, as it belongs to the file about to be unlinked. Only the disk is
// changed: the names, times and flags in the object stay as they were.
void GXTileFile::deleteFile() {
  releaseKeptMapping();
  const std::string path = getLocalFilePath();
  GXLOG("Generic", kGXLogStatus, "TILE: deleteFile, unlink, %s\n", path.c_str());
  GXCommonDeleteFileIfExists(path.c_str());
  GXCommonDeleteFileIfExists((path + ".plist").c_str());
}

void GXTileFile::deleteTempFile() {
  const std::string path = getTempFilePath();
  GXLOG("Generic", kGXLogStatus, "TILE: deleteTempFile, unlink, %s\n", path.c_str());
  GXCommonDeleteFileIfExists(path.c_str());
}

// Returns false without touching the network if no request object is given or one is already
// attached. The bytes go to the temporary path, so the tile in place stays usable while the
// transfer runs.
bool GXTileFile::startDownloading(double timeout, const std::string& serverUrl, GXFileDownload* download) {
  std::string url = serverUrl + tileId.getServerFileName();
  const std::string path = getTempFilePath();
  GXLOG("Generic", kGXLogStatus, "TILE: startDownloading, tile, %s, timeout, %.1lf, localFilename, %s, tempFilename, %s\n",
        tileId.toString().c_str(), timeout, localFilename.c_str(), tempFilename.c_str());
  GXMutexGuard guard(mutex);
  if (download == nullptr) {
    GXLOG_ERROR("TILE: startDownloading, failed to download without a downloadRequest, %s\n", tileId.toString().c_str());
    return false;
  }
  if (fDownloadRequest != nullptr) {
    GXLOG_ERROR("TILE: startDownloading, tile is already being downloaded, %s\n", tileId.toString().c_str());
    return false;
  }
  // Marks the tile as being downloaded. The pointer is dropped by onDownloadCompleted or clear,
  // and until then a second start is refused.
  fDownloadRequest = download;
  download->cancel();
  // The server file is asked for in the form decompress expects later: both follow
  // downloadDetails.decompress, so the flag must not change between the two calls.
  const char* suffix = downloadDetails.decompress ? ".gz" : "";
  url += suffix;
  // A keyed tile's URL carries the key: logs show it masked.
  const std::string logged = serverUrl + tileId.getLoggedServerFileName() + suffix;
  // Must be set before download() runs, so that the masked form is already there for whatever the
  // request logs.
  download->loggedUrl = logged;
  const bool started = download->download(url.c_str(), path.c_str(), timeout);
  GXLOG("Generic", kGXLogStatus, "TILE: startDownloading, tile, %s, started, %d, strFileUrl, %s\n",
        tileId.toString().c_str(), started, logged.c_str());
  return started;
}

// Leaves the plain bytes under the temporary name, where onDownloadCompleted looks for them. size
// is the number of bytes downloaded, not the inflated size: a 3000 byte archive that grows to 9000
// reports 3000. If the first rename fails, size stays 0 and the temporary file is left alone.
bool GXTileFile::decompress(uint32_t& size) {
  size = 0;
  const std::string temp = getTempFilePath();
  const std::string local = getLocalFilePath();
  if (!downloadDetails.decompress) {
    GXLOG("Generic", kGXLogStatus, "TILE: decompress, file is not compressed, %s\n", temp.c_str());
    size = static_cast<uint32_t>(GXCommonGetFileSize(temp.c_str()));
    return true;
  }
  const std::string gz = temp + ".gz";
  bool result = false;
  // The archive steps aside to a .gz name because the output is written under the name it arrived
  // with: abc.download becomes abc.download.gz and is inflated back to abc.download.
  if (std::rename(temp.c_str(), gz.c_str()) != 0) {
    const int error = errno;
    GXLOG_ERROR("TILE: decompress, failed to move, %s, %s, errno, %d, %s\n", temp.c_str(), gz.c_str(), error,
                std::strerror(error));
  } else if ((size = static_cast<uint32_t>(GXCommonGetFileSize(gz.c_str()))) == 0) {
    GXLOG_ERROR("TILE: decompress, from, %s, to, %s, failed, %u byte file\n", temp.c_str(), local.c_str(), size);
  } else {
    const double start = GXCommonGetMachAbsoluteTimeSeconds();
    // A few hundred bytes can inflate to gigabytes: the output is capped.
    result = GXCommonGzipDecompressFile(gz.c_str(), temp.c_str(), kMaxDecompressedBytes);
    if (!result) {
      // Saved before logging, since later calls may change errno and the size test below depends
      // on it.
      const int error = errno;
      GXLOG_ERROR("TILE: decompress, from, %s, to, %s, failed, errno, %d, %s\n", temp.c_str(), local.c_str(), error,
                  std::strerror(error));
      if (error == EFBIG)
        GXLOG_ERROR("TILE: decompress, from, %s, to, %s, failed, larger than, %llu, bytes\n", temp.c_str(),
                    local.c_str(), static_cast<unsigned long long>(kMaxDecompressedBytes));
      // A failed inflate also removes the tile already in place and its property file, not just
      // the new bytes.
      deleteFile();
      // The partial output may be as large as the cap: it goes now, not when
      // the failed download is handled.
      GXCommonDeleteFileIfExists(temp.c_str());
    }
    GXLOG("Generic", kGXLogStatus, "TILE: decompress, in, %.6lf, seconds, size, %u, to, %u, tile, %s\n",
          GXCommonGetMachAbsoluteTimeSeconds() - start, size,
          result ? static_cast<uint32_t>(GXCommonGetFileSize(temp.c_str())) : 0u, tileId.toString().c_str());
  }
  // Runs on success and failure alike, so no archive outlives this call.
  GXCommonDeleteFileIfExists(gz.c_str());
  return result;
}

// Returns true only when the new tile is in place under its local name. lastDownloadAttemptSuccess
// starts as the transfer's result and is lowered again on several paths below, because
// shouldBeDownloaded picks its waiting period by it.
bool GXTileFile::onDownloadCompleted(bool success, bool tileDoesNotExist, double now) {
  GXMutexGuard guard(mutex);
  GXLOG("Generic", kGXLogStatus, "TILE: onDownloadCompleted, success, %d, fDownloadRequest, %p, tileDoesNotExist, %d, details, %s\n",
        success, static_cast<void*>(fDownloadRequest), tileDoesNotExist, downloadDetails.toString(now).c_str());
  lastDownloadAttemptTimestamp = now;
  accessTimestamp = now;
  // With the last touch at 0, the next touchMTime passes its interval test and writes the property
  // file for the new data.
  lastMTimeTouch = 0;
  lastDownloadAttemptSuccess = success;
  tileDoesNotExistOnTheServer = tileDoesNotExist;
  // Cleared before any early return, so that every outcome leaves the tile free for another
  // startDownloading.
  fDownloadRequest = nullptr;
  // Both paths are built from tileId, so they are taken now, before the header read below
  // overwrites it.
  const std::string temp = getTempFilePath();
  const std::string local = getLocalFilePath();
  if (!success) {
    if (!tileDoesNotExist) GXLOG("Generic", kGXLogWarning, "TILE: tile, %s, download failed\n", tileId.toString().c_str());
    deleteTempFile();
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "TILE: copy from, %s, to, %s, start\n", temp.c_str(), local.c_str());
  TraverseDetails headers;
  headers.message = "GXTileFile::onDownloadCompleted";
  headers.isHeadersOnly = true;
  // A download whose header cannot be read is no tile, whatever its version;
  // when a tile was asked for, one whose header names another is refused
  // too, as it is filed under the id asked for.
  const TileId requested = tileId;
  // Only a header names the tile: a body without one (shorter than a section
  // header, or sections but no header) leaves no grid position and is no tile.
  tileId.tileX = -1;
  tileId.tileY = -1;
  // Reading the header fills tileId and version from the file. If nothing valid comes out, the
  // requested id is put back, so a bad body cannot rename the tile.
  const bool headerOk = readTileFileByFileName(temp.c_str(), headers) && tileId.isValid();
  if (!headerOk) tileId = requested;
  // The comparison is made only when a valid tile was asked for; otherwise the header's id is
  // adopted. For example, a request for x 5, y 9 answered by a header with x 5, y 10 is refused.
  if (headerOk && requested.isValid() &&
      (tileId.tileType != requested.tileType || tileId.tileX != requested.tileX || tileId.tileY != requested.tileY ||
       tileId.secondaryKey != requested.secondaryKey)) {
    GXLOG_ERROR("TILE: onDownloadCompleted, asked for, %s, the header names, %s\n", requested.toString().c_str(),
                tileId.toString().c_str());
    tileId = requested;
    // No tile of this id arrived: a failed attempt, retried after the cool-off.
    lastDownloadAttemptSuccess = false;
    deleteTempFile();
    return false;
  }
  // Version 0 passes without a comparison. With a minimum of 5, version 4 is refused and version 5
  // accepted.
  const bool isVersionOk = headerOk && (version == 0 || version >= getMinVersion());
  GXLOG("Generic", kGXLogStatus, "TILE: onDownloadCompleted, tile version, %d, min version, %d, isVersionOk, %d, tile, %s\n",
        version, getMinVersion(), isVersionOk, tileId.toString().c_str());
  if (!isVersionOk) {
    GXLOG_ERROR("TILE: onDownloadCompleted, tile version, %d, min version, %d, isVersionOk, %d, type, %d, %s\n", version,
                getMinVersion(), isVersionOk, static_cast<int>(tileId.tileType),
                GXTilesManager_Type::tileTypeName(tileId.tileType));
    // Bytes without a readable header are no tile either: counted as a
    // success, a tile with no expiration age would never be asked for again.
    if (!headerOk) lastDownloadAttemptSuccess = false;
    deleteTempFile();
    return false;
  }
  // A mapping of the old file must not outlive it, as the rename below replaces that file.
  releaseKeptMapping();
  const bool moved = std::rename(temp.c_str(), local.c_str()) == 0;
  if (!moved) {
    const int error = errno;
    GXLOG_ERROR("TILE: failed to move from, %s, to, %s, errno, %d, %s\n", temp.c_str(), local.c_str(), error,
                std::strerror(error));
    // If the rename fails, the old tile and its property file are removed as well, so nothing
    // remains under the local name.
    deleteFile();
    // No tile is in place: a failed attempt, retried after the cool-off. As
    // a success it would wait for the expiry of data it never kept.
    lastDownloadAttemptSuccess = false;
  }
  // Matters after a failed rename; a successful one has already taken the temporary name away.
  GXCommonDeleteFileIfExists(temp.c_str());
  finishDataRead(now);
  // The mark and the class belong to the file they were found on: an earlier
  // download's unreadable bytes (or the replaced data) say nothing of the new
  // file, and a remembered class would keep unprotect from marking it.
  if (moved) {
    corrupted = false;
    protectionClass = 0;
  }
  // Must follow the reset of protectionClass: setProtectionClass returns early when the remembered
  // class equals the new one and would leave the new file unmarked.
  if (moved && !tileDoesNotExistOnTheServer) unprotect();
  return moved;
}

// Makes this tile age like the other one: hasDataExpired works from these two values and the tile
// type's factor. Access and download times are not copied.
void GXTileFile::copyDataAgeFrom(const GXTileFile& other) {
  generationTime = other.generationTime;
  expirationAge = other.expirationAge;
}

// The remainder keeps the counter inside the range the generator uses: 10000003 becomes 3.
void GXTileFile::TEST_setUniqueNameCounter(uint32_t value) { gUniqueNameCounter = value % kUniqueNameWrap; }

// Tries successive numbers until a name is free on disk, then adopts it through setLocalfilename.
// With the counter at 42 and the prefix "t" it tries t00000042, then t00000043 if that exists.
// There is no limit on attempts, so it returns only once a free name turns up.
bool GXTileFile::generateUniqueFileName(const std::string& prefix) {
  std::string name;
  for (;;) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", gUniqueNameCounter);
    // Advances on every try, even a successful one, because the file is not created here: the next
    // call must not hand out the same name while it is still unused on disk. After 9999999 the
    // count returns to 0.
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

// An expirationAge below 1 means the data does not expire. Otherwise the period is scaled for
// large connectivity and then raised to the configured minimum. With an age limit of 1000, a
// factor of 0.5 and a minimum of 600, the period is 600 rather than 500.
bool GXTileFile::hasDataExpired(double now, bool isLargeConnectivity) const {
  if (expirationAge < 1) return false;
  double period = expirationAge;
  if (isLargeConnectivity) period *= setOf(tileId).largeConnectivityExpirationFactor;
  // Applied after the factor, so that scaling cannot push the period under the minimum.
  period = std::max(period, initStaticGlobals().minExpirationPeriod);
  // The absolute difference lets data stamped far in the future expire too, for instance after the
  // clock was set back.
  const double age = std::fabs(now - generationTime);
  const bool expired = age >= period;
  if (expired)
    GXLOG("Generic", kGXLogStatus,
          "TILE: hasDataExpired, isLargeConnectivity, %d, fExpirationAge, %d, dataExpirationPeriod, %.1lf, dataAge, "
          "%.1lf, isDataExpired, %d, tile, %s\n",
          isLargeConnectivity, expirationAge, period, age, expired, tileId.toString().c_str());
  return expired;
}

// Chooses between three waits. A failed attempt waits for coolOffPeriod and the policy's consent;
// a tile that is held waits for extendedCoolOffPeriod and for its data to expire; a tile the
// server reported absent in a successful exchange waits for kAbsentTileRetryAge. After clear() the
// last attempt is at time 0 and counts as failed, so with an ordinary clock value only the policy
// still stands in the way.
bool GXTileFile::shouldBeDownloaded(bool isLargeConnectivity, double now) const {
  const Settings& settings = initStaticGlobals();
  const double sinceLast = std::fabs(now - lastDownloadAttemptTimestamp);
  if (!lastDownloadAttemptSuccess) {
    // A failed attempt that also reported the tile absent is not retried while that flag stands;
    // clear() resets it.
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

// An absent tile has no data to access, so its age runs from the last attempt instead. Unlike
// getDataAge, the result is signed and is negative if now lies before the stored time.
double GXTileFile::getAccessAge(double now) const {
  GXMutexGuard guard(mutex);
  return tileDoesNotExistOnTheServer ? now - lastDownloadAttemptTimestamp : now - accessTimestamp;
}

double GXTileFile::getDataAge(double now) const { return std::fabs(now - generationTime); }

bool GXTileFile::existsOnServer() const {
  GXMutexGuard guard(mutex);
  return !tileDoesNotExistOnTheServer;
}

// Settles the age fields once a header has been read, so it must run after them. The generation
// time is moved up to t if it is older, and a missing expiration age becomes the default. A forced
// period of 0 or more overrides both the header's value and the default.
void GXTileFile::finishDataRead(double t) {
  generationTime = std::max(generationTime, t);
  if (expirationAge < 1) expirationAge = kDefaultExpirationAge;
  const double forced = initStaticGlobals().forceExpirationPeriod;
  // Limited before the cast because converting a double beyond the int32_t range is undefined:
  // 3000000000 becomes 2147483647.
  if (forced >= 0) expirationAge = static_cast<int32_t>(std::min(forced, 2147483647.0));
}

GXTileFile::~GXTileFile() = default;

std::string GXTileFile::toString() const {
  // Other threads rename the tile or give it another id under the mutex.
  GXMutexGuard guard(mutex);
  return "GXTileFile(tileId=" + tileId.toString() + ", localFilename=" + localFilename +
         ", tempFilename=" + tempFilename + ")";
}

bool GXTileFile::TEST_testBinarySearch(const char*) {
  GXLOG("Generic", kGXLogStatus, "This instance has no : TEST_testBinarySearch\n");
  return false;
}

// Returns the tile to the state of never having been tried and cancels a running download. The id,
// file names, data age, protection class and corruption mark are kept.
void GXTileFile::clear() {
  GXMutexGuard guard(mutex);
  if (fDownloadRequest != nullptr) {
    fDownloadRequest->cancel();
    fDownloadRequest = nullptr;
  }
  lastDownloadAttemptSuccess = false;
  lastDownloadAttemptTimestamp = 0;
  accessTimestamp = 0;
  tileDoesNotExistOnTheServer = false;
  lastMTimeTouch = 0;
}

// The temporary name is derived from the local one, so the two must change together: abc gives
// abc.download. A mapping of the previously named file is released first.
void GXTileFile::setLocalfilename(const std::string& name) {
  releaseKeptMapping();
  localFilename = name;
  tempFilename = name + ".download";
  GXLOG("Generic", kGXLogStatus, "TILE: setLocalfilename, localFilename, %s, tempFilename, %s\n",
        localFilename.c_str(), tempFilename.c_str());
}

std::string GXTileFile::getLocalFilePath() const { return tileId.getAbsoluteLocalFilename(localFilename); }

// An empty name counts as no file, without a look at the disk.
bool GXTileFile::localFileExists() const { return !localFilename.empty() && fileExists(getLocalFilePath()); }

// Opens the file through the keybag's check and lets traverseTileFile fill this object from it, so
// a call can change tileId and version. The path "-" reads standard input, which is left open
// afterwards.
bool GXTileFile::readTileFileByFileName(const char* path, const TraverseDetails& details) {
  GXMutexGuard guard(mutex);
  GXLOG("Generic", kGXLogStatus, "TILE: readTileFileByFileName, start, file, %s, isHeadersOnly, %d, isBinarySearch, %d\n",
        path, details.isHeadersOnly, details.isBinarySearch);
  const bool isStdin = std::strcmp(path, "-") == 0;
  FILE* file = nullptr;
  char buffer[kStreamBufferSize];
  if (isStdin) {
    GXLOG("Generic", kGXLogStatus, "TILE: readTileFileByFileName, reading input from stdin\n");
    file = stdin;
  } else {
    plat::StatusOr<int> fd = plat::FileProtection::open(path, O_RDONLY);
    if (!fd.ok() || (file = openStream(fd.value(), buffer)) == nullptr) {
      // Reached when the descriptor opened but no stream could be made; it has no other owner at
      // this point.
      if (fd.ok()) ::close(fd.value());
      GXLOG_ERROR("TILE: failed to open : %s, errno, %d, %s\n", path, static_cast<int>(fd.status().code()),
                  fd.ok() ? std::strerror(errno) : fd.status().toString().c_str());
      return false;
    }
  }
  const bool ok = traverseTileFile(file, details);
  if (!isStdin) std::fclose(file);
  GXLOG("Generic", kGXLogStatus,
        "TILE: readTileFileByFileName, done, file, %s, isHeadersOnly, %d, isBinarySearch, %d, isOK, %d\n", path,
        details.isHeadersOnly, details.isBinarySearch, ok);
  return ok;
}

// Loads a tile found on disk: the id comes from its header and, except for Wi-Fi, the access and
// sync times from the property file beside it. It returns false for a file that cannot be opened
// or parsed, is too old or names no valid tile, and the id is then reset.
bool GXTileFile::extractTileIdFromFile(const std::string& directory, const std::string& filename, uint32_t tileType,
                                       bool isHeadersOnly, double now) {
  GXMutexGuard guard(mutex);
  std::string absFilename = directory.empty() ? filename : directory + "/" + filename;
  // A filename that resolves by itself, such as an absolute path or one relative to the working
  // directory, wins over the one joined to directory.
  if (fileExists(filename)) {
    absFilename = filename;
    GXLOG("Generic", kGXLogStatus, "TILE: extractTileIdFromFile, prefer local file name because it exists, %s\n",
          absFilename.c_str());
  }
  const std::string absFilenameParams = absFilename + ".plist";
  setLocalfilename(filename);
  GXLOG("Generic", kGXLogStatus,
        "TILE: extractTileIdFromFile, directory, %s, filename, %s, absFilename, %s, type, %d, isHeadersOnly, %d\n",
        directory.c_str(), filename.c_str(), absFilename.c_str(), static_cast<int>(tileType), isHeadersOnly);
  bool ok = false;
  plat::StatusOr<int> fd = plat::FileProtection::open(absFilename.c_str(), O_RDONLY);
  char buffer[kStreamBufferSize];
  FILE* file = fd.ok() ? openStream(fd.value(), buffer) : nullptr;
  if (file == nullptr) {
    const int error = fd.ok() ? errno : EACCES;
    if (fd.ok()) ::close(fd.value());
    GXLOG_ERROR("TILE: extractTileIdFromFile, failed to open file, %s, errno, %d, %s\n", absFilename.c_str(), error,
                fd.ok() ? std::strerror(error) : fd.status().toString().c_str());
  } else {
    TraverseDetails details;
    details.message = "extractTileIdFromFile";
    details.isHeadersOnly = isHeadersOnly;
    if (!traverseTileFile(file, details)) {
      GXLOG_ERROR("TILE: extractTileIdFromFile, failed, %s\n", absFilename.c_str());
    } else {
      const bool isVersionOk = version == 0 || version >= getMinVersion();
      GXLOG("Generic", kGXLogStatus,
            "TILE: extractTileIdFromFile, tile version, %d, min version, %d, isVersionOk, %d, dLat, %.5lf, dLon, %.5lf\n",
            version, getMinVersion(), isVersionOk, getDeltaLat(), getDeltaLon());
      if (!isVersionOk) {
        // Refused: falls through to the reset below.
      } else if (!tileId.isValid()) {
        // Off the grid (a negative index or one past 2^24): no tile of any set.
        GXLOG_ERROR("TILE: extractTileIdFromFile, invalid hash value for, %s\n", absFilename.c_str());
      } else {
        ok = true;
      }
    }
  }
  if (ok) {
    lastDownloadAttemptSuccess = true;
    lastDownloadAttemptTimestamp = now;
    // Set before the property file is loaded, so a stored access time replaces it; if there is no
    // such file, now is the value written to a new one.
    accessTimestamp = now;
    GXLOG("Generic", kGXLogStatus, "TILE: extractTileIdFromFile, read tileid from file, %s\n", tileId.toString().c_str());
    if (tileType != GXTilesManager_Type::kTileTypeWifi) {
      GXLOG("Generic", kGXLogStatus, "TILE: extractTileIdFromFile, read, absFilenameParams, %s\n",
            absFilenameParams.c_str());
      loadPersistentPropertiesFromFile(absFilenameParams);
    }
    finishDataRead(now);
  } else {
    // Negative indexes keep whatever the header supplied from passing for a usable id, and the key
    // and path go with them.
    tileId.tileX = -1;
    tileId.tileY = -1;
    tileId.secondaryKey = TileId::kNoKey;
    tileId.path.clear();
  }
  if (file != nullptr) std::fclose(file);
  // getProtectionClass returns a remembered value without opening the file, so the old one must be
  // forgotten first.
  protectionClass = 0;  // read from the file just loaded
  protectionClass = getProtectionClass();
  // The call can return 0 or -1 when the class cannot be read. Both are stored as 0, the value
  // that makes a later call look again.
  if (protectionClass < 1 || protectionClass > 4) protectionClass = 0;
  return ok;
}

// Fills the tile from its database row instead of from a file. Another tile type is reported, but
// the values are still taken.
void GXTileFile::extractPropertiesFromTileHeader(uint32_t tileType, const GXITileHeaderEntry& header, double t) {
  if (tileType != GXTilesManager_Type::kTileTypeWifi)
    GXASSERT_REPORT_AT(__FILE__, __LINE__, "tileType == GXTilesManager_Type::TileType::WIFI_Location");
  tileId = TileId(tileType, header.getX(), header.getY());
  lastDownloadAttemptSuccess = true;
  lastDownloadAttemptTimestamp = t;
  accessTimestamp = header.getAccessTimestamp().time_since_epoch().count();
  // Counts the row's access time as the last touch.
  lastMTimeTouch = accessTimestamp;
  // Assumed without opening the file. As isAccessible asks for a class above 2, the tile does not
  // count as readable while locked until its class is raised.
  protectionClass = 2;
  syncTimestamp = header.getTrinketSyncTimestamp().time_since_epoch().count();
  generationTime = header.getGenerationTimestamp().time_since_epoch().count();
  // The row's age is wider than the field, so it is clamped instead of wrapped: 5000000000 becomes
  // 2147483647.
  expirationAge = static_cast<int32_t>(std::clamp<int64_t>(header.getExpirationAge(), INT32_MIN, INT32_MAX));
  version = 0;
  tileDoesNotExistOnTheServer = false;
  finishDataRead(t);
}

// Gives the object another tile's identity. clear() cancels a download still running for the old
// id, so its result is not filed under the new one. The local file name is not changed here.
void GXTileFile::setTileId(const TileId& other) {
  GXMutexGuard guard(mutex);
  releaseKeptMapping();
  clear();
  tileId.tileType = other.tileType;
  tileId.tileX = other.tileX;
  tileId.tileY = other.tileY;
  tileId.secondaryKey = other.secondaryKey;
  tileId.path = other.path;
}

// Classes 3 and 4 count as readable while locked. Class 0, meaning not yet known, does not, so the
// answer may be false until getProtectionClass or setProtectionClass has run.
bool GXTileFile::isAccessible(bool requireReadableWhileLocked) const {
  GXMutexGuard guard(mutex);
  if (tileDoesNotExistOnTheServer) return false;
  return !requireReadableWhileLocked || protectionClass > 2;
}

void GXTileFile::serializeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("tileId", tileId);
  object.write("accessTimestamp", accessTimestamp, "syncTimestamp", syncTimestamp, "expirationAge", expirationAge,
               "lastMTimeTouch", lastMTimeTouch, "tileDoesNotExistOnTheServer", tileDoesNotExistOnTheServer,
               "lastDownloadAttemptSuccess", lastDownloadAttemptSuccess, "lastDownloadAttemptTimestamp",
               lastDownloadAttemptTimestamp, "corrupted", corrupted);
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

// Reads the class from the file once and then answers from memory. Returns 0 if the file cannot be
// opened and -1 if its class cannot be read; neither is remembered, so the next call tries again.
int32_t GXTileFile::getProtectionClass() {
  GXMutexGuard guard(mutex);
  if (protectionClass != 0) return protectionClass;
  const std::string path = getLocalFilePath();
  // Reading the class must work while the file itself may not be opened for its data.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    GXLOG("Generic", kGXLogStatus, "TILE: getProtectionClass, failed to open, %s\n", path.c_str());
    return 0;
  }
  plat::StatusOr<uint32_t> stored = plat::FileProtection::getClass(fd);
  ::close(fd);
  const int32_t value = stored.ok() ? static_cast<int32_t>(stored.value()) : -1;
  if (value >= 1 && value <= 4) {
    protectionClass = value;
  } else {
    GXLOG_ERROR("TILE: getProtectionClass, failed to set protection class, %d\n", value);
  }
  return value;
}

// The remembered class changes only after the file itself has been changed, so a failure leaves
// the two in step and the call can be repeated.
bool GXTileFile::setProtectionClass(int32_t newClass) {
  GXMutexGuard guard(mutex);
  GXLOG("Generic", kGXLogStatus, "TILE: setProtectionClass, tile, %s, newClass, %d, curClass, %d\n",
        tileId.toString().c_str(), newClass, protectionClass);
  if (newClass == protectionClass) return true;
  if (newClass < 1 || newClass > 4) {
    GXLOG_ERROR("TILE: setProtectionClass, invalid protectionClass, %d\n", newClass);
    return false;
  }
  // The next lookup opens the file again, through the keybag's check.
  releaseKeptMapping();
  if (!setProtectionClass(getLocalFilePath(), newClass)) return false;
  protectionClass = newClass;
  return true;
}

// Works on the path alone and updates no tile object. Failures for classes 1 and 2 are logged as
// status, others as errors.
bool GXTileFile::setProtectionClass(const std::string& path, int32_t newClass) {
  const bool quiet = newClass == 1 || newClass == 2;  // expected to fail while locked
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    if (quiet)
      GXLOG("Generic", kGXLogStatus,
            "TILE: setProtectionClass, unable to open for protected file change, %s, %d, fd, %d, errno, %d, %s\n",
            path.c_str(), newClass, fd, error, std::strerror(error));
    else
      GXLOG_ERROR("TILE: setProtectionClass, failed to open, %s, fd, %d, errno, %d, %s\n", path.c_str(), fd, error,
                  std::strerror(error));
    return false;
  }
  // The lower bound is tested before the cast, as -1 would turn into 4294967295.
  const bool ok = newClass >= 1 && plat::FileProtection::setClass(fd, static_cast<uint32_t>(newClass)).ok();
  ::close(fd);
  if (!ok) {
    if (quiet)
      GXLOG("Generic", kGXLogStatus, "TILE: setProtectionClass, failed to set class, %s, %d, %d\n", path.c_str(),
            newClass, -1);
    else
      GXLOG_ERROR("TILE: setProtectionClass, failed to set protection class, %d\n", newClass);
  }
  return ok;
}

// Class 1 is tried only while the device is unlocked, with class 2 as the fallback if it is
// refused. The result is false only if the last class tried fails too.
bool GXTileFile::protect(bool isDeviceLocked) {
  if (isDeviceLocked) return setProtectionClass(2);
  return setProtectionClass(1) || setProtectionClass(2);
}

// For files without a tile object at hand. A GXTileFile that remembers this file's class is not
// told of the change.
bool GXTileFile::protectFile(const std::string& path) { return setProtectionClass(path, 1) || setProtectionClass(path, 2); }

bool GXTileFile::unprotectFile(const std::string& path) { return setProtectionClass(path, 3); }

// Restores the access and sync times. A missing file is created from the current values, whereas
// one that exists but cannot be read is left alone, so its stored times are not overwritten.
void GXTileFile::loadPersistentPropertiesFromFile(const std::string& path) {
  GXMutexGuard guard(mutex);
  if (tileId.isWifi()) GXASSERT_REPORT_AT(__FILE__, __LINE__, kNotWifi);
  const bool exists = fileExists(path);
  if (exists) {
    // The property file follows its tile's protection class.
    plat::StatusOr<int> fd = plat::FileProtection::open(path.c_str(), O_RDONLY);
    if (fd.ok()) {
      ::close(fd.value());
      GXNameValuePair properties;
      if (properties.loadFromFile(path.c_str())) {
        // Each key goes through this variable, so a missing one leaves the tile's own time as it
        // was.
        double value = 0;
        if (properties.get("atime", value, -1)) accessTimestamp = value;
        if (properties.get("stime", value, -1)) syncTimestamp = value;
      }
    }
  } else {
    savePersistentPropertiesToFile();
  }
  GXLOG("Generic", kGXLogStatus, "TILE: paramsFileExist, %d, loading, %s, accessTimestamp, %.1lf\n", exists,
        path.c_str(), accessTimestamp);
}

// Writes beside the tile under its current local name, so the name must be set first.
void GXTileFile::savePersistentPropertiesToFile() {
  GXMutexGuard guard(mutex);
  const std::string path = getLocalFilePath() + ".plist";
  GXNameValuePair properties;
  properties.set("atime", accessTimestamp);
  properties.set("stime", syncTimestamp);
  GXLOG("Generic", kGXLogStatus, "TILE: saving, %s\n", path.c_str());
  properties.saveToFile(path.c_str());
}

// Limits how often an access costs a file write. With minInterval 3600 and a last touch at 1000,
// an access at 2000 changes nothing, not even the time in memory, while one at 5000 updates both
// times and saves. touched tells the caller which of the two happened.
void GXTileFile::touchMTime(double now, double minInterval, bool& touched) {
  GXMutexGuard guard(mutex);
  if (tileId.isWifi()) GXASSERT_REPORT_AT(__FILE__, __LINE__, kNotWifi);
  touched = minInterval <= std::fabs(now - lastMTimeTouch);
  if (!touched) return;
  lastMTimeTouch = now;
  accessTimestamp = now;
  savePersistentPropertiesToFile();
}

// Saves on every call, whatever the interval. It leaves lastMTimeTouch alone, so a touchMTime soon
// after may write again.
void GXTileFile::updateAccessTimestampAndPersist(double now) {
  GXMutexGuard guard(mutex);
  if (tileId.isWifi()) GXASSERT_REPORT_AT(__FILE__, __LINE__, kNotWifi);
  accessTimestamp = now;
  savePersistentPropertiesToFile();
}

// Treats the tile as a circle around its centre that reaches its corners, and tests it against the
// location's accuracy circle. This errs towards true: a location just beyond the middle of an edge
// can count although its circle misses the rectangle.
bool GXTileFile::doesLocationIntersectWithTile(const GXClientLocation& location, double minRadius) const {
  double radius = location.horizontalAccuracy;
  // A negative accuracy marks an unusable location and must stay negative for the test below;
  // raising it to minRadius would hide it.
  if (radius >= 0) radius = std::max(radius, minRadius);
  const double deltaLat = getDeltaLat();
  const double deltaLon = getDeltaLon();
  if (radius < 0 || deltaLat <= 0 || deltaLon <= 0) {
    GXLOG_ERROR("TILE: no location / coordinates, tile, %s, scaledLocation, %.8lf, %.8lf\n", tileId.toString().c_str(),
                location.coordinate.latitude, location.coordinate.longitude);
    return false;
  }
  GXDistanceCalc distance;
  const double south = tileId.getSouthwestLatitude();
  const double west = tileId.getSouthwestLongitude();
  const double diagonal = distance.calculateHorizontalDistance(south, west, south + deltaLat, west + deltaLon, 0);
  const double centreDistance = distance.calculateHorizontalDistance(
      location.coordinate.latitude, location.coordinate.longitude, south + deltaLat / 2, west + deltaLon / 2, 0);
  // With a diagonal of 1000 and a radius of 200, a centre distance of 650 gives -50 and
  // intersects, while 750 gives 50 and does not. Exactly 0, where the circles just touch, counts
  // as intersecting.
  const double margin = centreDistance - radius - diagonal / 2;
  GXLOG("Generic", kGXLogStatus, "TILE: doesLocationIntersectWithTile, distance, %.1lf, deltas, %.1lf, %.1lf\n", margin,
        deltaLat, deltaLon);
  return margin <= 0;
}
