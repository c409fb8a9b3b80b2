/*
 * Reads a manifest stream whole, takes the key from the daemon settings and attempts one AES-256
 * decryption, whose outcome is the result of the traversal. traverseTileFile drives this through
 * readWhole and manifestKey; readEnciphered does the same with a key from its caller and touches
 * no setting. The plain text lives in a local string and is gone on return. toString and
 * getMarkets lock the tile's mutex themselves.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTransitManifestTile.h"

#include <algorithm>
#include <atomic>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonAES.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr size_t kKeyLength = 32;
constexpr size_t kChunk = 1024;
std::atomic<bool> gMissingKeyLogged{false};

}  // namespace

GXTransitManifestTile::GXTransitManifestTile()
    : GXTileFile(GXTilesManager_Type::kTileTypeTransitManifest, sharedMutex(), nullptr) {}

GXTransitManifestTile::~GXTransitManifestTile() = default;

// Allocated on first use and never freed, so a tile destroyed during process exit still finds its
// mutex alive.
BasicMutex& GXTransitManifestTile::sharedMutex() {
  static BasicMutex* const mutex = new BasicMutex("GXTransitManifestTile-Mutex", true, true);
  return *mutex;
}

std::optional<std::string> GXTransitManifestTile::manifestKey() {
  std::string key;
  const bool read = GXDaemonSettings::instance()->get(kKeySetting, key, -1);
  if (read && key.size() == kKeyLength &&
      std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return key;
  // exchange returns the earlier value, so when several threads arrive together one of them logs.
  // A good key set later does not re-arm the flag.
  if (!gMissingKeyLogged.exchange(true))
    GXLOG_ERROR("transit manifest key, setting %s, is not set or not %zu decimal digits\n", kKeySetting, kKeyLength);
  return std::nullopt;
}

namespace {

// The whole stream in chunks; false after a read error (nothing logged).
bool readWhole(FILE* file, std::string& bytes) {
  char chunk[kChunk];
  for (;;) {
    // 2500 bytes arrive as 1024, 1024 and 452. A stream of exactly 2048 bytes needs a third read,
    // which returns 0 and ends the loop.
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
    bytes.append(chunk, got);
    if (got == 0 || std::feof(file) || std::ferror(file)) break;
  }
  if (std::ferror(file)) return false;
  GXLOG("Generic", kGXLogStatus, "transit tile encrypted size=%lu\n", static_cast<unsigned long>(bytes.size()));
  return true;
}

}  // namespace

bool GXTransitManifestTile::readEnciphered(FILE* file, const std::string& key, size_t& encryptedSize,
                                           std::string& plain) {
  std::string encrypted;
  const bool read = readWhole(file, encrypted);
  // Set before the outcome is known, so the caller learns the size even when reading or decryption
  // fails.
  encryptedSize = encrypted.size();
  return read && GXCommonDecryptCopyAES256(encrypted, plain, key);
}

std::string GXTransitManifestTile::toString() const {
  GXMutexGuard guard(mutex);
  return "GXTransitManifestTile(super=" + GXTileFile::toString() + ", numMarkets=" + std::to_string(markets.size()) +
         ")";
}

std::vector<GXTransitManifestTile::Market> GXTransitManifestTile::getMarkets() const {
  GXMutexGuard guard(mutex);
  return markets;
}

bool GXTransitManifestTile::traverseTileFile(FILE* file, const TraverseDetails&) {
  GXASSERT(file != nullptr);
  GXLOG("Generic", kGXLogStatus, "traversing transit file\n");
  // Read before the key is asked for: a failure without a key still names
  // the size of the file it refused.
  std::string encrypted;
  if (!readWhole(file, encrypted)) return false;
  const std::optional<std::string> key = manifestKey();
  std::string plain;
  if (key && GXCommonDecryptCopyAES256(encrypted, plain, *key)) {
    GXLOG("Generic", kGXLogStatus, "transit tile decrypted, decrypted=%lu\n", static_cast<unsigned long>(plain.size()));
    return true;
  }
  GXLOG_ERROR("failed to decrypt tile, encrypted datasize=%lu tile=%s\n", static_cast<unsigned long>(encrypted.size()),
              toString().c_str());
  return false;
}
