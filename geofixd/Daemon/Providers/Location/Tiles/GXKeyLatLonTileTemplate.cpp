/*
 * Looks up a cell key in a tile file whose entries table is sorted by key, narrowing the search
 * with an index section that comes before the table. The mapped route walks the sections in a kept
 * mapping; the traversing route reads the file and receives its sections in onTraversingSection.
 * Both turn index offsets into a run with runFor, search it with binarySearchData and leave a hit
 * in fFoundEntries, where the mapped route looks first. The traversing route hands its key over in
 * fSearchKey, so it holds the mutex throughout and clears the tile's state at the end.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXKeyLatLonTileTemplate.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;

// The mutex is allocated once, on first use, and never destroyed, so code that still runs during
// static destruction can lock it.
BasicMutex& GXCellTileMutex() {
  static BasicMutex& mutex = *new BasicMutex("GXCellTile-Mutex", true, true);
  return mutex;
}

BasicMutex& GXCoarseCellTileMutex() {
  static BasicMutex& mutex = *new BasicMutex("GXCoarseCellTile-Mutex", true, true);
  return mutex;
}

namespace {

// A table or index sub-header {numOfEntries, entrySizeInBytes} whose records
// lie inside the section body; false for anything shorter or lying.
bool tableFits(const SectionHeader& section, const TileTableHeader& table, size_t recordSize) {
  // The count and size are multiplied in 64 bits, so a huge count cannot wrap round and pass: 3
  // entries of 24 bytes need a body of at least 72. Entries may be longer than the record, which
  // is why readers step by entrySizeInBytes and not by kRecordSize.
  return kSectionHeaderSize + uint64_t{section.headerSizeBytes} >= TileTableHeader::kRecordSize &&
         table.entrySizeInBytes >= recordSize &&
         uint64_t{table.numOfEntries} * table.entrySizeInBytes <= section.sizeBytes;
}

// The table sub-header of a section; an empty one when the section's own
// header is too short to hold it (which tableFits then refuses): the bytes
// after such a header may lie past the file.
TileTableHeader tableHeaderOf(const SectionHeader& section, const uint8_t* raw) {
  return kSectionHeaderSize + uint64_t{section.headerSizeBytes} >= TileTableHeader::kRecordSize
             ? TileTableHeader::fromFile(raw)
             : TileTableHeader{};
}

}  // namespace

template <class I, class D>
GXKeyLatLonTileTemplate<I, D>::GXKeyLatLonTileTemplate(uint32_t tileType, BasicMutex& mutex_,
                                                       GXTileDownloadPolicy* downloadPolicy_)
    : GXTileFileWithTraversal(tileType, mutex_, downloadPolicy_) {}

template <class I, class D>
GXKeyLatLonTileTemplate<I, D>::~GXKeyLatLonTileTemplate() {
  fFoundEntries.clear();
  fIndexEntries.clear();
}

template <class I, class D>
void GXKeyLatLonTileTemplate<I, D>::clear() {
  GXTileFileWithTraversal::clear();
  fFoundEntries.clear();
  fIndexEntries.clear();
}

// Turns a start and an inclusive end into a number of entries. With 100 entries, 20 to 30 gives
// 11, while an end of 99 or 100 gives the remaining 80. Without an index the caller passes 0 and
// the table size, which gives the whole table.
template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::runFor(uint32_t start, uint32_t end, uint32_t numOfEntries, bool fromIndex,
                                          uint32_t& count) {
  // An accepted index range keeps start + count within the table, and the callers rely on this
  // before they read any entry.
  if (fromIndex && !(start < end && end <= numOfEntries)) return false;
  // Widened to 64 bits because end + 1 would wrap to 0 at the largest 32-bit offset.
  if (uint64_t{end} + 1 < numOfEntries)
    count = end - start + 1;
  else
    count = numOfEntries - std::min(start, numOfEntries);
  return true;
}

// Finds the run of table entries that can hold fSearchKey. With index keys 10, 20 and 30 at
// offsets 0, 50 and 100, key 25 gives 50 to 100, and key 10 gives 0 to 1. Key 35 lies past the
// last index key and returns false, so the index must reach the table's highest key.
template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::binarySearchIndex(const std::vector<I>& index, uint32_t& start,
                                                     uint32_t& end) const {
  const auto it = std::lower_bound(index.begin(), index.end(), fSearchKey.key(),
                                   [](const I& e, const auto& key) { return e.key() < key; });
  start = end = 0;
  if (it == index.end()) return false;
  if (it == index.begin()) {
    start = it->offset;
    end = it->offset + 1;
  } else {
    start = (it - 1)->offset;
    end = it->offset;
  }
  return true;
}

// Searches count entries, entrySize bytes apart and in ascending key order, beginning at first. It
// does no bounds check of its own: the caller must have validated the run. The out entry is
// written on a hit only.
template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::binarySearchData(const uint8_t* first, uint32_t count, uint32_t entrySize,
                                                    const D& key, D& out) const {
  uint32_t probes = 0;
  // The key, if present, lies in the n entries from lo on. With 11 entries the first probe is
  // entry 5: a smaller probe leaves entries 6 to 10, a larger one entries 0 to 4. Keeping lo in 64
  // bits also keeps the byte offset from overflowing.
  uint64_t lo = 0;
  uint32_t n = count;
  bool found = false;
  while (n > 0) {
    const uint32_t half = n / 2;
    const D probe = D::fromFile(first + (lo + half) * entrySize);
    ++probes;
    if (probe.key() == key.key()) {
      out = probe;
      found = true;
      break;
    }
    if (probe.key() < key.key()) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  GXLOG("Generic", kGXLogStatus, "TILE: binarySearchData, search data, isFound, %d, numOfCompares, %u\n", found,
        probes);
  return found;
}

template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::getLocationByKey(const D& key, D& out) {
  return getLocationByKey_mmap(key, out);
}

template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::getLocationByKey_mmap(const D& key, D& out) {
  // After a search the set holds at most that one hit, after a full traversal the whole table;
  // either way a key in it is answered without touching the file.
  auto hit = fFoundEntries.find(key);
  if (hit != fFoundEntries.end()) {
    out = *hit;
    return true;
  }
  uint32_t searchedArea = 0;
  const bool isMapped = withKeptMapping([&](GXMappedFile& mapped) {
    const uint8_t* base = static_cast<const uint8_t*>(mapped.address);
    const uint8_t* indexRecords = nullptr;
    TileTableHeader index;
    SectionHeader section;
    // Dropping the found entries makes the lookup after the walk miss, so nothing from a damaged
    // file is returned.
    const auto corrupt = [&](const char* what, uint64_t at) {
      GXLOG_ERROR("TILE: corrupt header, %s, size, %zd, readto, %lld, %d\n", what, static_cast<ssize_t>(mapped.size),
                  static_cast<long long>(at), 0);
      markCorrupted();
      fFoundEntries.clear();
    };
    // Reading a section advances readPos, so g keeps the position where the section began; every
    // record pointer is computed from it.
    for (uint64_t g = mapped.readPos; fileGetNextSection(mapped, section); g = mapped.readPos) {
      const uint8_t* at = base + g;
      const uint8_t* records = at + kSectionHeaderSize + section.headerSizeBytes;
      if (section.sectionId == kSectionTileKeyLatLonIndex) {
        index = tableHeaderOf(section, at);
        if (!tableFits(section, index, I::kRecordSize)) {
          corrupt("TileKeyLatLonIndex", g);
          break;
        }
        // Set only once the index has passed its check, and kept for the tables that follow. A
        // table with no index before it is searched whole.
        indexRecords = records;
      } else if (section.sectionId == kSectionTileKeyLatLonEntriesTable) {
        const TileTableHeader table = tableHeaderOf(section, at);
        // Emptied for each table, so what remains after the walk comes from the last table read.
        fFoundEntries.clear();
        if (!tableFits(section, table, D::kRecordSize)) {
          corrupt("TileKeyLatLonEntriesTable", g);
          break;
        }
        uint32_t start = 0, end = table.numOfEntries;
        if (indexRecords != nullptr) {
          // The same choice as in binarySearchIndex, made directly on the mapped records: l equal
          // to the number of index entries means that the key lies past the last one.
          const uint32_t l = I::lowerBound(indexRecords, index.numOfEntries, index.entrySizeInBytes, key.key());
          if (l == index.numOfEntries) {
            GXLOG("Generic", kGXLogStatus, "TILE: getLocationByKey_mmap, not found in index, a, %u, b, %u, %s\n", 0u,
                  0u, key.toString().c_str());
            continue;
          }
          const uint32_t offset = I::fromFile(indexRecords + uint64_t{l} * index.entrySizeInBytes).offset;
          if (l == 0) {
            start = offset;
            // At the largest 32-bit offset, adding 1 would wrap to 0. Leaving end equal to start
            // makes runFor refuse the range.
            end = offset + 1 == 0 ? offset : offset + 1;
          } else {
            start = I::fromFile(indexRecords + uint64_t{l - 1} * index.entrySizeInBytes).offset;
            end = offset;
          }
        }
        uint32_t count = 0;
        // This check has to come before the pointer arithmetic below: together with tableFits it
        // keeps the run inside the section body.
        if (!runFor(start, end, table.numOfEntries, indexRecords != nullptr, count)) {
          corrupt("binarySearchIndex_mmap", g);
          break;
        }
        // Reached only for an empty table without an index, since an accepted index range holds at
        // least one entry.
        if (count == 0) {
          GXLOG("Generic", kGXLogStatus, "TILE: getLocationByKey_mmap, nothing to search, a, %u, b, %u, %s\n", start,
                end, key.toString().c_str());
          continue;
        }
        searchedArea = count;
        D entry;
        if (binarySearchData(records + uint64_t{start} * table.entrySizeInBytes, count, table.entrySizeInBytes, key,
                             entry))
          fFoundEntries.insert(entry);
      }
    }
  });
  if (!isMapped) {
    GXLOG_ERROR("TILE: getLocationByKey_mmap, failed to mmap\n");
    return false;
  }
  hit = fFoundEntries.find(key);
  const bool found = hit != fFoundEntries.end();
  if (found) out = *hit;
  GXLOG("Generic", kGXLogStatus, "TILE: getLocationByKey_mmap, isFound, %d, searchedArea, %u, key, %s, entry, %s\n",
        found, searchedArea, key.toString().c_str(), found ? out.toString().c_str() : "");
  return found;
}

// Searches by reading the file section by section. The key and the searched area travel in
// members, because onTraversingSection does the actual work; both must be set before the read
// starts.
template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::getLocationByKey_traverse(const D& key, D& out) {
  GXMutexGuard guard(mutex);
  fSearchKey = key;
  fSearchedArea = 0;
  std::string path = getLocalFilePath();
  struct stat st{};
  // A local file name that is set and exists wins over the path from getLocalFilePath.
  if (!localFilename.empty() && ::stat(localFilename.c_str(), &st) == 0) {
    path = localFilename;
    GXLOG("Generic", kGXLogStatus, "TILE: getLocationByKey_traverse, prefer local file name because it exists, %s\n",
          path.c_str());
  }
  TraverseDetails d;
  d.message = "search";
  // Makes onTraversingSection search for fSearchKey and read just one run, where it would
  // otherwise load the whole table.
  d.isBinarySearch = true;
  readTileFileByFileName(path.c_str(), d);
  const auto hit = fFoundEntries.find(key);
  const bool found = hit != fFoundEntries.end();
  if (found) out = *hit;
  GXLOG("Generic", kGXLogStatus, "TILE: getLocationByKey_traverse, isFound, %d, searchedArea, %u, key, %s, entry, %s\n",
        found, fSearchedArea, key.toString().c_str(), found ? out.toString().c_str() : "");
  // Comes after the copy to out, since it empties fFoundEntries and makes hit invalid.
  clear();
  return found;
}

// Handles one section at a time, in file order, so an index is already in fIndexEntries when its
// table arrives. The table is then searched, loaded whole or, for headers only, just checked.
template <class I, class D>
void GXKeyLatLonTileTemplate<I, D>::onTraversingSection(FILE* file, const SectionHeader& section,
                                                        const void* rawSection, const TraverseDetails& d) {
  GXTileFileWithTraversal::onTraversingSection(file, section, rawSection, d);
  const uint8_t* raw = static_cast<const uint8_t*>(rawSection);
  if (section.sectionId == kSectionTileKeyLatLonIndex) {
    fIndexEntries.clear();
    const TileTableHeader h = tableHeaderOf(section, raw);
    if (!tableFits(section, h, I::kRecordSize)) {
      GXLOG_ERROR("TILE: corrupt header, TileKeyLatLonIndex, numOfEntries, %u, entrySizeInBytes, %u\n",
                  h.numOfEntries, h.entrySizeInBytes);
      markCorrupted();
      return;
    }
    std::unique_ptr<uint8_t[]> data(readDataEntries(file, section, 0, h.numOfEntries, h.entrySizeInBytes));
    // A failed read leaves the index empty, and a binary search of the following table is then
    // skipped.
    if (!data) return;
    fIndexEntries.reserve(h.numOfEntries);
    for (uint32_t k = 0; k < h.numOfEntries; ++k) {
      fIndexEntries.push_back(I::fromFile(data.get() + uint64_t{k} * h.entrySizeInBytes));
      if (!d.isBinarySearch)
        GXLOG("Generic", kGXLogStatus, "TILE: index entry, %3lu, %3u, %s\n", static_cast<unsigned long>(k),
              h.numOfEntries, fIndexEntries.back().keyFields.toString().c_str());
    }
  } else if (section.sectionId == kSectionTileKeyLatLonEntriesTable) {
    fFoundEntries.clear();
    const TileTableHeader h = tableHeaderOf(section, raw);
    if (!tableFits(section, h, D::kRecordSize)) {
      GXLOG_ERROR("TILE: corrupt header, TileKeyLatLonEntriesTable, numOfEntries, %u, entrySizeInBytes, %u\n",
                  h.numOfEntries, h.entrySizeInBytes);
      markCorrupted();
      return;
    }
    bool isFound = false;
    if (d.isBinarySearch) {
      uint32_t start = 0, end = 0, count = 0;
      // No range means an empty index or a key past its last entry. Here both end the search,
      // whereas the mapped route searches the whole table when it has met no index.
      const bool hasRange = !fIndexEntries.empty() && binarySearchIndex(fIndexEntries, start, end);
      GXLOG("Generic", kGXLogStatus, "TILE: searched, numOfEntries, %u, offsetEntries, %d\n", h.numOfEntries,
            static_cast<int>(start));
      if (!hasRange) {
        GXLOG("Generic", kGXLogStatus, "TILE: avoid data search\n");
      } else if (!runFor(start, end, h.numOfEntries, true, count)) {
        GXLOG_ERROR("TILE: corrupt index, start, %u, end, %u, numOfEntries, %u\n", start, end, h.numOfEntries);
        markCorrupted();
      } else if (count > 0) {
        fSearchedArea = count;
        // Reads the run alone, so the buffer begins at entry start and is searched from its first
        // byte, without the shift that the mapped route needs.
        std::unique_ptr<uint8_t[]> data(readDataEntries(file, section, start, count, h.entrySizeInBytes));
        D entry;
        if (data && binarySearchData(data.get(), count, h.entrySizeInBytes, fSearchKey, entry)) {
          fFoundEntries.insert(entry);
          isFound = true;
        }
      }
    } else if (!d.isHeadersOnly) {
      std::unique_ptr<uint8_t[]> data(readDataEntries(file, section, 0, h.numOfEntries, h.entrySizeInBytes));
      if (!data) return;
      for (uint32_t k = 0; k < h.numOfEntries; ++k) {
        const D entry = D::fromFile(data.get() + uint64_t{k} * h.entrySizeInBytes);
        // The set ignores an entry whose key it already holds, so the size logged below can lag
        // behind the entry number.
        fFoundEntries.insert(entry);
        double latitude = 0, longitude = 0;
        // Computed for the log line alone; the set keeps the sub-cell position.
        getSubCellLocation(entry.subY, entry.subX, latitude, longitude);
        GXLOG("Generic", kGXLogStatus,
              "TILE: entry, %3lu, %3u, %3lu, %s, loc, %.8lf, %.8lf, delta, %.5lf, %.5lf, grid, %u, %u\n",
              static_cast<unsigned long>(k), h.numOfEntries, static_cast<unsigned long>(fFoundEntries.size()),
              entry.toString().c_str(), latitude, longitude, getDeltaLat(), getDeltaLon(), getSubGridWidth(),
              getSubGridHeight());
      }
    }
    GXLOG("Generic", kGXLogStatus, "TILE: getLocationByKey, isFound, %d, searchedArea, %d, key, %s\n", isFound,
          static_cast<int>(fSearchedArea), fSearchKey.toString().c_str());
  }
}

// Looks up every entry of a tile file by both routes and requires them to agree and to find it. A
// file that yields no entries passes with 0 tests.
template <class I, class D>
bool GXKeyLatLonTileTemplate<I, D>::TEST_testBinarySearch(const char* path) {
  setLocalfilename(path);
  extractTileIdFromFile("", path, tileId.tileType, false, GXCommonGetCurrentReferenceTime());
  // A copy is needed because the lookups below empty fFoundEntries, which would invalidate a loop
  // over the member itself.
  const std::set<D, KeyLess> all = fFoundEntries;
  GXLOG("Generic", kGXLogStatus, "TILE: TEST_testBinarySearch, entries, %lu, file, %s\n",
        static_cast<unsigned long>(all.size()), path);
  using Clock = std::chrono::steady_clock;
  size_t tests = 0;
  for (const D& entry : all) {
    D found;
    fFoundEntries.clear();
    const Clock::time_point t0 = Clock::now();
    const bool isFound = getLocationByKey_traverse(entry, found);
    const Clock::time_point t1 = Clock::now();
    // An entry left in the set would answer the mapped search at once, and its time would not
    // include the file walk.
    fFoundEntries.clear();
    const bool isFoundMmap = getLocationByKey_mmap(entry, found);
    const Clock::time_point t2 = Clock::now();
    // Clock ticks, the mapped search first and the traversing one second.
    std::printf("%lld %lld\n", static_cast<long long>((t2 - t1).count()), static_cast<long long>((t1 - t0).count()));
    const char* failed = isFound != isFoundMmap ? "isFound == isFoundMmap" : nullptr;
    // The mapped search has left its hit in the set, so this call exercises the remembered answer;
    // it also catches an entry that both routes missed.
    if (failed == nullptr && !getLocationByKey(entry, found)) failed = "isFound";
    if (failed != nullptr) {
      GXLOG_ERROR("TILE: TEST_testBinarySearch, check failed, %s, key, %s\n", failed, entry.toString().c_str());
      return false;
    }
    double latitude = 0, longitude = 0;
    getSubCellLocation(found.subY, found.subX, latitude, longitude);
    GXLOG("Generic", kGXLogStatus, "TILE: TEST_testBinarySearch, entry, %s, loc, %.8lf, %.8lf\n",
          found.toString().c_str(), latitude, longitude);
    ++tests;
  }
  GXLOG("Generic", kGXLogStatus, "TILE: TEST_testBinarySearch, passed, tests, %lu, entries, %lu\n",
        static_cast<unsigned long>(tests), static_cast<unsigned long>(all.size()));
  return true;
}

// The member definitions live in this source file, so each index and entry pair in use must be
// instantiated here; a new pair without its line fails to link.
template class GXKeyLatLonTileTemplate<KeyLatLonIndexEntry_GSM, KeyLatLonEntry_GSM>;
template class GXKeyLatLonTileTemplate<KeyLatLonIndexEntry_LTE, KeyLatLonEntry_LTE>;
template class GXKeyLatLonTileTemplate<KeyLatLonIndexEntry_CDMA, KeyLatLonEntry_CDMA>;
template class GXKeyLatLonTileTemplate<KeyLatLonIndexEntry_CoarseCell, KeyLatLonEntry_CoarseCell>;
