/*
 * Finds Wi-Fi access points by MAC address in a tile file built of sections and turns the records
 * into locations. The stream route is traverseTileFile, whose callbacks store the headers, the
 * index and the matching records; the mapped route walks the sections in memory and stores the one
 * record it finds. Both leave their finds in fAccessPoints and answer from there, so a later
 * lookup of the same address needs no file. An index section narrows the search and must come
 * before the access point table to be of use. Methods lock the shared mutex again while holding
 * it, so it has to be recursive.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;

namespace {

// 40 x 1.1438^k and 150 x 1.225^k metres, rounded to ten decimal places.
constexpr double kUncertaintyTable[16] = {
    40.0, 45.752, 52.3311376, 59.8563551869, 68.4636990628, 78.308778988, 89.5695814064, 102.4496872127,
    117.1819522339, 134.0327169651, 153.3066216647, 175.3521138601, 200.5677478332, 229.4093899716,
    262.3984602495, 300.1313588334};
constexpr double kReachTable[16] = {
    150.0, 183.75, 225.09375, 275.73984375, 337.7813085938, 413.7821030273, 506.8830762085, 620.9317683554,
    760.6414162354, 931.7857348883, 1141.4375252382, 1398.2609684168, 1712.8696863106, 2098.2653657305,
    2570.3750730198, 3148.7094644493};

// A function-local static, so the default is in place at the first call whatever the order of
// static initialisation. Returned by reference because initStaticGlobals may overwrite it.
int32_t& minimumVersion() {
  static int32_t value = GXWifiTileFile::kDefaultMinimumSupportedTilesVersion;
  return value;
}

// A 48-bit address takes 12 digits and a terminator, 13 of the 16 bytes; snprintf would cut a
// larger value short.
std::string macText(uint64_t mac) {
  char text[16];
  std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(mac));
  return text;
}

unsigned long long u64(uint64_t v) { return static_cast<unsigned long long>(v); }

std::string describe(const AccessPointEntry& e) {
  return "mac, " + macText(e.mac.toU64()) + ", y, " + std::to_string(e.y()) + ", x, " + std::to_string(e.x());
}

// Returns nothing for a pipe or a memory stream, which have no regular file behind them; the
// traversal then goes without its check against the file size.
std::optional<uint64_t> streamFileSize(FILE* file) {
  struct stat st{};
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Reads the first six bytes with the highest first, so 01 02 03 04 05 06 becomes 0x010203040506
// and comparing the integers gives the same order as comparing the bytes. The searches rely on the
// records being sorted in that order.
uint64_t recordMac(const uint8_t* p) {
  uint64_t value = 0;
  for (int k = 0; k < 6; ++k) value = value << 8 | p[k];
  return value;
}

}  // namespace

// ---- the mapped searches ----

template <class Record>
bool binarySearchIndex_mmap(const uint8_t* records, uint32_t count, uint32_t recordSize, const Record& key,
                            uint32_t& first, uint32_t& end) {
  // Lower-bound search: low ends as the number of index records whose address is smaller than the
  // wanted one. With addresses 10, 20, 30 and wanted 25, the probe at 20 moves low to 2 and the
  // probe at 30 leaves it there.
  const uint64_t wanted = key.mac.toU64();
  uint32_t probes = 0;
  uint32_t low = 0;
  uint32_t n = count;
  while (n > 0) {
    const uint32_t half = n / 2;
    ++probes;
    if (recordMac(records + uint64_t{low + half} * recordSize) < wanted) {
      low += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  // The record before low and the one at low enclose the wanted address, and their offsets become
  // first and end. With offsets 0, 50, 99 and low 2 that gives 50 and 99. An address equal to an
  // index entry falls on end, so the caller must treat end as part of the range.
  bool found = true;
  if (low > 0 && low < count) {
    first = Record::fromFile(records + uint64_t{low - 1} * recordSize).offset;
    end = Record::fromFile(records + uint64_t{low} * recordSize).offset;
  } else if (low == 0 && count > 0) {
    // The address is at or below the first index entry; a range starting at that entry's record
    // still lets an exact match be found.
    first = Record::fromFile(records).offset;
    end = first + 1;
  } else {
    // Reached with an empty index or an address above its last entry.
    first = end = 0;
    found = false;
  }
  GXLOG("Generic", kGXLogStatus, "TILE: binarySearchIndex_mmap, search data, isFound, %d, numOfCompares, %u, a, %u, b, %u\n",
        found, probes, first, end);
  return found;
}

// Exact-match search over sorted records. On a miss, out keeps its old value; with duplicates, the
// one probed first wins. recordSize is the stride given by the file and may exceed what
// Record::fromFile uses. base has 64 bits so that the byte offset is not computed in 32.
template <class Record>
bool binarySearchData(const uint8_t* records, uint32_t count, uint32_t recordSize, const Record& key, Record& out) {
  const uint64_t wanted = key.mac.toU64();
  uint32_t probes = 0;
  uint64_t base = 0;
  uint32_t n = count;
  bool found = false;
  while (n > 0) {
    const uint32_t half = n / 2;
    const uint8_t* at = records + (base + half) * recordSize;
    ++probes;
    const uint64_t mac = recordMac(at);
    if (mac == wanted) {
      out = Record::fromFile(at);
      found = true;
      break;
    }
    if (mac < wanted) {
      base += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  GXLOG("Generic", kGXLogStatus, "TILE: binarySearchData, search data, isFound, %d, numOfCompares, %u\n", found,
        probes);
  return found;
}

// The template bodies exist in this source file alone, so other sources can link against just the
// types instantiated here; a new record type needs its own line.
template bool binarySearchIndex_mmap<AccessPointIndexEntry>(const uint8_t*, uint32_t, uint32_t,
                                                            const AccessPointIndexEntry&, uint32_t&, uint32_t&);
template bool binarySearchData<AccessPointEntry>(const uint8_t*, uint32_t, uint32_t, const AccessPointEntry&,
                                                 AccessPointEntry&);

// ---- the tile ----

GXWifiTileFile::GXWifiTileFile(GXTileDownloadPolicy* downloadPolicy)
    : GXTileFileWithTraversal(kTileTypeWifi, tileMutex(), downloadPolicy) {
  initStaticGlobals();
  clear();
}

GXWifiTileFile::~GXWifiTileFile() { clear(); }

// Shared by the tiles of this class and deliberately not destroyed, so tiles that go away during
// process exit can still lock it.
BasicMutex& GXWifiTileFile::tileMutex() {
  static BasicMutex& mutex = *new BasicMutex("GXWifiTileFile-Mutex", true, true);
  return mutex;
}

void GXWifiTileFile::initStaticGlobals() {
  // The initialiser of a static local runs once even with several threads constructing tiles, so
  // the setting is read at the first construction and a later change has no effect on
  // minimumVersion().
  static const bool once = [] {
    int32_t stored = 0;
    if (GXDaemonSettings::instance()->get("kMinimumSupportedTilesVersion", stored, -1)) minimumVersion() = stored;
    GXLOG("Generic", kGXLogStatus, "TILE: fMinimumSupportedTilesVersion, %d\n", minimumVersion());
    return true;
  }();
  (void)once;
}

int32_t GXWifiTileFile::minimumSupportedTilesVersion() { return minimumVersion(); }
int32_t GXWifiTileFile::getMinVersion() const { return minimumVersion(); }

// The index is released and not just emptied: traverseTileFile takes a non-null fIndexVector as
// leave to skip the index section, so it must not outlive the data it came from.
void GXWifiTileFile::clear() {
  GXMutexGuard guard(mutex);
  fTileHeader = TileHeader{};
  fIndexHeader = TileIndexMacHeader{};
  fAccessPointTableCount = 0;
  fAccessPointEntrySize = 0;
  fAltitude = fMinAltitude = fMaxAltitude = 0;
  fIndexVector.reset();
  fAccessPoints.clear();
  GXTileFileWithTraversal::clear();
}

// Gives back the memory but keeps the headers and altitudes. Without fIndexVector the next search
// walks the file from its start and builds the index anew.
void GXWifiTileFile::purgeAccessPoints() {
  GXMutexGuard guard(mutex);
  fAccessPoints.clear();
  fIndexVector.reset();
}

// Codes above 15 use the last entry instead of reading past the table, so code 20 decodes to
// 300.13 metres.
double GXWifiTileFile::decodeUncertainty(uint32_t code) { return kUncertaintyTable[std::min<uint32_t>(code, 15)]; }
double GXWifiTileFile::decodeReach(uint32_t code) { return kReachTable[std::min<uint32_t>(code, 15)]; }

// Rounds up to the next table step, so decoding does not understate an input of up to 300: 50
// metres gives log(1.25) / log(1.1438) = 1.66, hence code 2, which decodes to 52.33.
uint32_t GXWifiTileFile::encodeUncertainty(uint32_t metres) {
  // Smaller values would make the logarithm negative, or infinite for 0, and converting that to an
  // unsigned integer is undefined.
  if (metres < 40) return 0;
  // The cap keeps the code inside the table: 300 gives 14.997 and so 15, whereas 301 would already
  // give 16.
  const double v = std::min<uint32_t>(metres, 300);
  return static_cast<uint32_t>(std::ceil(std::log(v / 40.0) / std::log(1.1438)));
}

// Same scheme with base 150 and factor 1.225: 200 metres gives 1.42, hence code 2, which decodes
// to 225.09. The cap of 3000 gives 14.76 and so the last code, 15.
uint32_t GXWifiTileFile::encodeReach(uint32_t metres) {
  if (metres < 150) return 0;
  const double v = std::min<uint32_t>(metres, 3000);
  return static_cast<uint32_t>(std::ceil(std::log(v / 150.0) / std::log(1.225)));
}

TileId GXWifiTileFile::tileIdForCoordinate(double latitude, double longitude) {
  return GXTileFileUtility::wifiTileIdForCoordinate(latitude, longitude);
}

// Parses from the right end, so the last digit lands in the lowest bits and leading zeros may be
// left out: 1:2:3 gives 0x010203. Without colons the digits simply run together. An error ends the
// loop and returns what was gathered to the right of the bad character; the error itself shows up
// in the log alone.
uint64_t GXWifiTileFile::convertStringToBin(const std::string& text) {
  uint64_t value = 0;
  int shift = 0;
  int groupDigits = 0;
  bool error = text.empty();
  for (size_t k = text.size(); k-- > 0 && !error;) {
    const char c = text[k];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= 0) {
      // Shifting a 64-bit value by 64 or more is undefined, so digits beyond the sixteenth are
      // dropped without counting as an error.
      if (shift < 64) value |= uint64_t(digit) << shift;
      shift += 4;
      ++groupDigits;
    } else if (c == '\t' || c == '\n' || c == ' ') {
      // White space does not end a group: digits on either side of it still count together.
      continue;
    } else if (c == ':') {
      // Tested at a colon, so it applies to the group on the colon's right; the leftmost group has
      // no colon before it and may be longer.
      if (groupDigits > 2) {
        error = true;
      } else {
        // The next digit starts a new byte (an empty group is a zero byte).
        shift += 4 * (2 - groupDigits);
        groupDigits = 0;
      }
    } else {
      error = true;
    }
  }
  // GXLogBounded is applied because the text comes from the caller and may have any length.
  if (error) GXLOG_ERROR("ERROR: bad ap address, %s\n", GXLogBounded(text).c_str());
  return value;
}

// ---- stream traversal ----

bool GXWifiTileFile::binarySearchIndex(const AccessPointIndexEntryVector& index, const TraverseDetails& d, size_t& i,
                                       size_t& j) const {
  // Looks for neighbouring entries i and j = i + 1 with index[i] <= mac <= index[j]. When the
  // address lies outside the index, both are set to the nearer end and the result is false; the
  // traversal uses them for its log line.
  i = j = 0;
  const size_t n = index.size();
  // One entry cannot enclose anything, and with none n - 1 would wrap around.
  if (n < 2) return false;
  const uint64_t mac = d.macAddressToSearch;
  bool found = false;
  bool searched = false;
  size_t low = 0, high = n - 1, mid = high / 2;
  if (mac > index[n - 1].mac.toU64()) {
    i = j = n - 1;
  } else if (mac < index[0].mac.toU64()) {
    i = j = 0;
  } else {
    searched = true;
    // In a sorted index the address stays between index[low] and index[high]. For 10, 20, 30, 40
    // and address 35, the pair at 1 (20, 30) fails, low becomes 1, and the pair at 2 (30, 40)
    // matches.
    while (low <= high && mid + 1 < n) {
      const uint64_t a = index[mid].mac.toU64();
      const uint64_t b = index[mid + 1].mac.toU64();
      if (a <= mac && mac <= b) {
        i = mid;
        j = mid + 1;
        found = true;
        break;
      }
      if (mac > a) low = mid;
      else high = mid;
      const size_t next = (low + high) / 2;
      // The midpoint no longer moves, which an unsorted index can bring about; without this exit
      // the loop would spin forever.
      if (next == mid) break;
      mid = next;
    }
    if (!found) {
      GXLOG_ERROR("TILE: binarySearchIndex, ==================> indexFailed <==================, size, %4lu, a, %4lu, "
                  "b, %4lu, c, %4lu,  A, %012llx,  S, %012llx, B, %012llx\n",
                  static_cast<unsigned long>(n), static_cast<unsigned long>(low), static_cast<unsigned long>(high),
                  static_cast<unsigned long>(mid), u64(index[0].mac.toU64()), u64(mac),
                  u64(index[n - 1].mac.toU64()));
      return false;
    }
  }
  GXLOG("Generic", kGXLogStatus,
        "TILE: binarySearchIndex, indexFound, isFound, %d, wasSearched, %d, size, %4lu, a, %4lu, b, %4lu, c, %4lu, "
        "searchAr, %4u, A, %012llx,  S, %012llx, B, %012llx\n",
        found, searched, static_cast<unsigned long>(n), static_cast<unsigned long>(low),
        static_cast<unsigned long>(high), static_cast<unsigned long>(mid),
        found ? index[j].offset - index[i].offset : 0u, u64(index[0].mac.toU64()), u64(mac),
        u64(index[n - 1].mac.toU64()));
  return found;
}

// Searches a run of sorted records and hands a match to onTraversingTileAPTableEntry, which caches
// it. The caller must have made sure that count * entrySize bytes are readable.
bool GXWifiTileFile::binarySearchAP(const uint8_t* records, uint32_t count, uint32_t entrySize,
                                    const TraverseDetails& d) {
  // Without this, count - 1 would wrap to 4294967295.
  if (count == 0) return false;
  const uint64_t mac = d.macAddressToSearch;
  const auto at = [&](uint32_t k) { return records + uint64_t{k} * entrySize; };
  uint32_t low = 0;
  uint32_t high = count - 1;
  // While the gap exceeds 1, mid lies strictly between the bounds, so the range shrinks on each
  // pass. The bounds themselves are not compared here, which leaves up to two candidates for the
  // loop below.
  while (high - low > 1) {
    const uint32_t mid = low + (high - low) / 2;
    const uint64_t m = recordMac(at(mid));
    if (m == mac) {
      GXLOG("Generic", kGXLogStatus, "TILE: binarySearchAP, match, %012llx, %012llx\n", u64(m), u64(mac));
      onTraversingTileAPTableEntry(AccessPointEntry::fromFile(at(mid)));
      return true;
    }
    if (m < mac) low = mid;
    else high = mid;
  }
  bool matched = false;
  for (uint32_t k : {low, high}) {
    if (recordMac(at(k)) == mac) {
      onTraversingTileAPTableEntry(AccessPointEntry::fromFile(at(k)));
      matched = true;
    }
    // With a single record both bounds name it, and it would be reported twice.
    if (low == high) break;
  }
  return matched;
}

// Walks the file section by section and returns false when the file is null, damaged or
// unreadable. A headers-only pass stops at the index or the access point table, whichever comes
// first; a binary search collects the index and then reads one run of the table; any other call
// reads the records in full. An address that is not found still returns true, so the caller must
// look in fAccessPoints.
bool GXWifiTileFile::traverseTileFile(FILE* file, const TraverseDetails& d) {
  GXMutexGuard guard(mutex);
  fKeepTraversing = true;
  GXLOG("Generic", kGXLogStatus,
        "TILE: traverseTileFile, message, %s, isHeadersOnly, %d, isBinarySearch, %d, macAddressToSearch, %012llx, "
        "cachedIndex, %d\n",
        d.message.c_str(), d.isHeadersOnly, d.isBinarySearch, u64(d.macAddressToSearch), fIndexVector != nullptr);
  if (file == nullptr) return false;
  fTraverseDetails = d;
  details = d;

  bool hasRange = false;
  size_t rangeStart = 0;
  // An index from an earlier walk allows a jump straight to the table section. Offset 0 stands for
  // no table seen yet.
  if (d.isBinarySearch && fIndexVector && fAccessPointTableOffset != 0) {
    GXLOG("Generic", kGXLogStatus, "TILE: traverseTileFile, indexVector cached, seek to the APs table, %lld\n",
          static_cast<long long>(fAccessPointTableOffset));
    size_t i = 0, j = 0;
    if (binarySearchIndex(*fIndexVector, d, i, j)) {
      hasRange = true;
      rangeStart = i;
      GXLOG("Generic", kGXLogStatus, "TILE: traverseTileFile, re-using cached index vector\n");
    } else {
      GXLOG("Generic", kGXLogStatus,
            "TILE: traverseTileFile, searched index, A, %012llx, mac, %012llx, B, %012llx, indexSize, %lu, halting "
            "search\n",
            0ull, u64(d.macAddressToSearch), 0ull, static_cast<unsigned long>(fIndexVector->size()));
      // The address lies outside the index, so the loop below is skipped while result stays true:
      // a miss is no sign of damage.
      fKeepTraversing = false;
    }
    if (std::fseek(file, static_cast<long>(fAccessPointTableOffset), SEEK_SET) != 0) fKeepTraversing = false;
  }

  const std::optional<uint64_t> fileSize = streamFileSize(file);
  bool result = true;
  while (fKeepTraversing && !std::feof(file)) {
    const long sectionStart = std::ftell(file);
    uint8_t raw[kSectionHeaderSize];
    if (std::fread(raw, 1, sizeof raw, file) < sizeof raw) break;  // the normal end
    // Parsed from a small stack buffer first, so signature and sizes are tested before memory is
    // allocated on their word.
    const SectionHeader section = SectionHeader::fromFile(raw);
    if (section.signature != kSectionSignature) {
      GXLOG_ERROR("TILE: Invalid section signature, readBytes, %lu, section, signature, 0x%x, sectionId, %d, "
                  "sizeBytes, %d\n",
                  static_cast<unsigned long>(sizeof raw), section.signature, section.sectionId,
                  static_cast<int>(section.sizeBytes));
      GXLOG_ERROR("TILE: message, %s, readBytes, %lu, section, signature, 0x%x, sectionId, %d, sizeBytes, %d, "
                  "headerSizeBytes, %d, sectionId, %d\n",
                  d.message.c_str(), static_cast<unsigned long>(sizeof raw), section.signature, section.sectionId,
                  static_cast<int>(section.sizeBytes), static_cast<int>(section.headerSizeBytes),
                  section.sectionId);
      result = false;
      break;
    }
    // Added up in 64 bits, so sizes near the 32-bit limit cannot wrap to a small sum and pass the
    // test. The limit also applies to sections whose records are skipped.
    const uint64_t bytesToAllocate = uint64_t{section.headerSizeBytes} + section.sizeBytes + kSectionSlack;
    if (bytesToAllocate >= kMaxSectionAllocationSize) {
      GXLOG_ERROR("TILE: traverseTileFile, invalid tile file, bad allocation size, bytesToAllocate, %lu, "
                  "maxAllocationSize, %lu\n",
                  static_cast<unsigned long>(bytesToAllocate), static_cast<unsigned long>(kMaxSectionAllocationSize));
      result = false;
      break;
    }
    const uint16_t id = section.sectionId;
    // Remembered as the start of the section, not of its records, because the cached route begins
    // by reading the section header again.
    if (id == kSectionTileAccessPointTable) fAccessPointTableOffset = static_cast<uint64_t>(sectionStart);
    // In a binary search the table's records stay on disk; traverseAccessPointTable fetches the
    // needed run itself. Other sections contribute their headers alone.
    const bool readRecords = id == kSectionTileHeader || id == kSectionTileIndexMac ||
                             (id == kSectionTileAccessPointTable && !d.isHeadersOnly && !d.isBinarySearch);
    if (id > kSectionTileAccessPointTable || id == kSectionNone)
      GXLOG("Generic", kGXLogStatus,
            "TILE: skip section, message, %s, signature, 0x%x, sectionId, %d, sizeBytes, %d, headerSizeBytes, %d\n",
            d.message.c_str(), section.signature, id, static_cast<int>(section.sizeBytes),
            static_cast<int>(section.headerSizeBytes));
    const uint64_t wanted = uint64_t{section.headerSizeBytes} + (readRecords ? section.sizeBytes : 0);
    // Zeroed slack: fixed-size records copied from a short section stay inside.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kSectionHeaderSize + wanted + kSectionSlack]());
    if (!buffer) {
      GXLOG_ERROR("TILE: failed to allocate memory for, %lu\n", static_cast<unsigned long>(bytesToAllocate));
      result = false;
      break;
    }
    // The section header goes in front again because the fromFile parsers take their offsets from
    // the start of the section.
    std::memcpy(buffer.get(), raw, sizeof raw);
    const size_t got = std::fread(buffer.get() + kSectionHeaderSize, 1, static_cast<size_t>(wanted), file);
    const long bodyStart = sectionStart + static_cast<long>(kSectionHeaderSize + section.headerSizeBytes);
    // When the records are skipped, got says nothing about them, and fseek past the end of a file
    // succeeds. Comparing the section's end with the file size is what detects a cut-off table in
    // that case.
    const bool bodyInFile = !fileSize || uint64_t(sectionStart) + section.totalBytes() <= *fileSize;
    if (got < wanted || !bodyInFile) {
      GXLOG_ERROR("TILE: failed to read, %lu, %lu\n", static_cast<unsigned long>(got),
                  static_cast<unsigned long>(bodyInFile ? wanted : section.totalBytes()));
      result = false;
      break;
    }

    const uint8_t* records = buffer.get() + kSectionHeaderSize + section.headerSizeBytes;
    if (id == kSectionTileHeader) {
      onTraversingTileHeader(TileHeader::fromFile(buffer.get()));
    } else if (id == kSectionTileIndexMac) {
      if (d.isHeadersOnly) {
        fKeepTraversing = false;
      } else {
        const TileIndexMacHeader header = TileTableHeader::fromFile(buffer.get());
        onTraversingTileIndexHeader(header);
        // Entries may be larger than the known record, and the stride then skips the extra bytes;
        // smaller ones are refused. The product is taken in 64 bits, so a huge count cannot wrap
        // past the comparison.
        if (header.entrySizeInBytes < AccessPointIndexEntry::kRecordSize ||
            uint64_t{header.numOfEntries} * header.entrySizeInBytes > section.sizeBytes) {
          GXLOG_ERROR("TILE: corrupt header, TileIndexMac, numOfEntries, %u, entrySizeInBytes, %u, sizeBytes, %u\n",
                      header.numOfEntries, header.entrySizeInBytes, section.sizeBytes);
          result = false;
          break;
        }
        for (uint32_t k = 0; k < header.numOfEntries; ++k)
          onTraversingTileIndexEntry(AccessPointIndexEntry::fromFile(records + uint64_t{k} * header.entrySizeInBytes));
        GXASSERT(fIndexVector != nullptr);
        size_t i = 0, j = 0;
        if (d.isBinarySearch) {
          if (binarySearchIndex(*fIndexVector, d, i, j)) {
            // Carried over to the access point table, which is why the index has to come first in
            // the file.
            hasRange = true;
            rangeStart = i;
            GXLOG("Generic", kGXLogStatus,
                  "TILE: searched index, A, %012llx, mac, %012llx, B, %012llx, indexSize, %lu\n",
                  u64((*fIndexVector)[i].mac.toU64()), u64(d.macAddressToSearch), u64((*fIndexVector)[j].mac.toU64()),
                  static_cast<unsigned long>(fIndexVector->size()));
          } else {
            GXLOG("Generic", kGXLogStatus,
                  "TILE: searched index, A, %012llx, mac, %012llx, B, %012llx, indexSize, %lu, halting search\n",
                  u64(fIndexVector->empty() ? 0 : (*fIndexVector)[i].mac.toU64()), u64(d.macAddressToSearch),
                  u64(fIndexVector->empty() ? 0 : (*fIndexVector)[j].mac.toU64()),
                  static_cast<unsigned long>(fIndexVector->size()));
            // No run of the table can hold the address, so the remaining sections are not read.
            fKeepTraversing = false;
          }
        } else if (!d.isHeadersOnly) {
          GXLOG("Generic", kGXLogStatus, "TILE: searched index, A, %012llx, mac, %012llx, B, %012llx, indexSize, %lu\n",
                0ull, u64(d.macAddressToSearch), 0ull, static_cast<unsigned long>(fIndexVector->size()));
        }
      }
    } else if (id == kSectionTileAccessPointTable) {
      if (d.isHeadersOnly) {
        fKeepTraversing = false;
      } else if (!traverseAccessPointTable(file, section, buffer.get(), readRecords, hasRange, rangeStart,
                                           bodyStart)) {
        result = false;
        break;
      }
    } else {
      GXLOG("Generic", kGXLogStatus, "TILE: unknown section : %d\n", id);
    }
    if (!fKeepTraversing) break;
    // Positions are computed from the section's start, since reading a run of records leaves the
    // stream somewhere inside the table.
    if (std::fseek(file, sectionStart + static_cast<long>(section.totalBytes()), SEEK_SET) != 0) {
      result = false;
      break;
    }
  }
  // The loop's failure paths meet here after setting result, so the mark is set in one place.
  if (!result) markCorrupted();
  GXLOG("Generic", kGXLogStatus, "TILE: traverseTileFile, finished traversing, file, index entries, %lu, apEntries, %lu\n",
        static_cast<unsigned long>(fIndexVector ? fIndexVector->size() : 0),
        static_cast<unsigned long>(fAccessPoints.size()));
  fKeepTraversing = false;
  return result;
}

// Deals with the table in one of two ways: with recordsRead the buffer holds the records and they
// are reported in order; otherwise the run named by the index is fetched from the file and
// searched. buffer must start at the section header, and bodyStart is the file position of record
// 0. Address 0 means that no particular address is wanted, so the second way reads nothing for it.
bool GXWifiTileFile::traverseAccessPointTable(FILE* file, const SectionHeader& section, const uint8_t* buffer,
                                              bool recordsRead, bool hasRange, size_t rangeStart, long bodyStart) {
  const TileAccessPointTable header = TileTableHeader::fromFile(buffer);
  onTraversingTileAPTableHeader(header);
  const uint64_t es = header.entrySizeInBytes;
  const uint64_t n = header.numOfEntries;
  // The later range checks build on this: once n entries fit the section, a run that ends at or
  // before n fits as well.
  const bool tableFits = es >= AccessPointEntry::kRecordSize && n * es <= section.sizeBytes;
  if (!tableFits) {
    GXLOG_ERROR("TILE: corrupt header, TileAcessPointTable, numOfEntries, %u, entrySizeInBytes, %u, sizeBytes, %u\n",
                header.numOfEntries, header.entrySizeInBytes, section.sizeBytes);
    return false;
  }
  const uint8_t* records = buffer + kSectionHeaderSize + section.headerSizeBytes;
  if (recordsRead) {  // full traversal
    for (uint64_t k = 0; k < n; ++k) {
      const AccessPointEntry entry = AccessPointEntry::fromFile(records + k * es);
      onTraversingTileAPTableEntry(entry);
      // Once the wanted address has been reported, the rest of the table is not needed.
      if (fTraverseDetails.macAddressToSearch != 0 && entry.mac.toU64() == fTraverseDetails.macAddressToSearch) break;
    }
    return true;
  }
  // A search without an index section reads nothing it has not checked: it
  // ends unfound.
  if (!hasRange || !fIndexVector || rangeStart + 1 >= fIndexVector->size() || fTraverseDetails.macAddressToSearch == 0)
    return true;
  const uint64_t first = (*fIndexVector)[rangeStart].offset;
  // The second index entry's own record belongs to the run, because the search accepts an address
  // equal to it. Offsets 50 and 99 give records 50 to 99, so end is 100 and count is 50.
  const uint64_t end = uint64_t{(*fIndexVector)[rangeStart + 1].offset} + 1;
  // Offsets come from the file. Rejecting a reversed or overlong range keeps count from wrapping
  // and holds the allocation below to the section size, which has already passed the limit.
  if (!(first < end && end <= n)) {
    GXLOG_ERROR("TILE: corrupt index, first, %llu, end, %llu, numOfEntries, %llu\n", u64(first), u64(end), u64(n));
    return false;
  }
  const uint64_t count = end - first;
  std::unique_ptr<uint8_t[]> run(new (std::nothrow) uint8_t[count * es]);
  if (!run) return false;
  if (std::fseek(file, bodyStart + static_cast<long>(first * es), SEEK_SET) != 0 ||
      std::fread(run.get(), 1, count * es, file) < count * es) {
    GXLOG_ERROR("TILE: failed to read, %llu, %llu\n", 0ull, u64(count * es));
    return false;
  }
  // The outcome is not passed on: a match is in fAccessPoints by now, and a miss is a normal end.
  binarySearchAP(run.get(), static_cast<uint32_t>(count), static_cast<uint32_t>(es), fTraverseDetails);
  return true;
}

void GXWifiTileFile::onTraversingSection(FILE* file, const SectionHeader& section, const void* rawSection,
                                         const TraverseDetails& d) {
  // Only the base class's own walk calls this; the tile's traverseTileFile
  // replaces that walk.
  GXLOG("Generic", kGXLogStatus, "TILE: GXWifiTileFile, sectionId, %d, %s\n", section.sectionId,
        sectionIdToString(section.sectionId));
  const uint8_t* raw = static_cast<const uint8_t*>(rawSection);
  if (section.sectionId != kSectionTileAccessPointTable && section.sectionId != kSectionTileIndexMac) return;
  // The table header extends beyond the section header, so a section too short for it is ignored
  // before parsing.
  if (kSectionHeaderSize + uint64_t{section.headerSizeBytes} < TileTableHeader::kRecordSize) return;
  const TileTableHeader header = TileTableHeader::fromFile(raw);
  if (section.sectionId == kSectionTileAccessPointTable) {
    onTraversingTileAPTableHeader(header);
    if (d.isHeadersOnly) {
      GXLOG("Generic", kGXLogStatus, "TILE: headers only, avoid reading SectionID_TileAccessPointTable\n");
      return;
    }
  } else {
    onTraversingTileIndexHeader(header);
  }
  if (header.entrySizeInBytes < AccessPointEntry::kRecordSize) return;
  // The unique_ptr takes over the array and frees it on the early exits; a null result ends the
  // section quietly.
  std::unique_ptr<uint8_t[]> data(readDataEntries(file, section, 0, header.numOfEntries, header.entrySizeInBytes));
  if (!data) return;
  if (section.sectionId == kSectionTileIndexMac)
    GXLOG("Generic", kGXLogStatus, "TILE: tileMacIndexHeader, entrySizeInBytes, %u\n", header.entrySizeInBytes);
  for (uint32_t k = 0; k < header.numOfEntries; ++k) {
    const uint8_t* at = data.get() + uint64_t{k} * header.entrySizeInBytes;
    if (section.sectionId == kSectionTileAccessPointTable) {
      if (!d.isBinarySearch) onTraversingTileAPTableEntry(AccessPointEntry::fromFile(at));
    } else if (d.isHeadersOnly) {
      GXLOG("Generic", kGXLogStatus, "TILE: headers only, avoid reading SectionID_TileIndex_Mac\n");
      break;
    } else {
      onTraversingTileIndexEntry(AccessPointIndexEntry::fromFile(at));
    }
  }
}

// Keeps the altitudes for makeAccessPointLocation and empties the index, so entries of an earlier
// walk do not mix with the new ones. Cached access points stay.
void GXWifiTileFile::onTraversingTileHeader(const TileHeader& header) {
  GXTileFileWithTraversal::onTraversingTileHeader(header);
  fAltitude = header.altitude;
  fMinAltitude = header.minAltitude;
  fMaxAltitude = header.maxAltitude;
  if (!fIndexVector) fIndexVector = std::make_unique<AccessPointIndexEntryVector>();
  fIndexVector->clear();
  fTileHeader = header;
}

// Called before traverseTileFile compares the count with the section size, so the number is still
// unchecked. Capping the reservation at 1048576 entries limits what a wrong count can cost; a
// longer index grows through push_back.
void GXWifiTileFile::onTraversingTileIndexHeader(const TileIndexMacHeader& header) {
  GXTileFileWithTraversal::onTraversingTileIndexHeader(header);
  fIndexHeader = header;
  if (!fIndexVector) fIndexVector = std::make_unique<AccessPointIndexEntryVector>();
  fIndexVector->clear();
  // The count is the file's word; the section check bounds it first.
  fIndexVector->reserve(std::min<uint32_t>(header.numOfEntries, 1u << 20));
}

void GXWifiTileFile::onTraversingTileIndexEntry(const AccessPointIndexEntry& entry) {
  if (!fIndexVector) fIndexVector = std::make_unique<AccessPointIndexEntryVector>();
  GXLOG("Generic", kGXLogStatus, "TILE: idx, %3lu, %3u, mac, %s, offset, %u\n",
        static_cast<unsigned long>(fIndexVector->size()), fIndexHeader.numOfEntries,
        macText(entry.mac.toU64()).c_str(), entry.offset);
  fIndexVector->push_back(entry);
}

// Also restarts entryIndex, which numbers the entries in the log from 0 for the table that
// follows.
void GXWifiTileFile::onTraversingTileAPTableHeader(const TileAccessPointTable& header) {
  GXTileFileWithTraversal::onTraversingTileAPTableHeader(header);
  fAccessPointTableCount = header.numOfEntries;
  fAccessPointEntrySize = header.entrySizeInBytes;
  entryIndex = 0;
}

void GXWifiTileFile::onTraversingTileAPTableEntry(const AccessPointEntry& e) {
  double latitude = 0, longitude = 0;
  getSubCellLocation(e.y(), e.x(), latitude, longitude);
  const uint8_t* m = e.mac.octets;
  GXLOG("Generic", kGXLogStatus,
        "TILE: mac, %3u, mac,%x:%x:%x:%x:%x:%x, y, %3d, x, %3d, loc, %14.10lf, %14.10lf, unc, %.1lf, reach, %.1lf\n",
        entryIndex, m[0], m[1], m[2], m[3], m[4], m[5], static_cast<int>(e.y()), static_cast<int>(e.x()), latitude,
        longitude, decodeUncertainty(e.uncertaintyCode()), decodeReach(e.reachCode()));
  // Keyed by address, so of several records with the same address the last one reported stays.
  fAccessPoints[e.mac.toU64()] = e;
  ++entryIndex;
}

// ---- lookups ----

bool GXWifiTileFile::getAccessPointEntryForMacAddress_traverse(const std::string& text, uint64_t mac,
                                                               AccessPointEntry& out,
                                                               bool requireReadableWhileLocked) {
  // Answers from the cache if it can, otherwise searches the file once and looks in the cache
  // again. A cached record is returned even when the file is not accessible; out is written on
  // success alone.
  GXMutexGuard guard(mutex);
  const bool accessible = isAccessible(requireReadableWhileLocked);
  std::string path = getLocalFilePath();
  struct stat st{};
  // An existing localFilename takes precedence over the path from getLocalFilePath.
  if (!localFilename.empty() && ::stat(localFilename.c_str(), &st) == 0) {
    path = localFilename;
    GXLOG("Generic", kGXLogStatus,
          "TILE: getLocationEntryByMacAddress_traverse, prefer local file name because it exists, %s\n", path.c_str());
  }
  GXLOG("Generic", kGXLogStatus,
        "TILE: getLocationEntryByMacAddress_traverse, %s, cacheSize, %lu, doesNotExist, %d, isFileAccessible, %d\n",
        text.c_str(), static_cast<unsigned long>(fAccessPoints.size()), tileDoesNotExistOnTheServer, accessible);
  if (fAccessPoints.count(mac) == 0 && accessible && !tileDoesNotExistOnTheServer) {
    TraverseDetails d;
    d.message = "search";
    d.isBinarySearch = true;
    d.macAddressToSearch = mac;
    // The result is not used: what counts is whether the read left the record in fAccessPoints.
    readTileFileByFileName(path.c_str(), d);
  }
  const auto it = fAccessPoints.find(mac);
  if (it == fAccessPoints.end()) return false;
  out = it->second;
  return true;
}

// Looks the address up in a mapped file without stream reads. Unlike the traverse variant it takes
// no lock itself. A table with no index before it is searched from end to end, and damage found on
// the way ends the walk and marks the tile, after which later calls answer from the cache alone.
bool GXWifiTileFile::getAccessPointEntryForMacAddress_mmap(const GXMappedFile& mapped, const std::string& text,
                                                           uint64_t mac, AccessPointEntry& out, bool) {
  auto found = fAccessPoints.find(mac);
  if (found != fAccessPoints.end()) {
    out = found->second;
    return true;
  }
  if (mapped.address != nullptr && mapped.size > 0 && !corrupted) {
    const uint8_t* base = static_cast<const uint8_t*>(mapped.address);
    GXMappedFile walk;  // the mapping without its name: no copy per lookup
    walk.address = mapped.address;
    walk.size = mapped.size;
    AccessPointEntry key;
    // The reverse of recordMac: the highest of the six bytes goes first, so k = 0 shifts by 40 and
    // 0x010203040506 starts with 01.
    for (int k = 0; k < 6; ++k) key.mac.octets[k] = static_cast<uint8_t>(mac >> (8 * (5 - k)));
    AccessPointIndexEntry indexKey;
    indexKey.mac = key.mac;
    bool haveIndex = false;
    TileTableHeader index;
    const uint8_t* indexRecords = nullptr;
    // The caller holds the mutex: the mark is read once and set here (or by
    // the section walk, which then ends).
    const auto corrupt = [&](const char* what, uint64_t at, uint64_t readTo) {
      GXLOG_ERROR("TILE: corrupt header, %s, size, %zd, readto, %lld, %d\n", what, static_cast<ssize_t>(mapped.size),
                  static_cast<long long>(at), static_cast<int>(readTo));
      markCorrupted();
    };
    SectionHeader section;
    // g is taken from readPos before fileGetNextSection advances it, so in the body it is the
    // start of the section just returned.
    for (uint64_t g = walk.readPos; fileGetNextSection(walk, section); g = walk.readPos) {
      // fileGetNextSection has checked that the whole section lies in the file.
      const uint8_t* at = base + g;
      const uint8_t* records = at + kSectionHeaderSize + section.headerSizeBytes;
      if (section.sectionId == kSectionTileIndexMac || section.sectionId == kSectionTileAccessPointTable) {
        if (kSectionHeaderSize + uint64_t{section.headerSizeBytes} < TileTableHeader::kRecordSize) {
          corrupt(section.sectionId == kSectionTileIndexMac ? "TileIndexMac" : "TileAcessPointTable", g, 20);
          break;
        }
      }
      if (section.sectionId == kSectionTileIndexMac) {
        index = TileTableHeader::fromFile(at);
        if (index.entrySizeInBytes < AccessPointIndexEntry::kRecordSize ||
            uint64_t{index.numOfEntries} * index.entrySizeInBytes > section.sizeBytes) {
          corrupt("binarySearchIndex_mmap", g, uint64_t{index.numOfEntries} * index.entrySizeInBytes);
          break;
        }
        haveIndex = true;
        indexRecords = records;
      } else if (section.sectionId == kSectionTileAccessPointTable) {
        const TileTableHeader table = TileTableHeader::fromFile(at);
        const uint64_t n = table.numOfEntries;
        if (table.entrySizeInBytes < AccessPointEntry::kRecordSize ||
            n * table.entrySizeInBytes > section.sizeBytes) {
          corrupt("TileAcessPointTable", g, n * table.entrySizeInBytes);
          break;
        }
        // The range for a table without an index: the whole of it. Otherwise
        // binarySearchIndex_mmap overwrites both values.
        uint32_t first = 0, end = table.numOfEntries;
        if (haveIndex) {
          if (!binarySearchIndex_mmap(indexRecords, index.numOfEntries, index.entrySizeInBytes, indexKey, first,
                                      end)) {
            GXLOG("Generic", kGXLogStatus,
                  "TILE: getLocationEntryByMacAddress_mmap, not found in index, a, %u, b, %u, %s\n", first, end,
                  text.c_str());
            // Goes on to the next section; an address missing from the index is no damage.
            continue;
          }
          // The offsets are the file's word: a reversed pair would wrap the count below, and one
          // past n would leave the table.
          if (!(first < end && end <= n)) {
            corrupt("binarySearchIndex_mmap", g, end);
            break;
          }
        }
        uint64_t count = 0;
        // end is part of the range. Offsets 50 and 99 give 99 - 50 + 1 = 50 records in a table of
        // 200. In a table of 100, end + 1 reaches n, and the other branch gives 100 - 50, the same
        // 50.
        if (uint64_t{end} + 1 < n) {
          count = uint64_t{end} - first + 1;
        } else {
          count = n - std::min<uint64_t>(first, n);
          GXLOG("Generic", kGXLogWarning, "TILE: existing check fail\n");
        }
        if (count == 0) {
          GXLOG("Generic", kGXLogStatus, "TILE: getLocationEntryByMacAddress_mmap, nothing to search, a, %u, b, %u, %s\n",
                first, end, text.c_str());
          continue;
        }
        const uint64_t es = table.entrySizeInBytes;
        // The last test before pointer arithmetic on the mapping: the run must end inside the
        // section's records, whose place in the file has already been checked.
        if (es < AccessPointEntry::kRecordSize || (uint64_t{first} + count) * es > section.sizeBytes) {
          corrupt("binarySearchData", g, count * es);
          break;
        }
        AccessPointEntry entry;
        if (binarySearchData(records + uint64_t{first} * es, static_cast<uint32_t>(count), static_cast<uint32_t>(es),
                             key, entry))
          fAccessPoints[mac] = entry;
      }
    }
  }
  found = fAccessPoints.find(mac);
  const bool isFound = found != fAccessPoints.end();
  if (isFound) out = found->second;
  GXLOG("Generic", kGXLogStatus, "TILE: getLocationEntryByMacAddress_mmap, mac, %s, isFound, %d, tile, %s, entry, %s\n",
        text.c_str(), isFound, tileId.toString().c_str(), isFound ? describe(out).c_str() : "");
  return isFound;
}

// Returns an empty map when the address is not found, otherwise one entry under the text exactly
// as the caller wrote it, not in a normalised form.
std::map<std::string, GXWifiAPLocation> GXWifiTileFile::getAccessPointLocationsForMacAddress(
    const std::string& text, uint64_t mac, bool requireReadableWhileLocked) {
  GXMutexGuard guard(mutex);
  std::map<std::string, GXWifiAPLocation> result;
  AccessPointEntry entry;
  if (getAccessPointEntryForMacAddress_traverse(text, mac, entry, requireReadableWhileLocked))
    result.emplace(text, makeAccessPointLocation(text, entry));
  return result;
}

// Combines the record with values of the whole tile: the altitudes come from the tile header, so a
// walk must have met it before this is called. The sub-cell numbers y and x are turned into
// degrees by getSubCellLocation.
GXWifiAPLocation GXWifiTileFile::makeAccessPointLocation(const std::string& text, const AccessPointEntry& entry) {
  GXMutexGuard guard(mutex);
  double latitude = 0, longitude = 0;
  getSubCellLocation(entry.y(), entry.x(), latitude, longitude);
  // The address comes from the caller's text if that parses, and from the record if not, so a
  // differently written address still yields a usable location.
  const transit::GXMacAddress::ParseResult parsed = transit::GXMacAddress::tryFromColonSeparatedString(text);
  const transit::GXMacAddress address = parsed.ok ? parsed.address : transit::GXMacAddress(entry.mac.toU64());
  GXWifiAPLocation location(address, latitude, longitude, fAltitude, decodeUncertainty(entry.uncertaintyCode()),
                            std::fabs(fMinAltitude - fMaxAltitude),
                            static_cast<int32_t>(decodeReach(entry.reachCode())), -1, 0, generationTime, 64);
  location.runtimeMetadata.locationWasFoundInTile = true;
  return location;
}
