/*
 * Answers what signal environment a position lies in by reading one 4-bit cell from a grid file,
 * and puts a new grid in place once it has been checked. A lookup finds and decodes the header,
 * ties the grid size to the latitudes, judges the expiry, then turns the position into a cell
 * index and reads that cell's byte. An install runs the same header and size checks on the
 * unpacked file, adds a CRC over the grid, and renames it into place. No state is kept between
 * calls: an install reaches later lookups through the file alone.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentDataManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "geofixd/Shared/GXBigEndian.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using GXSignalEnvironmentProvider_Type::kSignalEnvUnavailable;
using GXSignalEnvironmentProvider_Type::SignalEnvironmentType;

namespace {

#define SE_WARNING(...) GXLOG("Generic", kGXLogWarning, __VA_ARGS__)
#define SE_STATUS(...) GXLOG("Generic", kGXLogStatus, __VA_ARGS__)

constexpr char kMagic[] = "GXSEF";
// Leaves out the literal's terminating NUL, so the comparison covers the five letters alone.
constexpr size_t kMagicLength = 5;
// The magic's latest start and the whole header after it.
constexpr size_t kPrefixBytes = GXSignalEnvironmentDataManager::kMagicSearchLength - 1 +
                                GXSignalEnvironmentDataManager::kHeaderLength;

// Closes its descriptor on every way out of the scope. Copying is deleted because two owners would
// close the same number twice. A negative value from a failed open is held but not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `length` bytes or the end of the file.
ssize_t readFully(int fd, uint8_t* buffer, size_t length) {
  // A read may return less than was asked, so the count builds up over several. An interrupted
  // read is tried again, the end of the file gives a short count, and an error gives -1 even after
  // some bytes arrived.
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd, buffer + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The order of the latitudes is tested before the subtraction because a negative difference would
// wrap to a huge unsigned size. Latitudes -60 to 85 give 145 * 72000 = 10,440,000 bytes; an empty
// or reversed band gives 0, which gridIsWhole refuses.
uint64_t expectedDataSize(int8_t minLat, int8_t maxLat) {
  return maxLat > minLat ? static_cast<uint64_t>(GXSignalEnvironmentDataManager::kBytesPerDegree) *
                               static_cast<uint64_t>(maxLat - minLat)
                         : 0;
}

// The header's grid fits its latitudes and the file holds all of it.
bool gridIsWhole(const GXSignalEnvironmentDataManager::SignalEnvironment& r) {
  const uint64_t expected = expectedDataSize(r.minLat, r.maxLat);
  // The size must match exactly, so each cell within the latitudes has a byte. Bytes after the
  // grid are accepted. The comparison with the file size is signed, so a negative remainder counts
  // as too short.
  if (expected == 0 || r.dataSize != expected ||
      r.fileSize - r.dataOffset < static_cast<int64_t>(r.dataSize)) {
    SE_WARNING("GXSE,grid data,%u,bytes does not fit latitudes %d to %d in a file of %lld bytes\n", r.dataSize,
               r.minLat, r.maxLat, static_cast<long long>(r.fileSize));
    return false;
  }
  return true;
}

}  // namespace

// Fills the record in file order and may leave it partly filled when it returns false, so callers
// must not use the fields then.
bool GXSignalEnvironmentDataManager::readSignalEnvHelper(SignalEnvironment& r) {
  if (r.fd < 0) return false;
  // One read covers every place the header may be; the search and the
  // field reads below then walk the buffer as they would the file.
  uint8_t buffer[kPrefixBytes];
  const ssize_t got = readFully(r.fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  const size_t n = static_cast<size_t>(got);
  // A lone G that does not start the magic moves the search on by one byte: in GXSEGXSEF the match
  // is at 4. A G with fewer than five bytes left ends it, since later starts have even less room.
  size_t start = 0;
  for (;; ++start) {
    if (start >= kMagicSearchLength || start >= n) return false;
    if (buffer[start] != static_cast<uint8_t>(kMagic[0])) continue;
    if (start + kMagicLength > n) return false;
    if (std::memcmp(buffer + start, kMagic, kMagicLength) == 0) break;
  }
  const uint8_t* h = buffer + start;
  const size_t available = n - start;
  struct Field {
    size_t end;
    const char* name;
  };
  // Ends are counted from the magic, not from the start of the file. The checks run in field order
  // and stop at the first that fails, so the log names the first incomplete field: 110 bytes pass
  // maxLat (108) and fail at binsize (112).
  const auto have = [&](const Field& f) {
    if (available >= f.end) return true;
    SE_WARNING("GXSE,Invalid GXSE file - %s\n", f.name);
    return false;
  };
  if (!have({104, "header string"}) || !have({105, "version"}) || !have({106, "headerLength"}) ||
      !have({107, "minLat"}) || !have({108, "maxLat"}) || !have({112, "binsize"}))
    return false;
  std::memcpy(r.headerString, h, sizeof r.headerString);
  r.version = h[104];
  r.headerLength = h[105];
  // The latitudes are signed bytes: 0xC4 is 196 unsigned and -60 here.
  r.minLat = static_cast<int8_t>(h[106]);
  r.maxLat = static_cast<int8_t>(h[107]);
  r.binsize = GXBigEndian::beFloat(h + 108);
  const double kBin = static_cast<double>(0.05f);
  // Written as a negated <= so that a NaN bin size, for which every comparison is false, is
  // refused too.
  if (!(std::fabs(static_cast<double>(r.binsize) - kBin) <= 1e-4)) {
    SE_WARNING("GXSE,coarse avl file is not %f deg by %f deg,spacing unexpected,%f,re-download needed\n", kBin, kBin,
               static_cast<double>(r.binsize));
    return false;
  }
  if (!have({120, "timestamp"}) || !have({124, "expiration age"}) || !have({128, "data size"}) ||
      !have({132, "crc"}))
    return false;
  r.timestamp = std::bit_cast<double>(GXBigEndian::be64(h + 112));
  r.expirationAge = GXBigEndian::be32(h + 120);
  r.dataSize = GXBigEndian::be32(h + 124);
  r.crc = GXBigEndian::be32(h + 128);
  // The read above may have run on into the grid, so the file position is set back to the first
  // grid byte; checkGrid reads on from there. With the magic at 511 the offset is 643, the full
  // length of the buffer.
  r.dataOffset = static_cast<int64_t>(start + kHeaderLength);
  // The caller reads the data byte by its offset from here.
  if (::lseek(r.fd, r.dataOffset, SEEK_SET) != r.dataOffset) {
    GXLOG_ERROR("GXSE,fseek returned non-zero\n");
    return false;
  }
  return true;
}

bool GXSignalEnvironmentDataManager::normalizeLongitude(double& longitude) {
  // The bounds keep the loops below to five turns at most: -1620 takes five to reach 180. A NaN
  // passes this test and both loops unchanged, which is why callers test for it first.
  if (longitude < -1620 || longitude >= 1620) {
    GXLOG_ERROR("GXSE,Invalid longitude input,%.8lf\n", longitude);
    return false;
  }
  while (longitude <= -180) longitude += 360;
  while (longitude > 180) longitude -= 360;
  return true;
}

bool GXSignalEnvironmentDataManager::cellIndex(double latitude, double longitude, int8_t minLat, int8_t maxLat,
                                               int64_t& index) {
  // The negated form also refuses a NaN latitude.
  if (!(latitude >= minLat && latitude < maxLat)) return false;
  double lon = longitude;
  if (std::isnan(lon) || !normalizeLongitude(lon)) return false;
  if (lon < 0) lon += 360;
  // Floor, not truncation, keeps southern rows right: -59.96 * 20 is -1199.2, which floors to
  // -1200 and gives row 0 when minLat is -60.
  const int64_t row = static_cast<int64_t>(std::floor(latitude * 20)) - 20 * int64_t{minLat};
  // A longitude a hair west of 0 rounds to 360: it is still the last column.
  const int64_t column = std::min<int64_t>(static_cast<int64_t>(std::floor(lon * 20)), kCellsPerRow - 1);
  index = row * kCellsPerRow + column;
  return row >= 0;
}

SignalEnvironmentType GXSignalEnvironmentDataManager::GetSignalEnvironment(double latitude, double longitude,
                                                                           const std::string& path,
                                                                           bool& needsDownload,
                                                                           uint32_t expirySpread) {
  // Set first, so each return before the expiry test asks for a download. Once the file proves
  // current, a bad position or cell value no longer does.
  needsDownload = true;
  SignalEnvironment r;
  SE_STATUS("GXSE,Reading,%s\n", path.c_str());
  struct stat info {};
  const Fd fd(GXCommonOpenPlainFile(path.c_str(), false, &info));
  if (fd.get() < 0) {
    SE_WARNING("GXSE,could not open,%s\n", path.c_str());
    return kSignalEnvUnavailable;
  }
  r.fd = fd.get();
  r.fileSize = info.st_size;
  if (!readSignalEnvHelper(r) || !gridIsWhole(r)) return kSignalEnvUnavailable;
  // A timestamp that is no number never expires by the sum: count it expired.
  const double expiry = r.timestamp + r.expirationAge + expirySpread;
  // With an age of 3600 and a spread of 86,399 the file lasts 89,999 s from its timestamp. An
  // expired file still goes on to answer.
  if (!std::isfinite(r.timestamp) || GXCommonGetCurrentReferenceTime() > expiry) {
    SE_STATUS("GXSE,file has expired - redownload\n");
  } else {
    needsDownload = false;
  }
  if (r.version != 1) {
    SE_STATUS("GXSE,file version does not match expected\n");
    return kSignalEnvUnavailable;
  }
  if (!(latitude >= r.minLat && latitude < r.maxLat)) return kSignalEnvUnavailable;
  double lon = longitude;
  // Folded here so that the log can show the longitude as given; cellIndex folds again, which
  // leaves a folded value as it is.
  if (std::isnan(lon) || !normalizeLongitude(lon)) {
    GXLOG_ERROR("GXSE,longitude,%.8lf,out of bounds\n", longitude);
    return kSignalEnvUnavailable;
  }
  int64_t index = 0;
  if (!cellIndex(latitude, lon, r.minLat, r.maxLat, index)) return kSignalEnvUnavailable;
  const uint64_t offset = static_cast<uint64_t>(index / 2);
  if (offset >= r.dataSize) {
    SE_WARNING("GXSE,avl byte index,%d,is larger than the data available in the availabilty file\n",
               static_cast<int>(offset));
    return kSignalEnvUnavailable;
  }
  uint8_t byte = 0;
  if (::pread(fd.get(), &byte, 1, r.dataOffset + static_cast<off_t>(offset)) != 1) {
    SE_WARNING("GXSE,Invalid GXDEM file - unable to get data byte\n");
    return kSignalEnvUnavailable;
  }
  // Byte 0x20 holds 0 for the even cell and 2 for the odd one.
  const int value = index % 2 == 0 ? byte & 0x0F : byte >> 4;
  // Four bits can hold up to 15, but the cast below may see 0 to 3 only.
  if (value >= 4) {
    GXLOG_ERROR("GXSE,Unexpected case\n");
    return kSignalEnvUnavailable;
  }
  SE_STATUS("GXSE,finished\n");
  return static_cast<SignalEnvironmentType>(value);
}

bool GXSignalEnvironmentDataManager::checkGrid(const std::string& path) {
  struct stat info {};
  const Fd fd(GXCommonOpenPlainFile(path.c_str(), true, &info));
  if (fd.get() < 0) return false;
  SignalEnvironment r;
  r.fd = fd.get();
  r.fileSize = info.st_size;
  if (!readSignalEnvHelper(r) || !gridIsWhole(r)) return false;
  // The running value is carried from chunk to chunk, which gives the same CRC as one pass. A grid
  // of 144,000 bytes is read as 65,536, 65,536 and 12,928.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  uint8_t chunk[65536];
  for (uint64_t left = r.dataSize; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
    if (readFully(fd.get(), chunk, want) != static_cast<ssize_t>(want)) return false;
    crc = ::crc32(crc, chunk, static_cast<uInt>(want));
    left -= want;
  }
  if (static_cast<uint32_t>(crc) != r.crc) {
    SE_WARNING("GXSE,grid crc,%08x,does not match the header's,%08x\n", static_cast<unsigned>(crc), r.crc);
    return false;
  }
  return true;
}

bool GXSignalEnvironmentDataManager::installGrid(const std::string& downloadPath, const std::string& gridPath) {
  const std::string temp = gridPath + ".unzip";
  // The check runs only after a complete unpacking, and the size cap stops a small download from
  // filling the disk. Either failure removes the temporary file and leaves the grid in place
  // untouched.
  if (!GXCommonGzipDecompressFile(downloadPath.c_str(), temp.c_str(), kMaxFileBytes) || !checkGrid(temp)) {
    GXLOG_ERROR("GXSE,grid file rejected,%s\n", downloadPath.c_str());
    GXCommonDeleteFileIfExists(temp.c_str());
    return false;
  }
  if (!GXCommonRenameFile(temp.c_str(), gridPath.c_str())) {
    GXCommonDeleteFileIfExists(temp.c_str());
    return false;
  }
  return true;
}
