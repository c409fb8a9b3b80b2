#include "platform/media/AssetCache.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unordered_set>
#include <vector>

#include "platform/files/Files.h"

namespace plat::media {
namespace {

std::string hexDigest(const std::string& key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

constexpr size_t kMaxSidecarBytes = 1 << 20;

// The sidecar: the key, then the resource's whole length (-1: unknown), a line each.
std::string metaText(const std::string& key, int64_t total) { return key + "\n" + std::to_string(total) + "\n"; }

// The length's line as metaText writes it, "-1" or digits and its newline
// (at most 18 digits, which no real length passes and int64_t holds);
// false for anything else (a sidecar torn or damaged).
bool lengthLine(std::string_view text, int64_t& length) {
  if (text == "-1\n") {
    length = -1;
    return true;
  }
  if (text.size() < 2 || text.size() > 19 || text.back() != '\n') return false;
  int64_t n = 0;
  for (char c : text.substr(0, text.size() - 1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  length = n;
  return true;
}

}  // namespace

std::shared_ptr<AssetCache> AssetCache::open(const std::string& directory, Limits limits) {
  std::shared_ptr<AssetCache> cache(new AssetCache(directory, limits));
  cache->status_ = files::makePrivateFolder(directory);
  if (cache->usable()) cache->load();
  return cache;
}

AssetCache::AssetCache(std::string directory, Limits limits) : directory_(std::move(directory)), limits_(limits) {}

std::string AssetCache::pathFor(const std::string& key, const char* suffix) const {
  return directory_ + "/" + hexDigest(key) + suffix;
}

// Entries left by an earlier run, oldest first by their data file's time.
void AssetCache::load() {
  DIR* d = ::opendir(directory_.c_str());
  if (!d) return;
  std::vector<std::pair<int64_t, std::string>> found;
  std::vector<std::string> dataFiles;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() != 69) continue;
    if (name.compare(64, 5, ".meta") == 0) {
      struct stat data;
      int64_t when = 0;
      if (::lstat((directory_ + "/" + name.substr(0, 64) + ".data").c_str(), &data) == 0)
        when = int64_t(data.st_mtim.tv_sec) * 1000000000 + data.st_mtim.tv_nsec;
      found.emplace_back(when, name.substr(0, 64));
    }
    if (name.compare(64, 5, ".data") == 0) dataFiles.push_back(name.substr(0, 64));
  }
  ::closedir(d);
  // A data file without its sidecar (none was listed) is left from a new
  // entry's write that never ended.
  std::unordered_set<std::string> sidecars;
  for (const auto& [when, digest] : found) sidecars.insert(digest);
  for (const auto& digest : dataFiles)
    if (sidecars.count(digest) == 0) ::unlink((directory_ + "/" + digest + ".data").c_str());
  std::sort(found.begin(), found.end());
  for (auto& [when, digest] : found) {
    std::string meta = directory_ + "/" + digest + ".meta";
    std::string data = directory_ + "/" + digest + ".data";
    // Keys are URLs of any length; a sidecar far larger than any of them is
    // not one of ours.
    StatusOr<std::vector<uint8_t>> sidecar = files::readAll(meta, kMaxSidecarBytes);
    struct stat st;
    if (!sidecar.ok() || ::lstat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ::unlink(meta.c_str());
      ::unlink(data.c_str());
      continue;
    }
    // The key's line, then the length's.
    const std::string text(sidecar->begin(), sidecar->end());
    const size_t newline = text.find('\n');
    const std::string key = text.substr(0, newline);
    // A length the sidecar does not hold whole, or one short of the bytes
    // held, would be taken for the resource's end: the stream opens from the
    // cache alone and the episode stops there on every play.
    int64_t total = -1;
    const bool whole = newline != std::string::npos && lengthLine(std::string_view(text).substr(newline + 1), total);
    if (key.empty() || hexDigest(key) != digest || uint64_t(st.st_size) > limits_.maxEntryBytes || !whole ||
        (total >= 0 && uint64_t(total) < uint64_t(st.st_size))) {
      ::unlink(meta.c_str());
      ::unlink(data.c_str());
      continue;
    }
    Record r;
    r.entry.cachedBytes = uint64_t(st.st_size);
    r.entry.totalLength = total;
    r.written = ++clock_;
    entries_[key] = r;
  }
  std::lock_guard lock(mutex_);
  evictFor(0, "");
}

std::optional<AssetCache::Entry> AssetCache::entry(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.entry;
}

size_t AssetCache::read(const std::string& key, uint64_t offset, char* buffer, size_t n) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || offset >= it->second.entry.cachedBytes) return 0;
  n = size_t(std::min<uint64_t>(n, it->second.entry.cachedBytes - offset));
  int fd = ::open(pathFor(key, ".data").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  ssize_t got = ::pread(fd, buffer, n, off_t(offset));
  ::close(fd);
  return got < 0 ? 0 : size_t(got);
}

void AssetCache::append(const std::string& key, uint64_t offset, std::string_view bytes, int64_t totalLength) {
  if (!usable()) return;
  std::lock_guard lock(mutex_);
  Record& r = entries_[key];
  bool fresh = r.written == 0;
  // Another length is another resource behind the key: its bytes do not
  // continue the ones held.
  if (!fresh && totalLength >= 0 && r.entry.totalLength >= 0 && totalLength != r.entry.totalLength) {
    removeLocked(key);
    return;
  }
  if (offset != r.entry.cachedBytes || r.entry.cachedBytes >= limits_.maxEntryBytes) {
    if (fresh) entries_.erase(key);
    return;
  }
  size_t keep = size_t(std::min<uint64_t>(bytes.size(), limits_.maxEntryBytes - r.entry.cachedBytes));
  evictFor(keep, key);
  // A new entry never continues a file it finds in the folder, and a held
  // one only a file that still ends where the entry does: bytes appended to
  // a file removed or cut short from outside would be read at the wrong place.
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_CREAT | O_TRUNC : 0);
  int fd = ::open(pathFor(key, ".data").c_str(), flags, 0600);
  if (fd < 0) {
    if (fresh) entries_.erase(key);
    else if (errno == ENOENT) removeLocked(key);
    return;
  }
  struct stat st;
  if (!fresh && (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != r.entry.cachedBytes)) {
    ::close(fd);
    removeLocked(key);
    return;
  }
  ssize_t wrote = keep ? ::write(fd, bytes.data(), keep) : 0;
  ::close(fd);
  if (wrote < 0) wrote = 0;
  r.entry.cachedBytes += uint64_t(wrote);
  r.written = ++clock_;
  if (fresh || (totalLength >= 0 && r.entry.totalLength != totalLength)) {
    if (totalLength >= 0) r.entry.totalLength = totalLength;
    std::string meta = metaText(key, r.entry.totalLength);
    int mfd = ::open(pathFor(key, ".meta").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mfd >= 0) {
      // A sidecar cut short (a full disk) could read back as a shorter
      // length: none at all drops the entry at the next load instead.
      const bool whole = ::write(mfd, meta.data(), meta.size()) == ssize_t(meta.size());
      if (::close(mfd) != 0 || !whole) ::unlink(pathFor(key, ".meta").c_str());
    }
  }
}

void AssetCache::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  removeLocked(key);
}

void AssetCache::removeLocked(const std::string& key) {
  ::unlink(pathFor(key, ".data").c_str());
  ::unlink(pathFor(key, ".meta").c_str());
  entries_.erase(key);
}

uint64_t AssetCache::totalBytes() const {
  std::lock_guard lock(mutex_);
  uint64_t sum = 0;
  for (const auto& [k, r] : entries_) sum += r.entry.cachedBytes;
  return sum;
}

void AssetCache::evictFor(uint64_t incoming, const std::string& keep) {
  for (;;) {
    uint64_t sum = incoming;
    for (const auto& [k, r] : entries_) sum += r.entry.cachedBytes;
    if (sum <= limits_.totalBytes) return;
    const std::string* oldest = nullptr;
    uint64_t when = UINT64_MAX;
    for (const auto& [k, r] : entries_)
      if (k != keep && r.written < when) {
        when = r.written;
        oldest = &k;
      }
    if (!oldest) return;
    removeLocked(std::string(*oldest));
  }
}

}  // namespace plat::media
