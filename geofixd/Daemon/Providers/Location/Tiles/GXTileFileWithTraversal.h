// GXTileFileWithTraversal: a tile file in the section container, read either
// as a stream (traverseTileFile, which hands each section to the virtual
// callbacks) or through a read-only private mapping (openMappedFile,
// fileGetNextSection until false, closeMappedFile).
//
// Every section is checked against the file before it is used: a bad
// signature, a section of 104857612 bytes or more, a header section shorter
// than its record, a body or an entry range past the end of the file or the
// mapping all end the walk with false, an ERROR and the tile marked
// corrupted; nothing is ever read out of bounds. What callbacks took from
// earlier sections stays in the tile.
//
// A lookup that comes back to the same tile uses withKeptMapping: the
// mapping it opens stays with the tile until releaseKeptMapping (a new file,
// a deleted one, another protection class, the tile's end).
//
// Threading: traverseTileFile holds the tile's recursive mutex for the whole
// walk (callbacks may call other locked operations). The mapped operations
// take no lock; a mapped record belongs to the caller that opened it. The
// kept mapping is used and released under the tile's mutex.
//
//   GXTileFileWithTraversal::GXMappedFile mapped;
//   if (tile.openMappedFile(mapped)) {
//     GXTilesManager_Type::SectionHeader section;
//     for (uint64_t at = mapped.readPos; tile.fileGetNextSection(mapped, section); at = mapped.readPos)
//       use(static_cast<const uint8_t*>(mapped.address) + at, section);
//     tile.closeMappedFile(mapped);
//   }
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"

class GXTileFileWithTraversal : public GXTileFile {
 public:
  struct GXMappedFile {
    std::string path;
    uint64_t size = 0;
    int fd = -1;
    void* address = nullptr;
    uint64_t readPos = 0;
  };

  GXTileFileWithTraversal(uint32_t tileType, BasicMutex& mutex, GXTileDownloadPolicy* downloadPolicy);
  ~GXTileFileWithTraversal() override;

  bool traverseTileFile(FILE* file, const TraverseDetails& details) override;

  virtual void onTraversingSection(FILE* file, const GXTilesManager_Type::SectionHeader& section,
                                   const void* rawSection, const TraverseDetails& details);
  virtual void onTraversingTileHeader(const GXTilesManager_Type::TileHeader& header);
  virtual void onTraversingTileHeaderLocation(const GXTilesManager_Type::TileHeaderLocation& header);
  virtual void onTraversingTileIndexHeader(const GXTilesManager_Type::TileIndexMacHeader& header);
  virtual void onTraversingTileIndexEntry(const GXTilesManager_Type::AccessPointIndexEntry& entry);
  virtual void onTraversingTileAPTableHeader(const GXTilesManager_Type::TileAccessPointTable& header);
  virtual void onTraversingTileAPTableEntry(const GXTilesManager_Type::AccessPointEntry& entry);
  virtual void onTraversingTileHeaderKeyLatLon(const GXTilesManager_Type::TileHeaderKeyLatLon& header);

  // entriesNumToRead raw entries (file order) starting entriesOffset entries
  // after the stream's position, which must lie in `section`'s body; null when
  // the range leaves the body or the file (the tile is then corrupted). The
  // caller frees the buffer with delete[].
  uint8_t* readDataEntries(FILE* file, const GXTilesManager_Type::SectionHeader& section, uint32_t entriesOffset,
                           uint32_t entriesNumToRead, uint32_t entrySize);

  void* mmapTile(uint64_t& size, int& fd, std::string* pathUsed = nullptr);
  bool openMappedFile(GXMappedFile& mapped);
  bool closeMappedFile(GXMappedFile& mapped);
  bool fileGetNextSection(GXMappedFile& mapped, GXTilesManager_Type::SectionHeader& out);

  // Calls use(mapping) with the tile's kept mapping (readPos at the start),
  // mapping the local file first when none is kept; false when it cannot be
  // mapped.
  template <class Use>
  bool withKeptMapping(Use&& use) {
    GXMutexGuard guard(mutex);
    if (fKeptMapping.address == nullptr && !openKeptMapping()) return false;
    fKeptMapping.readPos = 0;
    use(fKeptMapping);
    return true;
  }
  void releaseKeptMapping() override;

  void getSubCellLocation(uint32_t y, uint32_t x, double& latitude, double& longitude) const;

  uint32_t entryIndex = 0;
  bool isTraversing = false;
  TraverseDetails details;

 private:
  // Tile id, version and generation time from a header section.
  void takeHeaderIdentity(uint32_t x, uint32_t y, int32_t headerVersion, uint64_t headerGenerationTime, sec_key_t key);
  // The body of the section starting at `bodyStart` must end within the file.
  bool bodyFits(FILE* file, long bodyStart, uint64_t bodyBytes);

  // Maps the local file into fKeptMapping; its descriptor is closed at once
  // (the mapping outlives it), so kept tiles hold no descriptors.
  bool openKeptMapping();

  GXMappedFile fKeptMapping;
};
