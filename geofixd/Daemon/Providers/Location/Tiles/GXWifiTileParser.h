// GXWifiTileParser: Wi-Fi tile files (sections 1 tile header, 2 MAC index,
// 3 access point table) read through one read-only mapping of the whole
// file, and written from a header row and access point rows.
//
// The parse walks the sections by their fixed record sizes and entry
// counts (the sections' own size fields are not used), hands the header and
// the MAC index count to the header callback once (at the first MAC index
// section) and every access point to the access point callback; the MAC
// index entries themselves are skipped. Every product and offset is taken in
// 64 bits: an index whose entries would end past the file is a parse error,
// so a lying count can neither wrap the walk backwards nor read outside the
// mapping. A malformed tile gives one ERROR record and false; access points
// already delivered stay delivered.
//
// Threading: no state; a handle belongs to the one caller that opened it.
//
//   auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);  // may throw
//   GXWifiTileParser::parseWifiTile(*handle, [&](const TileHeader& h, int count) { ... },
//                                   [&](const AccessPointEntry& ap) { ... });
//   std::string bytes = GXWifiTileParser::writeWifiTile(header, rows);   // rows in MAC order, at least one
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileAccessPointEntry.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXMemoryMappedFileError.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileParsingError.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"

class GXWifiTileParser {
 public:
  struct MemoryMappedFileHandle {
    std::string path;
    int64_t size = 0;
    int fd = -1;
    const uint8_t* address = nullptr;

    MemoryMappedFileHandle() = default;
    MemoryMappedFileHandle(const MemoryMappedFileHandle&) = delete;
    MemoryMappedFileHandle& operator=(const MemoryMappedFileHandle&) = delete;
    ~MemoryMappedFileHandle() { close(); }

    bool isValid() const { return fd >= 0 && address != nullptr; }
    void close();
    // Throws GXMemoryMappedFileError (an empty file cannot be mapped).
    static std::unique_ptr<MemoryMappedFileHandle> openMemoryMappedFile(const std::string& path);
  };

  using HeaderCallback = std::function<void(const GXTilesManager_Type::TileHeader&, int)>;
  using AccessPointCallback = std::function<void(const GXTilesManager_Type::AccessPointEntry&)>;

  // True when the file was read to its end; false (one ERROR record) when it
  // is not a well-formed Wi-Fi tile. An invalid handle is a broken invariant.
  static bool parseWifiTile(const MemoryMappedFileHandle& handle, HeaderCallback headerCallback,
                            const AccessPointCallback& accessPointCallback);

  // The record at `offset`; GXTileParsingError when it does not fit.
  template <class Record>
  static Record readNextBlock(const MemoryMappedFileHandle& handle, uint64_t offset);

  // The header row of the tile at `path` (access time now, flags 0); throws
  // GXMemoryMappedFileError or GXTileParsingError.
  static GXWifiTileHeaderEntry parseHeader(const std::string& path);

  // The bytes of a tile file: header, a MAC index of the header's index count
  // (the first row, every step-th and the last) and the rows in the order
  // given (MAC order). At least one row.
  static std::string writeWifiTile(const GXWifiTileHeaderEntry& header,
                                   const std::vector<GXWifiTileAccessPointEntry>& accessPoints);

  // The header row of a tile header as read from a file.
  static GXWifiTileHeaderEntry headerEntryFromTileHeader(const GXTilesManager_Type::TileHeader& header,
                                                         int32_t numberOfIndexEntries,
                                                         GXITileHeaderEntry::time_point now);
};
