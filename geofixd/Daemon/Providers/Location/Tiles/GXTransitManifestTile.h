// GXTransitManifestTile: the tile file of the transit manifest (type 12),
// whose file is one AES-256-CBC block (PKCS#7 padding, zero IV) rather than a
// section container. Reading checks that the file deciphers under the
// transit manifest key; the deciphered bytes are dropped.
//
// The key is the daemon setting "TransitManifestKey", 32 ASCII decimal
// digits used as the 32 key bytes; the code holds no value for it. Without a
// well-formed key every manifest fails to read (logged once per process); the
// key itself is never logged. CBC with a zero IV only checks the padding, so
// about one random file in 256 deciphers too: a successful read is never
// proof that the file is genuine.
//
// Threading: every transit manifest tile shares the process-wide recursive
// mutex "GXTransitManifestTile-Mutex"; the reading takes no further lock.
//
//   FILE* file = std::fopen(path, "rb");
//   bool ok = tile.traverseTileFile(file, details);
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"

class GXTransitManifestTile : public GXTileFile {
 public:
  struct Market {
    std::array<uint64_t, 4> values{};
    uint32_t id = 0;
    std::string name;
  };

  static constexpr const char* kKeySetting = "TransitManifestKey";

  GXTransitManifestTile();
  ~GXTransitManifestTile() override;

  static BasicMutex& sharedMutex();
  // The key from the daemon settings; empty when unset or not 32 decimal digits.
  static std::optional<std::string> manifestKey();
  // Reads the whole stream (1024-byte chunks) and deciphers it under `key`;
  // `encryptedSize` receives the bytes read.
  static bool readEnciphered(FILE* file, const std::string& key, size_t& encryptedSize, std::string& plain);

  std::string toString() const override;
  bool traverseTileFile(FILE* file, const TraverseDetails& details) override;

  // A copy, taken under the tiles' mutex like every other field.
  std::vector<Market> getMarkets() const;

 private:
  std::vector<Market> markets;
};
