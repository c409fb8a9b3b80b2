/*
 * Finds the app recommendations whose cells meet a search rectangle by walking the sections of a
 * mapped tile file in place. The walk gathers pointers and headers that passed their size checks;
 * the rectangle then becomes a window of sub-grid rows and columns, and a linear scan or the index
 * picks the entries. Traversal is a separate route that reads the sections through a stream into
 * the member lists, which the area search does not consult. The tile id must be set before a
 * search, since the tile's bounds come from it; the self-check reads it from the file first.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXSpatialDataTileTemplate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;

namespace {

// One below the allocation limit, so a section of exactly the limit is refused as well.
constexpr uint64_t kMaxSectionSize = kMaxSectionAllocationSize - 1;

// Truncation toward zero into 32 bits; what does not fit (or is not a
// number) saturates.
int32_t truncated(double value) {
  // The range is tested before the cast because converting a double that does not fit into int32_t
  // is undefined behaviour. Values between -1 and 0 become 0, so a point just below the corner
  // lands in the first cell.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool axisMeets(double searchStart, double span, double tileStart, double tileSize) {
  // Two intervals meet when one of them starts inside the other. Both ends are inclusive, so a
  // search starting at 37.2 meets a tile reaching from 37.0 to 37.2.
  return (tileStart >= searchStart && tileStart <= searchStart + span) ||
         (searchStart >= tileStart && searchStart <= tileStart + tileSize);
}

// Clipped start and span on one axis.
void clip(double searchStart, double span, double tileStart, double tileSize, double& start, double& clipped) {
  // With a tile from 37.0 to 37.2, a search starting at 37.15 with span 0.1 keeps its start and
  // has its span cut to 0.05. A start south or west of the tile moves up to the tile's edge.
  const double tileEnd = tileStart + tileSize;
  start = std::max(searchStart, tileStart);
  clipped = start + span >= tileEnd ? tileEnd - start : span;
}

bool meets(const AppRecommendationEntry& e, int64_t minY, int64_t spanY, int64_t minX, int64_t spanX) {
  // An entry covers its own cell and the next one on both axes, hence y + 1 and x + 1. With minY 5
  // and spanY 1, rows 4, 5 and 6 match and 3 and 7 do not. The 64-bit copies keep these sums from
  // overflowing at the limits of the saturated window.
  const int64_t y = e.y;
  const int64_t x = e.x;
  return ((y <= minY && minY <= y + 1) || (minY <= y && y <= minY + spanY)) &&
         ((x <= minX && minX <= x + 1) || (minX <= x && x <= minX + spanX));
}

// The sections of one mapped tile that the search uses.
struct Sections {
  // The pointers lead into the mapping and die with closeMappedFile. A null pointer means that the
  // section was absent or rejected; a non-null one means that its header passed the size checks.
  // When a section id occurs twice, the later valid one replaces the earlier.
  bool hasLocation = false;
  TileHeaderLocation location;
  const uint8_t* index = nullptr;
  TileApplicationsIndexHeader indexHeader;
  const uint8_t* entries = nullptr;
  TileApplicationsEntriesHeader entriesHeader;
  const uint8_t* regional = nullptr;
  TileTableHeader regionalHeader;
};

bool fits(uint64_t count, uint64_t entrySize, size_t recordSize, uint32_t sizeBytes) {
  // The spacing may exceed the record size, in which case the surplus bytes are stepped over. A
  // smaller spacing is refused because reading the last record would then run past the space
  // counted for it.
  return entrySize >= recordSize && count * entrySize <= sizeBytes;
}

}  // namespace

template <class I, class D>
GXSpatialDataTileTemplate<I, D>::GXSpatialDataTileTemplate(uint32_t tileType, BasicMutex& mutex_,
                                                           GXTileDownloadPolicy* downloadPolicy_)
    : GXTileFileWithTraversal(tileType, mutex_, downloadPolicy_) {}

template <class I, class D>
GXSpatialDataTileTemplate<I, D>::~GXSpatialDataTileTemplate() {
  fEntries.clear();
  fRegionalEntries.clear();
}

template <class I, class D>
void GXSpatialDataTileTemplate<I, D>::clear() {
  // The base's state and both lists are emptied together, so a reused tile object does not show
  // entries of its previous file.
  GXTileFileWithTraversal::clear();
  fEntries.clear();
  fRegionalEntries.clear();
}

template <class I, class D>
void GXSpatialDataTileTemplate<I, D>::getEntriesForArea(double swLatitude, double swLongitude, double spanLatitude,
                                                        double spanLongitude, bool isUseIndex,
                                                        bool includeRegionalEntries, std::vector<D>& result) {
  GXLOG("Generic", kGXLogStatus,
        "TILE: getEntriesForArea, input, swLatitude, %.8lf, swLongitude, %.8lf, search, %.8lf, %.8lf, isUseIndex, %d, "
        "includeRegionalEntries, %d, entries, %lu\n",
        swLatitude, swLongitude, spanLatitude, spanLongitude, isUseIndex, includeRegionalEntries,
        static_cast<unsigned long>(result.size()));
  const auto started = std::chrono::steady_clock::now();
  const double tileSouth = tileId.getSouthwestLatitude();
  const double tileWest = tileId.getSouthwestLongitude();
  const double deltaLat = getDeltaLat();
  const double deltaLon = getDeltaLon();
  // This test uses the bounds from the tile id, so a search elsewhere returns before the file is
  // mapped.
  const bool intersects = axisMeets(swLatitude, spanLatitude, tileSouth, deltaLat) &&
                          axisMeets(swLongitude, spanLongitude, tileWest, deltaLon);
  if (!intersects) {
    GXLOG("Generic", kGXLogStatus, "TILE: doesIntersectWithTile, %d, no intersection with the tile\n", 0);
    return;
  }
  double startLat = 0, clippedSpanLat = 0, startLon = 0, clippedSpanLon = 0;
  clip(swLatitude, spanLatitude, tileSouth, deltaLat, startLat, clippedSpanLat);
  clip(swLongitude, spanLongitude, tileWest, deltaLon, startLon, clippedSpanLon);

  GXMappedFile mapped;
  // From here on, each exit has to call closeMappedFile; a failed open leaves the result as the
  // caller passed it.
  if (!openMappedFile(mapped)) return;
  const uint8_t* base = static_cast<const uint8_t*>(mapped.address);
  Sections s;
  for (uint64_t at = 0; at < mapped.size;) {
    // A remainder too short for a section header ends the walk quietly and does not mark the tile
    // corrupt. The subtraction cannot wrap because the loop condition keeps at below the size.
    if (mapped.size - at < kSectionHeaderSize) break;
    const SectionHeader section = SectionHeader::fromFile(base + at);
    if (section.signature != kSectionSignature) {
      GXLOG("Generic", kGXLogStatus, "TILE: invalid section, signature, 0x%x, stopping\n", section.signature);
      // Sections gathered before the bad signature are still searched.
      break;
    }
    if (section.totalBytes() > kMaxSectionSize) {
      GXLOG_ERROR("TILE: getEntriesForArea, invalid tile file, bad allocation size, totalBytesInSection, %lu, "
                  "maxSectionSize, %lu\n",
                  static_cast<unsigned long>(section.totalBytes()),
                  static_cast<unsigned long>(kMaxSectionAllocationSize));
      // An oversized section abandons the whole search, unlike a section running past the end of
      // the file, which ends only the walk.
      closeMappedFile(mapped);
      return;
    }
    // Comparing with the remaining bytes, instead of adding to at, avoids a sum that could
    // overflow. It has to come before the section's typed header is read.
    if (section.totalBytes() > mapped.size - at) {
      GXLOG_ERROR("TILE: getEntriesForArea, section past the end of the file, sectionId, %d, at, %llu\n",
                  section.sectionId, static_cast<unsigned long long>(at));
      markCorrupted();
      break;
    }
    const uint8_t* p = base + at;
    // Distance from the section's start to its first record. The typed headers are also read from
    // the section's start, so their kRecordSize is compared with this full length and not with
    // headerSizeBytes alone. The sum is made in 64 bits so that a huge headerSizeBytes cannot wrap
    // to a small value.
    const uint64_t header = kSectionHeaderSize + uint64_t{section.headerSizeBytes};
    const uint8_t* records = p + header;
    bool bad = false;
    switch (section.sectionId) {
      case kSectionTileHeaderLocation:
        // The assignment inside the condition records the failure and leaves the switch at once.
        // The section then stays out of s, and the walk goes on with the next one.
        if ((bad = header < TileHeaderLocation::kRecordSize)) break;
        s.location = TileHeaderLocation::fromFile(p);
        s.hasLocation = true;
        break;
      case kSectionTileApplicationsIndex: {
        if ((bad = header < TileApplicationsIndexHeader::kRecordSize)) break;
        const TileApplicationsIndexHeader h = TileApplicationsIndexHeader::fromFile(p);
        // Header and pointer are stored only after this check, so later code may read record k of
        // the index for k below height times width without checking again.
        if ((bad = !fits(uint64_t{h.numEntriesHeight} * h.numEntriesWidth, h.entrySizeInBytes, I::kRecordSize,
                         section.sizeBytes)))
          break;
        s.indexHeader = h;
        s.index = records;
        break;
      }
      case kSectionTileApplicationsEntries: {
        if ((bad = header < TileApplicationsEntriesHeader::kRecordSize)) break;
        const TileApplicationsEntriesHeader h = TileApplicationsEntriesHeader::fromFile(p);
        if ((bad = !fits(h.numOfEntries, h.entrySizeInBytes, D::kRecordSize, section.sizeBytes))) break;
        s.entriesHeader = h;
        s.entries = records;
        break;
      }
      case kSectionTileApplicationsRegionalEntries: {
        if ((bad = header < TileTableHeader::kRecordSize)) break;
        const TileTableHeader h = TileTableHeader::fromFile(p);
        if ((bad = !fits(h.numOfEntries, h.entrySizeInBytes, D::kRecordSize, section.sizeBytes))) break;
        s.regionalHeader = h;
        s.regional = records;
        break;
      }
      default:
        break;
    }
    if (bad) {
      GXLOG_ERROR("TILE: getEntriesForArea, section sizes outside the section, sectionId, %d, ignored\n",
                  section.sectionId);
      // Only the faulty section is dropped. A bad index, for example, leaves the entries section
      // usable, and the search falls back to the linear scan.
      markCorrupted();
    } else {
      GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, section, %d, %s\n", section.sectionId,
            sectionIdToString(section.sectionId));
    }
    at += section.totalBytes();
  }

  const uint32_t gridHeight = getSubGridHeight();
  const uint32_t gridWidth = getSubGridWidth();
  // Degrees per sub-grid cell: a deltaLatitude of 0.2 over 200 rows gives 0.001. An empty grid
  // gives 0 instead of a division by zero, and the check below refuses it; written as !(x > 0),
  // that check also refuses a NaN from the file.
  const double cellHeight = gridHeight != 0 ? s.location.deltaLatitude / static_cast<double>(gridHeight) : 0;
  const double cellWidth = gridWidth != 0 ? s.location.deltaLongitude / static_cast<double>(gridWidth) : 0;
  // Without a header location the grid has no meaning: nothing is found.
  if (!s.hasLocation || !(cellHeight > 0) || !(cellWidth > 0)) {
    GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, no tile header location, %s\n", toString().c_str());
    closeMappedFile(mapped);
    return;
  }
  const double cornerLat = s.location.cornerLatitude;
  const double cornerLon = s.location.cornerLongitude;
  // Degrees become cell numbers counted from the corner stored in the file. With corner 37.0,
  // cells of 0.001, a start of 37.0505 and a span of 0.002, minY is 50 and maxY is 52, so entries
  // in rows 49 to 52 match.
  const int64_t minY = truncated((startLat - cornerLat) / cellHeight);
  const int64_t maxY = truncated((startLat + clippedSpanLat - cornerLat) / cellHeight);
  const int64_t minX = truncated((startLon - cornerLon) / cellWidth);
  const int64_t maxX = truncated((startLon + clippedSpanLon - cornerLon) / cellWidth);
  // A search inside a single cell has minY equal to maxY; the span is still at least 1, so the
  // following row and column count as part of the window.
  const int64_t spanY = std::max<int64_t>(maxY - minY, 1);
  const int64_t spanX = std::max<int64_t>(maxX - minX, 1);
  uint32_t examined = 0;
  // Without an entries section the count is 0. Callers of entryAt must keep id below this count,
  // which is the bound that the section check established.
  const uint64_t numEntries = s.entries != nullptr ? s.entriesHeader.numOfEntries : 0;
  const auto entryAt = [&](uint64_t id) { return D::fromFile(s.entries + id * s.entriesHeader.entrySizeInBytes); };

  if (s.index != nullptr && !isUseIndex)
    GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, asked not to use index\n");
  // A tile without a usable index is scanned linearly even when the caller asked for the index.
  if (s.index == nullptr || !isUseIndex) {
    if (s.entries == nullptr) {
      GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, nothing to search, %s\n", toString().c_str());
    } else {
      // The scan has no early exit, so its result does not depend on how the entries are sorted.
      for (uint64_t id = 0; id < numEntries; ++id) {
        const D entry = entryAt(id);
        ++examined;
        if (meets(entry, minY, spanY, minX, spanX)) result.push_back(entry);
      }
    }
  } else if (s.entries != nullptr) {
    // The file's extra rows and columns widen only the range from which scanning starts; meets
    // still tests the unwidened window. With minY 50, maxY 52 and extraRows 2, rows 48 to 53 are
    // visited, yEnd being exclusive.
    const int64_t extraRows = s.entriesHeader.extraRows;
    const int64_t extraColumns = s.entriesHeader.extraColumns;
    const int64_t yStart = std::max<int64_t>(minY - extraRows, 0);
    const int64_t xStart = std::max<int64_t>(minX - extraColumns, 0);
    const int64_t yEnd = std::min<int64_t>(maxY + extraRows, gridHeight);
    const int64_t xEnd = std::min<int64_t>(maxX + extraColumns, gridWidth);
    const uint32_t height = s.indexHeader.numEntriesHeight;
    const uint32_t width = s.indexHeader.numEntriesWidth;
    // Sub-grid rows per index row, rounded down: 200 rows over 20 index rows give 10. With 205
    // rows it is still 10, so row 204 would ask for index row 20, which the bounds test in the
    // loop passes over.
    const int64_t rowsPerIndexRow = height != 0 ? gridHeight / height : 0;
    const int64_t columnsPerIndexColumn = width != 0 ? gridWidth / width : 0;
    int64_t indexX = columnsPerIndexColumn != 0 ? xStart / columnsPerIndexColumn : 0;
    // Scanning starts from the index column to the left of the one holding xStart: with 10 columns
    // per index column, xStart 57 falls in column 5 and column 4 is used.
    if (indexX != 0) --indexX;
    GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, index scan, rows, %lld, %lld, columns, %lld, %lld\n",
          static_cast<long long>(yStart), static_cast<long long>(yEnd), static_cast<long long>(xStart),
          static_cast<long long>(xEnd));
    // Ids already appended, shared by the rows together with lastId and lastY. Since lastId 0
    // counts as none, this set is what keeps entry 0 from being appended twice; higher ids are
    // caught by the comparison with lastId.
    std::set<uint64_t> added;
    bool hasLast = false;
    uint64_t lastId = 0;
    int64_t lastY = 0;
    for (int64_t y = yStart; y < yEnd && y < gridHeight; ++y) {
      const int64_t indexY = rowsPerIndexRow != 0 ? y / rowsPerIndexRow : 0;
      if (indexY >= height || indexX >= width) {
        GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, index cell outside the grid, %lld, %lld\n",
              static_cast<long long>(indexY), static_cast<long long>(indexX));
        continue;
      }
      // The index is stored row by row. The test above keeps both numbers inside the grid, so the
      // record lies within the checked section.
      const uint64_t record = static_cast<uint64_t>(indexY) * width + static_cast<uint64_t>(indexX);
      // The offset is an entry number and not a byte position. One at or beyond numEntries simply
      // leaves the inner loop without a pass.
      const uint64_t entriesOffset =
          I::fromFile(s.index + record * s.indexHeader.entrySizeInBytes).entriesOffset;
      GXLOG("Generic", kGXLogStatus,
            "TILE: getEntriesForArea, line, %d, searched_min_y, %d, %d, searched_min_x, %d, %d, index_y, %d, index_x, "
            "%d, entriesOffset, %d\n",
            static_cast<int>(y), static_cast<int>(minY), static_cast<int>(spanY), static_cast<int>(minX),
            static_cast<int>(spanX), static_cast<int>(indexY), static_cast<int>(indexX),
            static_cast<int>(entriesOffset));
      for (uint64_t id = entriesOffset; id < numEntries; ++id) {
        // Ids up to the last examined one (0 counts as none) were seen.
        if ((hasLast && lastId != 0 && id <= lastId) || added.count(id) != 0) {
          // The last examined entry already lies in a later row, so this row has nothing new to
          // offer. This relies on the entries being sorted by row.
          if (hasLast && lastY > y) break;
          // Say entry 40 in row 12 was examined last, and row 12 now starts at offset 35. Here id
          // jumps to 40 and the loop continues with 41, without testing 36 to 40 one by one.
          if (lastId != 0 && id < lastId) id = lastId;  // the ids up to it are passed over as well
          continue;
        }
        const D entry = entryAt(id);
        ++examined;
        const bool isIntersect = meets(entry, minY, spanY, minX, spanX);
        GXLOG("Generic", kGXLogStatus, "TILE: getEntriesForArea, entryId, %d, isIntersect, %d, examinedEntries, %d, entry, %s\n",
              static_cast<int>(id), isIntersect, static_cast<int>(examined), entry.toString().c_str());
        if (isIntersect) {
          result.push_back(entry);
          added.insert(id);
        }
        // Set for entries that do not meet the window too, so that overlapping runs of later rows
        // do not read them again.
        hasLast = true;
        lastId = id;
        lastY = entry.y;
        // The entry that ends the row has already been tested and, if it meets the window,
        // appended. The next row can therefore skip it without losing it. No column ends the run;
        // it goes on until an entry of a later row or the end of the table.
        if (lastY > y) break;
      }
    }
  }
  if (includeRegionalEntries && s.regional != nullptr) {
    // The centre is that of the rectangle as asked for, not of its clipped part. With corner 37.0,
    // cells of 0.001, a south edge of 37.0505 and a span of 0.01, it is row 55.
    const uint16_t centreY = static_cast<uint16_t>(truncated((swLatitude + spanLatitude / 2 - cornerLat) / cellHeight));
    const uint16_t centreX =
        static_cast<uint16_t>(truncated((swLongitude + spanLongitude / 2 - cornerLon) / cellWidth));
    for (uint64_t id = 0; id < s.regionalHeader.numOfEntries; ++id) {
      D entry = D::fromFile(s.regional + id * s.regionalHeader.entrySizeInBytes);
      // Regional entries skip the window test and take the centre's cell in place of the position
      // in their record, so the caller can handle them like the others.
      entry.y = centreY;
      entry.x = centreX;
      result.push_back(entry);
    }
  }
  const auto clocks = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  // The logged foundEntries is the size of the whole result, including whatever the caller had in
  // it before the call.
  GXLOG("Generic", kGXLogStatus,
        "TILE: getEntriesForArea, examinedEntries, %5u, foundEntries, %5lu, isUseIndex, %d, clocks, %10lu, extra, %3d, "
        "%3d\n",
        examined, static_cast<unsigned long>(result.size()), isUseIndex, static_cast<unsigned long>(clocks.count()),
        s.entriesHeader.extraRows, s.entriesHeader.extraColumns);
  closeMappedFile(mapped);
}

template <class I, class D>
void GXSpatialDataTileTemplate<I, D>::onTraversingSection(FILE* file, const SectionHeader& section,
                                                          const void* rawSection, const TraverseDetails& d) {
  // The base sees the section before its records are read here.
  GXTileFileWithTraversal::onTraversingSection(file, section, rawSection, d);
  const uint8_t* raw = static_cast<const uint8_t*>(rawSection);
  const uint64_t header = kSectionHeaderSize + uint64_t{section.headerSizeBytes};
  if (section.sectionId == kSectionTileApplicationsIndex) {
    if (header < TileApplicationsIndexHeader::kRecordSize) return;
    const TileApplicationsIndexHeader h = TileApplicationsIndexHeader::fromFile(raw);
    const uint64_t count = uint64_t{h.numEntriesHeight} * h.numEntriesWidth;
    // Checked before the read, so that a false count cannot request more records than the section
    // holds.
    if (!fits(count, h.entrySizeInBytes, I::kRecordSize, section.sizeBytes)) {
      markCorrupted();
      return;
    }
    std::unique_ptr<uint8_t[]> data(
        readDataEntries(file, section, 0, static_cast<uint32_t>(count), h.entrySizeInBytes));
    // The index records serve only the log below and are not kept; a binary search traversal
    // leaves the listing out. The buffer is freed by its unique_ptr on each path.
    if (!data || d.isBinarySearch) return;
    int64_t previous = 0;
    for (uint64_t k = 0; k < count; ++k) {
      const int64_t offset = I::fromFile(data.get() + k * h.entrySizeInBytes).entriesOffset;
      GXLOG("Generic", kGXLogStatus, "TILE: index entry, %3lu, %3u, step, %04d, %u\n", static_cast<unsigned long>(k),
            static_cast<unsigned>(count), static_cast<int>(offset - previous), static_cast<unsigned>(offset));
      previous = offset;
    }
  } else if (section.sectionId == kSectionTileApplicationsEntries ||
             section.sectionId == kSectionTileApplicationsRegionalEntries) {
    const bool regional = section.sectionId == kSectionTileApplicationsRegionalEntries;
    std::vector<D>& list = regional ? fRegionalEntries : fEntries;
    // Emptied before the early returns, so a headers-only pass or a rejected section does not
    // leave the entries of an earlier read behind.
    list.clear();
    if (d.isHeadersOnly) {
      GXLOG("Generic", kGXLogStatus, "TILE: GXSpatialDataTileTemplate, headers only, give up\n");
      return;
    }
    if (header < (regional ? TileTableHeader::kRecordSize : TileApplicationsEntriesHeader::kRecordSize)) return;
    const TileTableHeader h = TileTableHeader::fromFile(raw);  // the first two fields of both
    if (!fits(h.numOfEntries, h.entrySizeInBytes, D::kRecordSize, section.sizeBytes)) {
      markCorrupted();
      return;
    }
    std::unique_ptr<uint8_t[]> data(readDataEntries(file, section, 0, h.numOfEntries, h.entrySizeInBytes));
    // When the records cannot be read, the list stays empty.
    if (!data) return;
    list.reserve(h.numOfEntries);
    for (uint64_t k = 0; k < h.numOfEntries; ++k) {
      list.push_back(D::fromFile(data.get() + k * h.entrySizeInBytes));
      double latitude = 0, longitude = 0;
      // The coordinates are worked out for the log line alone; the list keeps the cell numbers.
      getSubCellLocation(list.back().y, list.back().x, latitude, longitude);
      GXLOG("Generic", kGXLogStatus, "TILE: entry, %3lu, %s, loc, %.8lf, %.8lf\n", static_cast<unsigned long>(k),
            list.back().toString().c_str(), latitude, longitude);
    }
  }
}

template <class I, class D>
bool GXSpatialDataTileTemplate<I, D>::TEST_testBinarySearch(const char* path) {
  setLocalfilename(path);
  // This sets tileId, from which the bounds of the test squares and of the searches are taken. It
  // also fills fEntries, which can be dropped right away because the searches read the mapped
  // file.
  const bool read = extractTileIdFromFile("", path, tileId.tileType, false, GXCommonGetCurrentReferenceTime());
  GXLOG("Generic", kGXLogStatus, "TILE: TEST_testBinarySearch, entries, %lu, file, %s\n",
        static_cast<unsigned long>(fEntries.size()), path);
  fEntries.clear();
  if (!read) return false;
  // The tile is cut into 20 by 20 squares, and each square is searched without and with the index,
  // which makes 800 searches when the check passes. Regional entries are left out because both
  // ways would add the same ones.
  const double stepLat = getDeltaLat() / 20;
  const double stepLon = getDeltaLon() / 20;
  const double south = tileId.getSouthwestLatitude();
  const double west = tileId.getSouthwestLongitude();
  int tried = 0;
  for (int row = 0; row < 20; ++row) {
    for (int column = 0; column < 20; ++column) {
      std::vector<D> linear, indexed;
      const double lat = south + row * stepLat;
      const double lon = west + column * stepLon;
      getEntriesForArea(lat, lon, stepLat, stepLon, false, false, linear);
      getEntriesForArea(lat, lon, stepLat, stepLon, true, false, indexed);
      for (const D& e : linear) {
        const bool inIndexed = std::any_of(indexed.begin(), indexed.end(), [&](const D& other) {
          return other.zenoId == e.zenoId && other.y == e.y && other.x == e.x;
        });
        // Names in the log which entry the index search missed; the verdict itself comes from
        // comparing the two counts below.
        if (!inIndexed)
          GXLOG("Generic", kGXLogStatus, "TILE: TEST_testBinarySearch, missing in index search, %s\n",
                e.toString().c_str());
      }
      ++tried;
      if (linear.size() != indexed.size()) {
        GXLOG_ERROR("TILE: TEST_testBinarySearch, failed, tests, %d, %d\n", tried, 400);
        return false;
      }
    }
  }
  GXLOG("Generic", kGXLogStatus, "TILE: TEST_testBinarySearch, passed, tests, %d, %d\n", tried, 400);
  return true;
}

// The member definitions live in this source file, so this line generates the code other files
// link against. Another pair of record types needs its own instantiation here.
template class GXSpatialDataTileTemplate<AppRecommendationIndexEntry, AppRecommendationEntry>;
