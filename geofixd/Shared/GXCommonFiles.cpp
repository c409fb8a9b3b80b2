#include "geofixd/Shared/GXCommonFiles.h"

#include <bzlib.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paths/Paths.h"
#include "platform/power/ProcessTransaction.h"

namespace {

// The working buffer of the directory walk; the path must fit it whole.
constexpr size_t kDirectoryPathBuffer = 1024;

}  // namespace

bool GXCommonCreateDirectoryPath(const char* path, uid_t uid, gid_t gid) {
  if (path == nullptr) return false;
  const size_t length = strnlen(path, kDirectoryPathBuffer);
  if (length >= kDirectoryPathBuffer) {
    // A truncated walk would create only part of the path; the caller would
    // then fail later, further from the cause.
    GXLOG_ERROR("GXCommonCreateDirectoryPath, path longer than %zu characters: %.64s...\n",
                kDirectoryPathBuffer - 1, path);
    return false;
  }
  char prefix[kDirectoryPathBuffer] = {};
  for (size_t i = 0; i < length; ++i) {
    prefix[i] = path[i];
    if (path[i] != '/') continue;
    struct stat info;
    if (stat(prefix, &info) == 0) continue;
    if (mkdir(prefix, 0777) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile
      return false;
    }
    // Owner and mode are best effort: the directory exists, which is what the
    // callers need.
    if (lchown(prefix, uid, gid) != 0) {
    }
    chmod(prefix, 0700);
  }
  return true;
}

namespace {

struct BinaryImage {
  uintptr_t address = 0;
  long long sizeFigure = -1;
  uint8_t buildId[16] = {};
  std::string path;
};

// The GNU build-id note of a loaded image, zero-padded or cut to 16 bytes.
void readBuildId(const dl_phdr_info* info, uint8_t (&out)[16]) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
    size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= header.p_memsz) {
      ElfW(Nhdr) nhdr;
      std::memcpy(&nhdr, note + offset, sizeof nhdr);
      const size_t nameAt = offset + sizeof nhdr;
      const size_t descAt = nameAt + ((nhdr.n_namesz + 3u) & ~size_t{3});
      const size_t next = descAt + ((nhdr.n_descsz + 3u) & ~size_t{3});
      if (next > header.p_memsz || next <= offset) break;
      if (nhdr.n_type == NT_GNU_BUILD_ID && nhdr.n_namesz == 4 && std::memcmp(note + nameAt, "GNU", 4) == 0) {
        std::memcpy(out, note + descAt, nhdr.n_descsz < 16 ? nhdr.n_descsz : 16);
        return;
      }
      offset = next;
    }
  }
}

std::string executablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

struct ImageWalk {
  std::vector<BinaryImage> images;
  bool first = true;  // the loader reports the main program first, unnamed
};

int collectImage(dl_phdr_info* info, size_t, void* data) {
  auto& walk = *static_cast<ImageWalk*>(data);
  auto& images = walk.images;
  const bool mainProgram = std::exchange(walk.first, false);
  BinaryImage image;
  bool haveLoad = false;
  uintptr_t lowest = 0;
  long long codeSize = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    if (!haveLoad || header.p_vaddr < lowest) lowest = header.p_vaddr;
    haveLoad = true;
    if (header.p_flags & PF_X) codeSize += static_cast<long long>(header.p_memsz);
  }
  if (!haveLoad) return 0;
  image.address = info->dlpi_addr + lowest;
  image.sizeFigure = codeSize - 1;
  readBuildId(info, image.buildId);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
    image.path = info->dlpi_name;
  else if (mainProgram)
    image.path = executablePath();
  // Sorted by load address: before the first entry with a higher address.
  auto at = images.begin();
  while (at != images.end() && at->address <= image.address) ++at;
  images.insert(at, std::move(image));
  return 0;
}

// "other" is 64-bit ARM's word; any processor without a word of its own,
// x86-64 included, is "unknown".
const char* processorWord() {
#if defined(__aarch64__)
  return "other";
#elif defined(__ARM_ARCH_7A__)
  return "armv7";
#elif defined(__ARM_ARCH_6__)
  return "armv6";
#else
  return "unknown";
#endif
}

}  // namespace

void GXCommonWriteBinaryImages(FILE* stream) {
  if (stream == nullptr) return;
  ImageWalk walk;
  dl_iterate_phdr(&collectImage, &walk);
  const std::vector<BinaryImage>& images = walk.images;
  fputs("Binary Images:\n", stream);
  bool first = true;
  for (const BinaryImage& image : images) {
    const size_t slash = image.path.rfind('/');
    const std::string shortName = slash == std::string::npos ? image.path : image.path.substr(slash + 1);
    fprintf(stream, "%16p - %lld %c%s %s <", reinterpret_cast<void*>(image.address), image.sizeFigure,
            first ? '+' : ' ', shortName.c_str(), processorWord());
    for (uint8_t byte : image.buildId) fprintf(stream, "%02X", byte);
    fprintf(stream, "> %s\n", image.path.c_str());
    first = false;
  }
}

// --- Simple operations ---

namespace {

constexpr double kReferenceOffset = 978307200.0;
constexpr size_t kCopyBuffer = 1024;
constexpr unsigned kGzipBuffer = 0x4000;

double referenceSeconds(time_t unixSeconds) { return static_cast<double>(unixSeconds) - kReferenceOffset; }

const char* orEmpty(const char* path) { return path != nullptr ? path : ""; }

// The last path component: what a platform transaction is named after.
const char* lastComponent(const char* path) {
  const char* slash = std::strrchr(orEmpty(path), '/');
  return slash != nullptr ? slash + 1 : orEmpty(path);
}

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) fclose(file);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Both ends of a copy and the buffer that carries the bytes between them.
struct CopySides {
  std::unique_ptr<char[]> buffer;
  UniqueFile in;
  UniqueFile out;
};

// The helpers below report in the name of `function`, the public operation
// that called them.
#define GX_REPORT_AS(function, ...) \
  do {                              \
    if (GXLogIsEnabled("Generic", kGXLogError)) GXLogReportError((function), __VA_ARGS__); \
  } while (0)

// The target of a copy, opened for writing (truncated). A new one gets the
// source's permission bits, and from root its owner, as bzip2(1) does: the
// copy of a private log stays private, and the log's owner keeps reading it.
// Never opened through a link: a log folder may be the mobile user's, and a
// link there must not send root's write into another file.
FILE* openCopyTarget(const char* target, int sourceFd) {
  struct stat source {};
  if (fstat(sourceFd, &source) != 0) return nullptr;
  int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, source.st_mode & 0777);
  if (fd >= 0 && geteuid() == 0 && fchown(fd, source.st_uid, source.st_gid) != 0) {
    // Best effort: the copy is root's then, still with the source's mode.
  }
  if (fd < 0 && errno == EEXIST) {
    // A FIFO in its place would hold the open (and the compression queue)
    // until a reader came, and would take the copy: refused without waiting.
    fd = open(target, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat existing {};
    if (fd >= 0 && (fstat(fd, &existing) != 0 || S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode) ||
                    (S_ISREG(existing.st_mode) && ftruncate(fd, 0) != 0))) {
      close(fd);
      fd = -1;
      errno = EINVAL;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

// Closes the target of a copy, its buffered tail written out and, when
// `sync`, the file synced: false when the disk did not take every byte. The
// users delete the source or rename the target over older data after a
// success.
bool closeTarget(FILE* file, bool sync) {
  const bool written = !sync || GXCommonSyncFile(file);
  return fclose(file) == 0 && written;
}

// The source of a copy, opened for reading: a plain file only. A rotated log
// lies in a folder its user may choose; a FIFO put in its place would block
// the compression queue for good, and with it every later compression and
// pruning, and a device would be copied without end.
FILE* openCopySource(const char* source) {
  const int fd = GXCommonOpenPlainFile(source, false);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// Opens the source for reading and the target for writing (truncated);
// false, after logging, when either cannot be opened.
bool openCopySides(const char* function, const char* source, const char* target, CopySides& sides) {
  sides.buffer.reset(new (std::nothrow) char[kCopyBuffer]);
  if (!sides.buffer) return false;
  sides.in.reset(openCopySource(orEmpty(source)));
  if (!sides.in) {
    GX_REPORT_AS(function, "cannot open source file: %s, errno %d\n", orEmpty(source), errno);
    return false;
  }
  sides.out.reset(openCopyTarget(orEmpty(target), fileno(sides.in.get())));
  if (!sides.out) {
    GX_REPORT_AS(function, "cannot open target file: %s, errno %d\n", orEmpty(target), errno);
    return false;
  }
  return true;
}

enum class ChunkResult { kDone, kReadFailed, kSinkRefused };

// Hands the whole source to `sink(bytes, count)` a buffer at a time, stopping
// at a read error (logged here) or as soon as `sink` returns false.
template <class Sink>
ChunkResult readChunks(const char* function, const char* source, CopySides& sides, Sink&& sink) {
  while (!feof(sides.in.get())) {
    const size_t n = fread(sides.buffer.get(), 1, kCopyBuffer, sides.in.get());
    if (n == 0) {
      if (feof(sides.in.get())) break;  // the end, found by this read
      GX_REPORT_AS(function, "error reading source file: %s\n", orEmpty(source));
      return ChunkResult::kReadFailed;
    }
    if (!sink(sides.buffer.get(), n)) return ChunkResult::kSinkRefused;
  }
  return ChunkResult::kDone;
}

#undef GX_REPORT_AS

}  // namespace

bool GXCommonFileExists(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0;
}

bool GXCommonDeleteFile(const char* path) { return path != nullptr && unlink(path) == 0; }

bool GXCommonRemoveDirectory(const char* path) { return path != nullptr && rmdir(path) == 0; }

bool GXCommonRenameFile(const char* from, const char* to) {
  return from != nullptr && to != nullptr && rename(from, to) == 0;
}

int GXCommonSetMobileOwner(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const auto mobile = plat::paths::lookupUser("mobile");
  if (!mobile) {
    errno = ENOENT;
    return -1;
  }
  return lchown(path, mobile->uid, mobile->gid);
}

size_t GXCommonGetFileSize(const char* path) {
  if (path == nullptr) return 0;
  UniqueFile file(fopen(path, "rb"));
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file.get());
  return end > 0 ? static_cast<size_t>(end) : 0;
}

int64_t GXCommonGetFileSizeFd(int fd) {
  const off_t current = lseek(fd, 0, SEEK_CUR);
  if (current < 0) {
    GXLOG_ERROR("Failed to get current position for fd %d: %s\n", fd, strerror(errno));
    return -1;
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    GXLOG_ERROR("Failed to get size of fd %d: %s\n", fd, strerror(errno));
    return -2;
  }
  if (lseek(fd, current, SEEK_SET) < 0) {
    GXLOG_ERROR("Failed to restore to original position of fd %d: %s\n", fd, strerror(errno));
    return -3;
  }
  return static_cast<int64_t>(end);
}

bool GXCommonGetFileModificationTime(const char* path, double* time) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return false;
  if (time != nullptr)
    *time = referenceSeconds(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return true;
}

bool GXCommonWriteAll(int fd, const void* bytes, size_t length) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t n = write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool GXCommonSyncFile(FILE* file) {
  return fflush(file) == 0 && (fsync(fileno(file)) == 0 || errno == EINVAL);
}

int GXCommonOpenPlainFile(const char* path, bool noFollow, struct stat* info) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads block as usual from here on.
  fcntl(fd, F_SETFL, O_RDONLY);
  if (info) *info = status;
  return fd;
}

// --- Copies ---

int GXCommonCopyFile(const char* source, const char* target) {
  CopySides sides;
  if (!openCopySides(__PRETTY_FUNCTION__, source, target, sides)) return 0;
  const ChunkResult copied = readChunks(__PRETTY_FUNCTION__, source, sides, [&](char* bytes, size_t n) {
    return fwrite(bytes, 1, n, sides.out.get()) == n;
  });
  if (copied == ChunkResult::kSinkRefused) GXLOG_ERROR("error writing target file: %s\n", orEmpty(target));
  if (copied != ChunkResult::kDone) return 0;
  // A buffered tail that cannot be written is a failed copy too.
  if (!closeTarget(sides.out.release(), true)) {
    GXLOG_ERROR("error writing target file: %s\n", orEmpty(target));
    return 0;
  }
  return 1;
}

int GXCommonBzipFile(const char* source, const char* target) {
  CopySides sides;
  if (!openCopySides(__PRETTY_FUNCTION__, source, target, sides)) return 0;
  UniqueFile& in = sides.in;
  UniqueFile& out = sides.out;
  int bzerror = BZ_OK;
  BZFILE* stream = BZ2_bzWriteOpen(&bzerror, out.get(), 1, 0, 0);
  if (bzerror != BZ_OK) {
    GXLOG_ERROR("cannot open compression stream: %s, bzerror %d\n", orEmpty(target), bzerror);
    if (stream != nullptr) BZ2_bzWriteClose(&bzerror, stream, 1, nullptr, nullptr);
    return 0;
  }
  const ChunkResult compressed = readChunks(__PRETTY_FUNCTION__, source, sides, [&](char* bytes, size_t n) {
    BZ2_bzWrite(&bzerror, stream, bytes, static_cast<int>(n));
    return bzerror == BZ_OK;
  });
  if (compressed == ChunkResult::kSinkRefused)
    GXLOG_ERROR("error writing target file: %s, bzerror: %d\n", orEmpty(target), bzerror);
  bool ok = compressed == ChunkResult::kDone;
  in.reset();
  if (ok) {
    BZ2_bzWriteClose(&bzerror, stream, 0, nullptr, nullptr);
    if (bzerror != BZ_OK) {
      GXLOG_ERROR("error closing target file: %s, bzerror: %d\n", orEmpty(target), bzerror);
      ok = false;
    }
  }
  if (!ok) {
    // libbz2 keeps a stream whose close failed, and refuses even to abandon it
    // while the file shows an error; clear that so abandoning frees it.
    clearerr(out.get());
    int ignored = BZ_OK;
    BZ2_bzWriteClose(&ignored, stream, 1, nullptr, nullptr);
  }
  // The compressed tail is still in the file's buffer: a failed close loses it.
  if (!closeTarget(out.release(), ok) && ok) {
    GXLOG_ERROR("error closing target file: %s, bzerror: %d\n", orEmpty(target), BZ_IO_ERROR);
    ok = false;
  }
  return ok ? 1 : 0;
}

bool GXCommonBzipFileInTransaction(const char* source, const char* target) {
  // Keeps the platform from reclaiming the process while the compression runs.
  const auto transaction = plat::ProcessTransaction::create(std::string("compress ") + lastComponent(target));
  return GXCommonBzipFile(source, target) == 1;
}

bool GXCommonGzipDecompressFile(const char* source, const char* target, uint64_t maxOutputBytes) {
  const auto transaction = plat::ProcessTransaction::create(std::string("decompress ") + lastComponent(target));
  const char* from = orEmpty(source);
  const char* to = orEmpty(target);
  bool ok = false;
  double changeTime = 0;
  int64_t size = 0;
  uint32_t totalRead = 0;
  uint32_t totalWritten = 0;
  uint64_t output = 0;  // the limit's count; totalWritten is the log's
  bool overLimit = false;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kGzipBuffer]);
  if (buffer) {
    const bool examined = GXCommonGetFileTimestamps(from, &changeTime, nullptr, nullptr, &size);
    if (!examined) GXLOG_ERROR("GXCommonGzipDecompressFile, can't stat, %s\n", from);
    GXLOG("Generic", kGXLogStatus,
          "GXCommonGzipDecompressFile, from, %s, to, %s, size, %llu, cTime, %.1lf, isOK, %d\n", from, to,
          static_cast<unsigned long long>(size), changeTime, examined ? 1 : 0);
    if (examined) {
      UniqueFile out(fopen(to, "wb"));
      if (!out) {
        GXLOG_ERROR("GXCommonGzipDecompressFile, can't open, file_path_to, %s, errno %d\n", to, errno);
      } else {
        gzFile in = gzopen(from, "rb");
        if (in == nullptr) {
          GXLOG_ERROR("GXCommonGzipDecompressFile, can't open, file_path_from, %s, errno, %d\n", from, errno);
        } else {
          for (;;) {
            if (gzeof(in)) {
              ok = true;
              break;
            }
            const int n = gzread(in, buffer.get(), kGzipBuffer);
            if (n < 0) {
              GXLOG_ERROR("GXCommonGzipDecompressFile, error reading source file: %s, errno, %d, read, %d\n", from,
                          errno, n);
              break;
            }
            totalRead += static_cast<uint32_t>(n);
            // A read of nothing is the end of the input: an empty result,
            // or one that is a whole number of buffers long.
            if (n == 0) {
              ok = true;
              break;
            }
            if (static_cast<uint64_t>(n) > maxOutputBytes - output) {
              GXLOG_ERROR("GXCommonGzipDecompressFile, output exceeds the limit, %s, limit, %llu\n", from,
                          static_cast<unsigned long long>(maxOutputBytes));
              overLimit = true;
              break;
            }
            const size_t written = fwrite(buffer.get(), 1, static_cast<size_t>(n), out.get());
            if (written != static_cast<size_t>(n)) {
              GXLOG_ERROR("GXCommonGzipDecompressFile, can't write, %s, errno, %d, write, %zu\n", to, errno, written);
              break;
            }
            totalWritten += static_cast<uint32_t>(n);
            output += static_cast<uint64_t>(n);
          }
          // A truncated or corrupt stream ends in an error, not a clean end.
          int gzstatus = Z_OK;
          if (ok) {
            gzerror(in, &gzstatus);
            if (gzstatus != Z_OK) {
              GXLOG_ERROR("GXCommonGzipDecompressFile, error reading source file: %s, errno, %d, read, %d\n", from,
                          gzstatus, -1);
              ok = false;
            }
          }
          gzclose(in);
        }
        if (!closeTarget(out.release(), ok) && ok) {
          GXLOG_ERROR("GXCommonGzipDecompressFile, can't write, %s, errno, %d, write, %zu\n", to, errno, size_t{0});
          ok = false;
        }
      }
    }
  }
  const double compression = totalWritten == 0 ? 0.0 : static_cast<double>(size) / totalWritten;
  GXLOG("Generic", kGXLogStatus,
        "GXCommonGzipDecompressFile, from, %s, to, %s, isOK, %d, fileSize, %llu, totalReadBytes, %u, "
        "totalWrittenBytes, %u, compression, %.4lf\n",
        from, to, ok ? 1 : 0, static_cast<unsigned long long>(size), totalRead, totalWritten, compression);
  // Set last: the logging above may change errno.
  if (overLimit) errno = EFBIG;
  return ok;
}

// --- Times ---

bool GXCommonGetFileTimestamps(const char* path, double* changeTime, double* modificationTime,
                               double* accessTime, int64_t* size) {
  struct stat info;
  const int ret = path != nullptr ? stat(path, &info) : -1;
  if (ret != 0) {
    GXLOG("Generic", kGXLogWarning, "GXCommonGetFileTimestamps, failed to stat file, %s, ret, %d\n", orEmpty(path),
          ret);
    return false;
  }
  if (changeTime != nullptr) *changeTime = referenceSeconds(info.st_ctim.tv_sec);
  if (modificationTime != nullptr) *modificationTime = referenceSeconds(info.st_mtim.tv_sec);
  if (accessTime != nullptr) *accessTime = referenceSeconds(info.st_atim.tv_sec);
  if (size != nullptr) *size = static_cast<int64_t>(info.st_size);
  return true;
}

bool GXCommonTouchMTimestamp(const char* path) {
  const int ret = path != nullptr ? utimes(path, nullptr) : -1;
  if (ret != 0) GXLOG_ERROR("GXCommonTouchMTimestamp, utimes failed, ret, %d, file, %s\n", ret, orEmpty(path));
  GXCommonGetFileTimestamps(path, nullptr, nullptr, nullptr, nullptr);
  return ret == 0;
}

void GXCommonDeleteFileIfExists(const char* path) {
  const char* p = orEmpty(path);
  GXLOG("Generic", kGXLogStatus, "TILE: delete file, %s\n", p);
  struct stat info {};
  const int ret = path != nullptr ? stat(path, &info) : -1;
  if (ret != 0) info = {};
  GXLOG("Generic", kGXLogStatus, "TILE: stat, %s, ret, %d, mtime, %lu, ctime, %lu, size, %lld\n", p, ret,
        static_cast<unsigned long>(info.st_mtim.tv_sec), static_cast<unsigned long>(info.st_ctim.tv_sec),
        static_cast<long long>(info.st_size));
  if (ret == 0) {
    const int removed = unlink(path);
    GXLOG("Generic", kGXLogStatus, "TILE: unlink, %s, ret, %d\n", p, removed);
  }
}
