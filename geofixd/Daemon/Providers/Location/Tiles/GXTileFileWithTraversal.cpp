/*
 * Walks the sections of a tile file and takes the tile's position, key, version, generation time
 * and lifetime from its header sections. A section is a fixed prefix, the rest of its header and
 * then a body. The stream walk loads the first two into a buffer and leaves the body for
 * onTraversingSection to fetch, while the mapped walk just moves readPos from one section to the
 * next. Both walks test header sections against the same table of record sizes. The header
 * callbacks fill tileId, on which getSubCellLocation builds, so a header has to be taken before
 * any access point position means anything.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <optional>
#include <memory>
#include <new>
#include <random>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/keybag/FileProtection.h"

using namespace GXTilesManager_Type;

namespace {

// Stands in for an age below 1 in a plain tile header; the other two header kinds do not use it.
constexpr int32_t kDefaultExpirationAge = 1209600;
constexpr int32_t kLocationExpirationSpread = 86400;

// Gives 0 to 86399. The generator is per thread, so calls need no lock, and it is seeded once, on
// the thread's first call.
int32_t expirationSpread() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return static_cast<int32_t>(generator() % kLocationExpirationSpread);
}

// Header times count from the Unix epoch, while generationTime is compared with
// GXCommonGetCurrentReferenceTime, so the offset between the two has to come off first.
double toAbsolute(uint64_t unixSeconds) { return static_cast<double>(unixSeconds) - kGXCommonUnixToReferenceOffset; }

// The record size a header section must reach; 0 for the other kinds.
size_t headerRecordSize(uint16_t id) {
  // The fromFile calls decode a whole record from the section's first byte, so a header kind
  // missing here would be decoded without a length check. The 0 for other kinds also tells the
  // stream walk that the section does not end a headers-only walk.
  switch (id) {
    case kSectionTileHeader: return TileHeader::kRecordSize;
    case kSectionTileHeaderLocation: return TileHeaderLocation::kRecordSize;
    case kSectionTileHeaderKeyLatLon: return TileHeaderKeyLatLon::kRecordSize;
    default: return 0;
  }
}

}  // namespace

GXTileFileWithTraversal::GXTileFileWithTraversal(uint32_t tileType, BasicMutex& mutex_,
                                                 GXTileDownloadPolicy* downloadPolicy_)
    : GXTileFile(tileType, mutex_, downloadPolicy_) {}

// Takes no lock, so no other thread may still be inside withKeptMapping. With nothing kept, the
// close does nothing.
GXTileFileWithTraversal::~GXTileFileWithTraversal() { closeMappedFile(fKeptMapping); }

// Expects the tile's mutex to be held, as withKeptMapping does, and no mapping to be kept yet.
bool GXTileFileWithTraversal::openKeptMapping() {
  if (!openMappedFile(fKeptMapping)) return false;
  ::close(fKeptMapping.fd);
  // closeMappedFile closes any descriptor that is not negative. Left in place, the old number
  // could by then belong to another open file, which would be closed instead.
  fKeptMapping.fd = -1;
  return true;
}

// Pointers into the mapping that a withKeptMapping callback has stored are dead after this. The
// mutex is recursive, so a thread inside such a callback is not held back and would unmap the
// bytes it is using.
void GXTileFileWithTraversal::releaseKeptMapping() {
  GXMutexGuard guard(mutex);
  if (fKeptMapping.address == nullptr) return;
  GXLOG("Generic", kGXLogStatus, "TILE: releaseKeptMapping, %s\n", fKeptMapping.path.c_str());
  closeMappedFile(fKeptMapping);
}

// A true for something that cannot be measured means only "not known to be too short"; the count
// returned by fread then has to catch a short body. For a regular file the end may touch the
// file's end: start 100 with 50 bytes fits a file of 150 bytes, 51 bytes do not.
bool GXTileFileWithTraversal::bodyFits(FILE* file, long bodyStart, uint64_t bodyBytes) {
  struct stat st{};
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // a pipe cannot be measured
  return bodyStart >= 0 && static_cast<uint64_t>(bodyStart) + bodyBytes <= static_cast<uint64_t>(st.st_size);
}

namespace {

// The size of a regular file, measured once per walk; none for a pipe.
std::optional<uint64_t> regularFileSize(FILE* file) {
  struct stat st{};
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

// Expects the stream at the start of the file, because readBytes counts from 0 and is later used
// as an absolute offset. The loop ends at the end of the data, on a broken section, or when
// isTraversing is cleared, which a callback may do to stop early; that last case still returns
// true.
bool GXTileFileWithTraversal::traverseTileFile(FILE* file, const TraverseDetails& traverseDetails) {
  GXMutexGuard guard(mutex);
  // Kept as a member because the header callbacks get no details argument, and the headers-only
  // test below reads it from here.
  details = traverseDetails;
  isTraversing = true;
  GXLOG("Generic", kGXLogStatus,
        "TILE: traverseTileFile, start, message, %s, isHeadersOnly, %d, isBinarySearch, %d, macAddressToSearch, "
        "%012llx\n",
        details.message.c_str(), details.isHeadersOnly, details.isBinarySearch,
        static_cast<unsigned long long>(details.macAddressToSearch));
  // A file that could not be opened says nothing about its content, so the tile is not marked
  // corrupted, unlike the empty file below.
  if (file == nullptr) {
    GXLOG_ERROR("TILE: traverseTileFile, can't open tile\n");
    isTraversing = false;
    return false;
  }
  {
    // Peeks at one byte and pushes it back, so the first section is still read from its first
    // byte.
    const int c = std::fgetc(file);
    if (c == EOF) {
      GXLOG_ERROR("TILE: traverseTileFile, file is empty\n");
      // No bytes are no tile either: as broken as a short file.
      markCorrupted();
      isTraversing = false;
      return false;
    }
    std::ungetc(c, file);
  }

  bool result = true;
  unsigned long readBytes = 0;
  const std::optional<uint64_t> fileSize = regularFileSize(file);
  while (isTraversing) {
    uint8_t raw[kSectionHeaderSize];
    const size_t got = std::fread(raw, 1, sizeof raw, file);
    if (got < sizeof raw) break;  // the end, or a trailing fragment that is ignored
    readBytes += got;
    const SectionHeader section = SectionHeader::fromFile(raw);
    GXLOG("Generic", kGXLogStatus,
          "TILE: thisSection, message, %s, readBytes, %lu, section, signature, 0x%x, sectionId, %d, sizeBytes, %d, "
          "headerSizeBytes, %d, name, %s\n",
          details.message.c_str(), readBytes, section.signature, section.sectionId,
          static_cast<int>(section.sizeBytes), static_cast<int>(section.headerSizeBytes),
          sectionIdToString(section.sectionId));
    if (section.signature != kSectionSignature) {
      GXLOG_ERROR("TILE: Invalid section signature, readBytes, %lu, section, signature, 0x%x, sectionId, %d, "
                  "sizeBytes, %d\n",
                  readBytes, section.signature, section.sectionId, static_cast<int>(section.sizeBytes));
      result = false;
      break;
    }
    // Both lengths come from the file, so the limit is tested before a buffer is sized from them.
    // A total equal to the limit is refused too.
    const uint64_t total = section.totalBytes();
    if (total >= kMaxSectionAllocationSize) {
      GXLOG_ERROR("TILE: invalid tile file, bad allocation size, totalBytesInSection, %lu, maxAllocationSize, %lu\n",
                  static_cast<unsigned long>(total), static_cast<unsigned long>(kMaxSectionAllocationSize));
      result = false;
      break;
    }
    // headerSizeBytes does not count the fixed prefix, so the prefix is added before comparing
    // with the record size, which does count it.
    const size_t wanted = kSectionHeaderSize + section.headerSizeBytes;
    const size_t record = headerRecordSize(section.sectionId);
    if (wanted < record) {
      GXLOG_ERROR("TILE: failed to read pSectionH, %lu, %lu\n", static_cast<unsigned long>(wanted),
                  static_cast<unsigned long>(record));
      result = false;
      break;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[wanted]);
    if (!buffer) {
      GXLOG_ERROR("TILE: failed to allocate memory for, %lu\n", static_cast<unsigned long>(wanted));
      result = false;
      break;
    }
    // The prefix has already left the stream; copying it back to the front gives the callbacks the
    // header laid out as in the file, with record offsets counted from the signature.
    std::memcpy(buffer.get(), raw, sizeof raw);
    const size_t headerGot = std::fread(buffer.get() + sizeof raw, 1, section.headerSizeBytes, file);
    readBytes += headerGot;
    if (headerGot < section.headerSizeBytes) {
      GXLOG_ERROR("TILE: failed to read pSectionH, %lu, %lu\n", static_cast<unsigned long>(headerGot),
                  static_cast<unsigned long>(section.headerSizeBytes));
      result = false;
      break;
    }
    GXLOG("Generic", kGXLogStatus, "TILE: section, signature, 0x%x, sectionId, %d, headerSizeBytes, %u, sizeBytes, %u\n",
          section.signature, section.sectionId, section.headerSizeBytes, section.sizeBytes);
    // Where the walk stands (as ftell would say, without asking the kernel).
    const unsigned long bodyStart = readBytes;
    // Seeking past the end of a regular file succeeds, so without this test a cut-off body would
    // look like a normal end of the file at the next read. With a body start of 120, a body of 500
    // and a file of 600 bytes, 620 > 600 fails here, before any callback sees the section.
    if (fileSize && static_cast<uint64_t>(bodyStart) + section.sizeBytes > *fileSize) {
      GXLOG_ERROR("TILE: ERROR: failed to fseek to, currentFileOffset, %lu, %u\n", static_cast<unsigned long>(bodyStart),
                  section.sizeBytes);
      result = false;
      break;
    }

    // Runs before the typed header callbacks, so for a header section tileId still holds its
    // earlier value here. The stream stands at the first byte of the body, and the callback may
    // read or seek freely. The buffer lives only for this round, so a callback must copy what it
    // wants to keep.
    onTraversingSection(file, section, buffer.get(), details);
    switch (section.sectionId) {
      case kSectionTileHeaderKeyLatLon:
        onTraversingTileHeaderKeyLatLon(TileHeaderKeyLatLon::fromFile(buffer.get()));
        break;
      case kSectionTileHeaderLocation:
        onTraversingTileHeaderLocation(TileHeaderLocation::fromFile(buffer.get()));
        break;
      case kSectionTileHeader:
        onTraversingTileHeader(TileHeader::fromFile(buffer.get()));
        break;
      default:
        break;
    }
    // Any of the three header kinds ends a headers-only walk, after its callback has run; other
    // sections before it are passed over.
    if (record != 0 && details.isHeadersOnly) isTraversing = false;

    // Computed from the body's start and not from the stream, so it does not matter how much of
    // the body a callback has read.
    readBytes = bodyStart + section.sizeBytes;
    // A walk that has what it came for does not move on.
    if (!isTraversing) break;
    // A stream that cannot seek fails here, so on a pipe the walk succeeds only if it is stopped
    // within its first section.
    if (std::fseek(file, static_cast<long>(readBytes), SEEK_SET) != 0) {
      GXLOG_ERROR("TILE: ERROR: failed to fseek to, currentFileOffset, %lu, %u\n", static_cast<unsigned long>(bodyStart),
                  section.sizeBytes);
      result = false;
      break;
    }
  }
  // Failures inside the loop come together here, so a new check only has to clear result and
  // break. A walk stopped by a callback leaves result true and the tile unmarked.
  if (!result) markCorrupted();
  isTraversing = false;
  GXLOG("Generic", kGXLogStatus, "TILE: traverseTileFile, done\n");
  return result;
}

// Only logs. An override that wants the body can read it from the stream, for example with
// readDataEntries.
void GXTileFileWithTraversal::onTraversingSection(FILE*, const SectionHeader& section, const void*,
                                                  const TraverseDetails&) {
  GXLOG("Generic", kGXLogStatus, "TILE: GXTileFile, sectionId, %d, %s\n", section.sectionId,
        sectionIdToString(section.sectionId));
}

// Replaces the position and key the tile had before, but leaves tileType and the path alone. The
// version is stored without being judged.
void GXTileFileWithTraversal::takeHeaderIdentity(uint32_t x, uint32_t y, int32_t headerVersion,
                                                 uint64_t headerGenerationTime, sec_key_t key) {
  tileId.tileX = static_cast<int32_t>(x);
  tileId.tileY = static_cast<int32_t>(y);
  tileId.secondaryKey = key;
  version = headerVersion;
  generationTime = toAbsolute(headerGenerationTime);
}

// A plain header carries no key, so any key the tile had is cleared. An age of 0 or less becomes
// 1209600; an age of 3600 stays 3600.
void GXTileFileWithTraversal::onTraversingTileHeader(const TileHeader& h) {
  takeHeaderIdentity(h.x, h.y, h.version, h.generationTime, TileId::kNoKey);
  expirationAge = h.expirationAge >= 1 ? h.expirationAge : kDefaultExpirationAge;
  GXLOG("Generic", kGXLogStatus,
        "TILE: tile, version, %d, y, %u, x, %u, corner, %.8f, %.8f, detlas, %.2f, %.2f, altitude, %f,  minAltitude, "
        "%f, maxAltitude, %f, numOfInputPoints, %d, generationTime, %.1f, expirationAge, %d, %d, age, %.1lf\n",
        h.version, h.y, h.x, h.cornerLatitude, h.cornerLongitude, h.deltaLatitude, h.deltaLongitude, h.altitude,
        h.minAltitude, h.maxAltitude, static_cast<int>(h.numOfInputPoints), generationTime, h.expirationAge,
        expirationAge, GXCommonGetCurrentReferenceTime() - generationTime);
}

// The spread is drawn anew on each call, so reading the same file twice usually gives two
// different expirationAge values.
void GXTileFileWithTraversal::onTraversingTileHeaderLocation(const TileHeaderLocation& h) {
  takeHeaderIdentity(h.x, h.y, h.version, h.generationTime, TileId::kNoKey);
  // Spread the refreshes of tiles made in one run over a day; the addition
  // is done wide so that a huge stored age cannot overflow.
  const int64_t spread = int64_t{h.expirationAge} + expirationSpread();
  // The spread is never negative, so only the upper end needs a limit. A stored 1209600 with a
  // spread of 5000 gives 1214600; a stored INT32_MAX stays INT32_MAX.
  expirationAge = static_cast<int32_t>(spread > INT32_MAX ? INT32_MAX : spread);
  GXLOG("Generic", kGXLogStatus, "TILE: tile.location, tileid, %s, serverName, %s\n", tileId.toString().c_str(),
        tileId.getServerFileName().c_str());
  GXLOG("Generic", kGXLogStatus,
        "TILE: tile.location, version, %d, y, %u, x, %u, corner, %.8f, %.8f, detlas, %.2f, %.2f, generationTime, "
        "%.1f, expirationAge, %d, age, %.1lf\n",
        h.version, h.y, h.x, h.cornerLatitude, h.cornerLongitude, h.deltaLatitude, h.deltaLongitude, generationTime,
        expirationAge, GXCommonGetCurrentReferenceTime() - generationTime);
}

// The key is kept only if the registered set for this tile type is keyed; with an unkeyed or
// unregistered set the tile gets kNoKey, though the log still shows the key from the file. The age
// is taken as stored, with neither the default nor the spread of the other header kinds.
void GXTileFileWithTraversal::onTraversingTileHeaderKeyLatLon(const TileHeaderKeyLatLon& k) {
  const TileHeaderLocation& h = k.location;
  const GXTilesSet* set = GXTilesSet::getTilesSet(tileId.tileType);
  takeHeaderIdentity(h.x, h.y, h.version, h.generationTime,
                     set != nullptr && set->isKeyed ? k.sec_key : TileId::kNoKey);
  expirationAge = h.expirationAge;
  GXLOG("Generic", kGXLogStatus, "TILE: onTraversingTileHeaderKeyLatLon, tileid, %s\n", tileId.toString().c_str());
  GXLOG("Generic", kGXLogStatus,
        "TILE: tile.keylatlon, version, %d, y, %u, x, %u, corner, %.8f, %.8f, detlas, %.2f, %.2f, generationTime, "
        "%.1f, expirationAge, %d, age, %.1lf, sec_key, %016llx\n",
        h.version, h.y, h.x, h.cornerLatitude, h.cornerLongitude, h.deltaLatitude, h.deltaLongitude, generationTime,
        expirationAge, GXCommonGetCurrentReferenceTime() - generationTime,
        static_cast<unsigned long long>(k.sec_key));
}

// Starts the numbering of index entries. traverseTileFile does not call this or the three
// callbacks after it; whoever decodes the index or the table must call the header callback before
// its entries.
void GXTileFileWithTraversal::onTraversingTileIndexHeader(const TileIndexMacHeader& h) {
  entryIndex = 0;
  GXLOG("Generic", kGXLogStatus,
        "TILE: tileMacIndexHeader, headerSizeBytes, %u, tileMacIndexHeader, entrySizeInBytes, %u, numOfEntries, %u\n",
        h.section.headerSizeBytes, h.entrySizeInBytes, h.numOfEntries);
}

void GXTileFileWithTraversal::onTraversingTileIndexEntry(const AccessPointIndexEntry& e) {
  const uint8_t* m = e.mac.octets;
  GXLOG("Generic", kGXLogStatus, "TILE: idx, %3u, mac,%x:%x:%x:%x:%x:%x, offset, %u\n", entryIndex, m[0], m[1], m[2],
        m[3], m[4], m[5], e.offset);
  // An override that does not call this version has to advance the counter itself if it relies on
  // entryIndex.
  ++entryIndex;
}

// Shares entryIndex with the index section, so the entries of the two sections cannot be
// interleaved without mixing up their numbers.
void GXTileFileWithTraversal::onTraversingTileAPTableHeader(const TileAccessPointTable& h) {
  entryIndex = 0;
  GXLOG("Generic", kGXLogStatus,
        "TILE: tileAccessPointTable, headerSizeBytes, %u, tileAccessPointTable, entrySizeInBytes, %u, numOfEntries, "
        "%u\n",
        h.section.headerSizeBytes, h.entrySizeInBytes, h.numOfEntries);
}

// The location is worked out for the log line alone. It builds on tileId, so it is meaningful only
// once a header callback has filled that in.
void GXTileFileWithTraversal::onTraversingTileAPTableEntry(const AccessPointEntry& e) {
  double latitude = 0;
  double longitude = 0;
  getSubCellLocation(e.y(), e.x(), latitude, longitude);
  const uint8_t* m = e.mac.octets;
  GXLOG("Generic", kGXLogStatus, "TILE: mac, %3u, mac,%x:%x:%x:%x:%x:%x, y, %3d, x, %3d, loc, %14.10lf, %14.10lf\n",
        entryIndex, m[0], m[1], m[2], m[3], m[4], m[5], static_cast<int>(e.y()), static_cast<int>(e.x()), latitude,
        longitude);
  ++entryIndex;
}

// The range is measured from the stream's current position, so call this with the stream at the
// start of the body, where onTraversingSection finds it. Offset 10, 5 entries and 8 bytes per
// entry skip 80 bytes and read 40, so the body must hold at least 120. A null alone does not mean
// a corrupted tile: a failed allocation, seek or read returns null without marking it.
uint8_t* GXTileFileWithTraversal::readDataEntries(FILE* file, const SectionHeader& section, uint32_t entriesOffset,
                                                  uint32_t entriesNumToRead, uint32_t entrySize) {
  GXLOG("Generic", kGXLogStatus, "TILE: read data, sectionId, %d, entriesOffset, %u, entriesNumToRead, %u\n",
        section.sectionId, entriesOffset, entriesNumToRead);
  const uint64_t skip = uint64_t{entriesOffset} * entrySize;
  const uint64_t size = uint64_t{entriesNumToRead} * entrySize;
  const long position = file != nullptr ? std::ftell(file) : -1;
  if (position < 0 || skip + size > section.sizeBytes || !bodyFits(file, position, skip + size)) {
    GXLOG_ERROR("TILE: ERROR: failed to skip entries pre read, %u, ret, %d\n", entriesOffset, -1);
    markCorrupted();
    return nullptr;
  }
  // Asking for no entries is a success: the caller gets a one-byte buffer, which it must still
  // free.
  uint8_t* buffer = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
  if (buffer == nullptr) return nullptr;
  const int ret = std::fseek(file, static_cast<long>(skip), SEEK_CUR);
  if (ret != 0) {
    GXLOG_ERROR("TILE: ERROR: failed to skip entries pre read, %u, ret, %d\n", entriesOffset, ret);
    delete[] buffer;
    return nullptr;
  }
  // Catches what bodyFits could not: a stream without a known size, or a file that shrank after it
  // was measured.
  const size_t got = std::fread(buffer, 1, size, file);
  if (got < size) {
    GXLOG_ERROR("TILE: ERROR: failed to read bytes, %u, %u\n", static_cast<unsigned>(got), static_cast<unsigned>(size));
    delete[] buffer;
    return nullptr;
  }
  return buffer;
}

// On success the caller owns both the mapping and the descriptor. On failure it gets null, size 0
// and fd -1, and pathUsed is left untouched.
void* GXTileFileWithTraversal::mmapTile(uint64_t& size, int& fd, std::string* pathUsed) {
  size = 0;
  fd = -1;
  std::string path;
  struct stat st{};
  // A local file name that is set but no longer exists falls back to getLocalFilePath.
  if (!localFilename.empty() && ::stat(localFilename.c_str(), &st) == 0) {
    path = localFilename;
    GXLOG("Generic", kGXLogStatus, "TILE: mmapTile, prefer local file name because it exists, %s\n", path.c_str());
  } else {
    path = getLocalFilePath();
  }
  plat::StatusOr<int> opened = plat::FileProtection::open(path.c_str(), O_RDONLY);
  if (!opened.ok()) {
    GXLOG_ERROR("TILE: mmapTile, can't open, %s, errno, %d, %s\n", path.c_str(),
                static_cast<int>(opened.status().code()), opened.status().toString().c_str());
    return nullptr;
  }
  const int file = opened.value();
  // Measures the opened file and not the path, since the path may have come to name another file
  // since the stat above; the mapping must have the size of the file it maps.
  if (::fstat(file, &st) != 0) {
    const int error = errno;
    GXLOG_ERROR("TILE: can't stat, %s, errno, %d, %s\n", path.c_str(), error, std::strerror(error));
    ::close(file);
    return nullptr;
  }
  // An empty file cannot be mapped; it is as broken as a short one.
  void* address = st.st_size > 0 ? ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, file, 0)
                                 : MAP_FAILED;
  // MAP_FAILED is not a null pointer, so it is turned into null here for callers that test for
  // null.
  if (address == MAP_FAILED) {
    GXLOG_ERROR("TILE: mmapTile, can't map, %s, size, %lld\n", path.c_str(), static_cast<long long>(st.st_size));
    ::close(file);
    return nullptr;
  }
  size = static_cast<uint64_t>(st.st_size);
  fd = file;
  if (pathUsed != nullptr) *pathUsed = path;
  return address;
}

// Overwrites `mapped` without closing it, so a mapping still open in it would be leaked; call
// closeMappedFile first. Success leaves readPos at 0, ready for fileGetNextSection.
bool GXTileFileWithTraversal::openMappedFile(GXMappedFile& mapped) {
  mapped = GXMappedFile{};
  std::string path;
  void* address = mmapTile(mapped.size, mapped.fd, &path);
  if (address == nullptr) {
    mapped = GXMappedFile{};
    return false;
  }
  mapped.path = path;
  mapped.address = address;
  return true;
}

// Works on a mapping whose descriptor is already closed, and a second call does nothing because
// the reset clears both handles. The size must still be the one that was mapped, since munmap
// needs it.
bool GXTileFileWithTraversal::closeMappedFile(GXMappedFile& mapped) {
  if (mapped.fd >= 0) ::close(mapped.fd);
  if (mapped.address != nullptr) ::munmap(mapped.address, static_cast<size_t>(mapped.size));
  mapped = GXMappedFile{};
  return true;
}

// Moves readPos past the whole section, so a caller that wants the section's bytes must note
// readPos before the call. With 300 bytes mapped and a first section of 120, readPos goes from 0
// to 120 and 180 bytes are left. False means the end or a broken section; only the broken one
// marks the tile corrupted.
bool GXTileFileWithTraversal::fileGetNextSection(GXMappedFile& mapped, SectionHeader& out) {
  if (mapped.address == nullptr || mapped.readPos >= mapped.size) {
    out = SectionHeader{kSectionSignature, 0, 0, 0};
    return false;
  }
  const uint64_t left = mapped.size - mapped.readPos;
  // A leftover shorter than a section header counts as corruption here, whereas the stream walk
  // ignores such a fragment.
  if (left < kSectionHeaderSize) {
    GXLOG_ERROR("TILE: corrupt header, fileGetNextSection, size, %zd, readto, %lld, %d\n",
                static_cast<ssize_t>(mapped.size), static_cast<long long>(mapped.readPos),
                static_cast<int>(kSectionHeaderSize));
    markCorrupted();
    return false;
  }
  const uint8_t* at = static_cast<const uint8_t*>(mapped.address) + mapped.readPos;
  out = SectionHeader::fromFile(at);
  if (out.signature != kSectionSignature) {
    GXLOG_ERROR("TILE: Invalid section signature, readBytes, %lu, section, signature, 0x%x, sectionId, %d, "
                "sizeBytes, %d\n",
                static_cast<unsigned long>(mapped.readPos), out.signature, out.sectionId,
                static_cast<int>(out.sizeBytes));
    markCorrupted();
    return false;
  }
  // The total is compared with the bytes left, so a section may end exactly at the end of the
  // mapping. The record test lets callers decode a returned header section with its fromFile.
  const size_t record = headerRecordSize(out.sectionId);
  if (out.totalBytes() > left || kSectionHeaderSize + out.headerSizeBytes < record) {
    GXLOG_ERROR("TILE: corrupt header, fileGetNextSection, size, %zd, readto, %lld, %d\n",
                static_cast<ssize_t>(mapped.size), static_cast<long long>(mapped.readPos),
                static_cast<int>(out.totalBytes()));
    markCorrupted();
    return false;
  }
  // Reached only when the section passed each test; after a failure readPos stays put, so another
  // call fails at the same place.
  mapped.readPos += out.totalBytes();
  return true;
}

void GXTileFileWithTraversal::getSubCellLocation(uint32_t y, uint32_t x, double& latitude, double& longitude) const {
  const double deltaLat = getDeltaLat();
  const double deltaLon = getDeltaLon();
  const double rows = getSubGridHeight();
  const double columns = getSubGridWidth();
  latitude = tileId.getSouthwestLatitude() + deltaLat * y / rows + deltaLat / rows * 0.5;
  longitude = tileId.getSouthwestLongitude() + deltaLon * x / columns + deltaLon / columns * 0.5;
}
