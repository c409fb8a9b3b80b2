/*
 * Reads Wi-Fi tiles through a read-only memory mapping and writes them back in the same layout. A
 * tile is a run of sections, each opened by a 12-byte header: the tile header, an index of MACs,
 * and the access point table. parseHeader maps a file and passes the handle to parseWifiTile,
 * which walks the sections and reports what it finds through callbacks. Failures to open or map
 * throw, while a malformed section is logged and makes the walk return false. writeWifiTile builds
 * the whole tile as a string, and its field order and sizes must stay in step with the reader.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include <boost/endian/conversion.hpp>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/value/SaturatingCast.h"

using namespace GXTilesManager_Type;
using JsonRecord = GX::Log::JSON::object_ostream;

namespace {

constexpr double kSecondsFrom1970To2001 = 978307200;

// if constexpr drops the branch not taken, so a section header needs no kRecordSize member of the
// kind that the other records supply.
template <class Record>
constexpr uint64_t recordSize() {
  if constexpr (std::is_same_v<Record, SectionHeader>) {
    return kSectionHeaderSize;
  } else {
    return Record::kRecordSize;
  }
}

// Only logs; the caller still has to return false itself. The extra writer is optional, and an
// empty one is skipped.
void parseError(const char* message, const std::string& path, const std::function<void(JsonRecord&)>& more = {}) {
  GX::Log::writeRecord("Tiles", kGXLogError, __PRETTY_FUNCTION__, 0, message, [&](JsonRecord& r) {
    r.write("filepath", path);
    if (more) more(r);
  });
}

}  // namespace

// Resetting the fields makes a second call do nothing, since a null address and a negative
// descriptor skip both system calls.
void GXWifiTileParser::MemoryMappedFileHandle::close() {
  if (address != nullptr && size != 0) ::munmap(const_cast<uint8_t*>(address), static_cast<size_t>(size));
  if (fd >= 0) ::close(fd);
  path.clear();
  size = 0;
  fd = -1;
  address = nullptr;
}

std::unique_ptr<GXWifiTileParser::MemoryMappedFileHandle> GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(
    const std::string& path) {
  GX::Log::writeRecord("Tiles", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                       ("Opening and memory mapping " + path).c_str(),
                       [&](JsonRecord& r) { r.write("filepath", path); });
  auto handle = std::make_unique<MemoryMappedFileHandle>();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw GXMemoryMappedFileError(errno, path);
  handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle->fd < 0) throw GXMemoryMappedFileError(errno, path);
  // The size comes from the open descriptor rather than from the path, so it belongs to the very
  // file being mapped, even if the path was replaced after the first stat.
  if (::fstat(handle->fd, &st) != 0) throw GXMemoryMappedFileError(errno, path);
  handle->size = st.st_size;
  // mmap rejects a length of zero, so an empty file ends in the exception and never yields a
  // handle.
  void* mapped = ::mmap(nullptr, static_cast<size_t>(handle->size), PROT_READ, MAP_PRIVATE, handle->fd, 0);
  if (mapped == MAP_FAILED) throw GXMemoryMappedFileError(errno, path);
  handle->address = static_cast<const uint8_t*>(mapped);
  handle->path = path;
  return handle;
}

template <class Record>
Record GXWifiTileParser::readNextBlock(const MemoryMappedFileHandle& handle, uint64_t offset) {
  constexpr uint64_t needed = recordSize<Record>();
  const uint64_t size = static_cast<uint64_t>(handle.size);
  // The offset is compared first because the subtraction is unsigned and would wrap if the offset
  // lay past the end. With 100 bytes and offset 95, 5 are left, too few for a 12-byte section
  // header, so the call throws.
  if (offset > size || size - offset < needed) {
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Not enough data left to read block.",
                         [&](JsonRecord& r) {
                           r.write("filepath", handle.path, "bytesRead", offset, "bytesNeeded", needed, "filesSize",
                                   handle.size);
                         });
    throw GXTileParsingError("Not enough data left to read block of size " + std::to_string(needed) +
                             " in wifi tile: " + handle.path);
  }
  return Record::fromFile(handle.address + offset);
}

// The template's body is only in this source file, so a record type used from elsewhere must be
// listed here to link.
template SectionHeader GXWifiTileParser::readNextBlock<SectionHeader>(const MemoryMappedFileHandle&, uint64_t);
template TileHeader GXWifiTileParser::readNextBlock<TileHeader>(const MemoryMappedFileHandle&, uint64_t);
template TileTableHeader GXWifiTileParser::readNextBlock<TileTableHeader>(const MemoryMappedFileHandle&, uint64_t);
template AccessPointEntry GXWifiTileParser::readNextBlock<AccessPointEntry>(const MemoryMappedFileHandle&, uint64_t);

// Returns true when the walk reaches the end of the data and false at the first bad section;
// callbacks made before that are not undone. The header callback may be empty, but the access
// point callback is called unchecked. The header is reported at the first MAC index section, since
// that is where the entry count is known, so a tile without such a section never reports one.
bool GXWifiTileParser::parseWifiTile(const MemoryMappedFileHandle& handle, HeaderCallback headerCallback,
                                     const AccessPointCallback& accessPointCallback) {
  GXASSERT(handle.isValid());
  TileHeader header;
  const uint64_t size = static_cast<uint64_t>(handle.size);
  // Too short for even one section counts as a finished walk, with no callback made.
  if (size < kSectionHeaderSize) return true;
  const std::string& path = handle.path;
  uint64_t offset = 0;
  for (;;) {
    const SectionHeader section = readNextBlock<SectionHeader>(handle, offset);
    if (section.signature != kSectionSignature) {
      parseError("Section signature does not match required value.", path, [&](JsonRecord& r) {
        r.write("actual", section.signature, "expected", kSectionSignature);
      });
      return false;
    }
    uint64_t next = 0;
    switch (section.sectionId) {
      case kSectionTileHeader:
        // The size field leaves out the 12-byte section header: 192 is the length of the tile
        // fields that follow it.
        if (section.headerSizeBytes != 192) {
          parseError("SectionID_TileHeader headerSizeBytes field is incorrect.", path);
          return false;
        }
        // The same test as in readNextBlock, made first so that a cut-off file returns false
        // instead of throwing. The subtraction can't wrap, because the loop keeps offset within
        // size.
        if (size - offset < TileHeader::kRecordSize) {
          parseError("Not enough data left to read a TileHeader.", path);
          return false;
        }
        header = readNextBlock<TileHeader>(handle, offset);
        next = offset + TileHeader::kRecordSize;
        break;
      case kSectionTileIndexMac: {
        // Eight bytes: the entry count and the entry size, four each.
        if (section.headerSizeBytes != 8) {
          parseError("SectionID_TileIndex_Mac headerSizeBytes field is incorrect.", path);
          return false;
        }
        if (size - offset < TileTableHeader::kRecordSize) {
          parseError("Not enough data left to read a TileIndexMacHeader.", path);
          return false;
        }
        const TileIndexMacHeader index = readNextBlock<TileIndexMacHeader>(handle, offset);
        if (headerCallback) {
          headerCallback(header, static_cast<int>(index.numOfEntries));
          // Cleared so that a second index section can't report the header again. The callback was
          // passed by value, so the caller's own copy is untouched.
          headerCallback = nullptr;
        }
        // Both factors are 32-bit: the 64-bit product cannot wrap.
        next = offset + TileTableHeader::kRecordSize + uint64_t{index.numOfEntries} * index.entrySizeInBytes;
        // Ending exactly at the end of the file is allowed. The header callback has already run by
        // now, so it may have fired even though the walk returns false.
        if (next > size) {
          parseError("SectionID_TileIndex_Mac entries run past the end of the file.", path, [&](JsonRecord& r) {
            r.write("numOfEntries", index.numOfEntries, "entrySizeInBytes", index.entrySizeInBytes);
          });
          return false;
        }
        break;
      }
      case kSectionTileAccessPointTable: {
        if (section.headerSizeBytes != 8) {
          parseError("SectionID_TileAccessPointTable headerSizeBytes field is incorrect.", path);
          return false;
        }
        if (size - offset < TileTableHeader::kRecordSize) {
          parseError("Not enough data left to read a TileAccessPointTable.", path);
          return false;
        }
        const TileAccessPointTable table = readNextBlock<TileAccessPointTable>(handle, offset);
        GX::Log::writeRecord("Tiles", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                             "Skip reading tile access point index table",
                             [&](JsonRecord& r) { r.write("filepath", path); });
        const uint64_t first = offset + TileTableHeader::kRecordSize;
        // Entries lie 10 bytes apart whatever entrySizeInBytes says.
        const uint64_t fitting = (size - first) / AccessPointEntry::kRecordSize;
        const uint32_t count = table.numOfEntries;
        // Records that fit are delivered before a shortage is reported. With 95 bytes left and a
        // count of 12, nine records go to the callback, then the error is logged and the walk
        // returns false.
        const uint64_t readable = fitting < count ? fitting : count;
        for (uint64_t j = 0; j < readable; ++j)
          accessPointCallback(AccessPointEntry::fromFile(handle.address + first + j * AccessPointEntry::kRecordSize));
        if (readable < count) {
          parseError("Not enough data left to read an AccessPointEntry.", path, [&](JsonRecord& r) {
            r.write("currentIndex", readable, "totalIndices", count);
          });
          return false;
        }
        // The count is known to fit here, so next can't pass the end of the file.
        next = first + uint64_t{count} * AccessPointEntry::kRecordSize;
        break;
      }
      // An unknown section is not skipped: it ends the walk with false.
      default:
        GX::Log::writeRecord("Tiles", kGXLogError, __PRETTY_FUNCTION__, 0, "Invalid SectionId value.",
                             [&](JsonRecord& r) { r.write("sectionId", section.sectionId); });
        return false;
    }
    // Fewer bytes than a section header at the end are ignored. The first comparison keeps the
    // subtraction from wrapping, and next always lies beyond offset, so the loop must end.
    if (next > size || size - next < kSectionHeaderSize) return true;
    offset = next;
  }
}

// Takes x before y, although the file stores y first. The entry count comes from the index
// section, as the tile header has no such field.
GXWifiTileHeaderEntry GXWifiTileParser::headerEntryFromTileHeader(const TileHeader& h, int32_t numberOfIndexEntries,
                                                                  GXITileHeaderEntry::time_point now) {
  using time_point = GXITileHeaderEntry::time_point;
  using duration = time_point::duration;
  // Moves the time from a 1970 start to a 2001 start: 1700000000 becomes 721692800. writeWifiTile
  // adds the same constant back.
  const time_point generated(duration(static_cast<double>(h.generationTime) - kSecondsFrom1970To2001));
  // The flags are never read from the file: the last 8 bytes are reserved.
  return GXWifiTileHeaderEntry(static_cast<int32_t>(h.x), static_cast<int32_t>(h.y), h.cornerLatitude,
                               h.cornerLongitude, h.deltaLatitude, h.deltaLongitude, h.altitude, h.minAltitude,
                               h.maxAltitude, generated, h.expirationAge, h.version, 0, numberOfIndexEntries, now,
                               time_point(duration(0)));
}

// Throws if the file can't be mapped or no header was reported. The walk's own result is not used:
// once the callback has filled the entry, a bad section further on doesn't matter. The walk still
// passes over all records, with a callback that drops them.
GXWifiTileHeaderEntry GXWifiTileParser::parseHeader(const std::string& path) {
  auto handle = MemoryMappedFileHandle::openMemoryMappedFile(path);
  std::optional<GXWifiTileHeaderEntry> entry;
  const auto now = GXITileHeaderEntry::time_point{GXITileHeaderEntry::time_point::duration{GXCommonGetCurrentReferenceTime()}};
  parseWifiTile(
      *handle, [&](const TileHeader& header, int count) { entry.emplace(headerEntryFromTileHeader(header, count, now)); },
      [](const AccessPointEntry&) {});
  if (!entry) throw GXTileParsingError("Failed to successfully read and parse wifi tile at " + path);
  return *entry;
}

namespace {

// Numbers are appended high byte first whatever the machine's own byte order.
void put16(std::string& out, uint16_t v) {
  uint8_t b[2];
  boost::endian::store_big_u16(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}
void put32(std::string& out, uint32_t v) {
  uint8_t b[4];
  boost::endian::store_big_u32(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}
void put64(std::string& out, uint64_t v) {
  uint8_t b[8];
  boost::endian::store_big_u64(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}
// The file holds 32-bit floats, so a double is rounded here and may read back slightly different.
void putFloat(std::string& out, double v) { put32(out, std::bit_cast<uint32_t>(static_cast<float>(v))); }
// headerSize counts the bytes of fixed fields after this 12-byte header, and bodySize the entries
// behind them.
void putSection(std::string& out, uint16_t id, uint32_t headerSize, uint32_t bodySize) {
  put16(out, kSectionSignature);
  put16(out, id);
  put32(out, headerSize);
  put32(out, bodySize);
}
// Six bytes, highest first, so comparing the stored bytes in order gives the same result as
// comparing the numbers.
void putMac(std::string& out, transit::GXMacAddress mac) {
  for (int shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<char>(mac.value() >> shift & 0xFF));
}

}  // namespace

// Needs at least one access point, as c - 1 below would wrap at zero. Nothing is sorted here:
// table and index keep the order passed in, and a binary search by MAC needs that order to be
// ascending.
std::string GXWifiTileParser::writeWifiTile(const GXWifiTileHeaderEntry& header,
                                            const std::vector<GXWifiTileAccessPointEntry>& accessPoints) {
  GXASSERT(!accessPoints.empty());
  const uint64_t c = accessPoints.size();
  // A negative count is treated as zero, which gives an index section with no entries.
  const uint64_t n = header.getNumberOfIndexEntries() > 0 ? static_cast<uint64_t>(header.getNumberOfIndexEntries()) : 0;
  std::string out;
  out.reserve(TileHeader::kRecordSize + 2 * TileTableHeader::kRecordSize + (n + c) * 10);

  putSection(out, kSectionTileHeader, 192, 0);
  put32(out, static_cast<uint32_t>(header.getVersion()));
  put32(out, static_cast<uint32_t>(header.getY()));
  put32(out, static_cast<uint32_t>(header.getX()));
  put32(out, static_cast<uint32_t>(c));
  putFloat(out, header.getSouthwestLatitude());
  putFloat(out, header.getSouthwestLongitude());
  putFloat(out, header.getDeltaLatitude());
  putFloat(out, header.getDeltaLongitude());
  putFloat(out, header.getAltitude());
  putFloat(out, header.getMinimumAltitude());
  putFloat(out, header.getMaximumAltitude());
  const double generated = header.getGenerationTimestamp().time_since_epoch().count() + kSecondsFrom1970To2001;
  // A time outside the 64-bit range is clamped, because a plain cast of such a double is
  // undefined.
  put64(out, static_cast<uint64_t>(plat::saturatingCast<int64_t>(generated)));
  // These zeros fill the fixed layout: 16 bytes of integers, 28 of floats, 8 of time, these 128, 4
  // of age and 8 of flags make the 192 that the parser insists on.
  out.append(128, '\0');
  put32(out, static_cast<uint32_t>(static_cast<int32_t>(header.getExpirationAge())));
  // The flags never reach the file.
  out.append(8, '\0');

  putSection(out, kSectionTileIndexMac, 8, static_cast<uint32_t>(n * 10));
  put32(out, static_cast<uint32_t>(n));
  put32(out, 10);
  // Spreads the index from the first record to the last. For c = 100 and n = 5 the step is 100 / 4
  // + 1 = 26, giving positions 0, 26, 52, 78 and 104, the last cut to 99. With more index entries
  // than records, the last record repeats. The test for n > 1 avoids dividing by zero.
  const uint64_t step = n > 1 ? c / (n - 1) + 1 : 1;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t p = std::min(i * step, c - 1);
    putMac(out, accessPoints[p].getMacAddress());
    // The index stores the record's number in the table, not a byte offset.
    put32(out, static_cast<uint32_t>(p));
  }

  putSection(out, kSectionTileAccessPointTable, 8, static_cast<uint32_t>(c * 10));
  put32(out, static_cast<uint32_t>(c));
  put32(out, 10);
  for (const GXWifiTileAccessPointEntry& ap : accessPoints) {
    AccessPointEntry entry;
    entry.setY(static_cast<uint32_t>(ap.getLatitudeIndex()));
    entry.setX(static_cast<uint32_t>(ap.getLongitudeIndex()));
    // Each code is cut to four bits so that it can't spill into its neighbour; the low 24 bits
    // already hold y and x.
    entry.word |= (static_cast<uint32_t>(ap.getUncertaintyCode()) & 0xF) << 24 |
                  (static_cast<uint32_t>(ap.getReachCode()) & 0xF) << 28;
    putMac(out, ap.getMacAddress());
    // This word goes out low byte first, unlike the other numbers in the file, so put32 can't be
    // used for it.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(entry.word >> (8 * k) & 0xFF));
  }
  return out;
}
