#include "platform/notify/SystemNotificationCenter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/syslog/Syslog.h"

namespace plat {
namespace {

constexpr uint32_t kMagic = 0x4E535847;  // "GXSN" in memory order
constexpr size_t kRecordSize = 24;
// Room for the temporary names of atomic replacement (".<name>.tmp-" and 16
// hex digits) within NAME_MAX.
constexpr size_t kMaxFileNameLength = 255 - 22;
constexpr uint32_t kWatchMask = IN_MOVED_TO | IN_CLOSE_WRITE;

std::string currentFolder() { return paths::runDirectory() + "/notify"; }

bool ensureFolder(const std::string& folder) {
  // Readers and observers of every user look into it.
  if (folder == currentFolder()) return paths::makeRunDirectory("notify").ok();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void putLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t getLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// An exclusive advisory lock of the folder, for read-modify-write of a record
// by several processes.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    // Private: flock needs no write access, so any user who could open the
    // lock, even read-only, could hold it and stall every post for good.
    // Never through a link: the mode below would go to the file it names.
    fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    // One made before locks were private opens up no more.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      ::fchmod(fd_, 0600);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// nullopt when the file exists but cannot be read; a missing file, or one
// that is not a record, reads as zeros.
std::optional<SystemNotificationCenter::Record> readRecord(const std::string& path) {
  StatusOr<std::vector<uint8_t>> bytes = files::readAll(path);
  if (!bytes.ok()) {
    if (bytes.status().code() == StatusCode::kNotFound) return SystemNotificationCenter::Record{};
    return std::nullopt;
  }
  auto record = SystemNotificationCenter::decodeRecord(bytes->data(), bytes->size());
  if (!record) {
    syslog::write(syslog::kError, "notify: " + path + " is not a notification record (" +
                                      std::to_string(bytes->size()) + " bytes); read as zeros\n");
    return SystemNotificationCenter::Record{};
  }
  return *record;
}

bool isPlainByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

SystemNotificationCenter& SystemNotificationCenter::shared() {
  static auto* centre = new SystemNotificationCenter;
  return *centre;
}

SystemNotificationCenter::~SystemNotificationCenter() {
  std::shared_ptr<RunLoopFdWatch> watch;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    watch = std::move(watch_);
    observers_.clear();
  }
  if (watch) {
    watch->invalidate();
    RunLoop::main().removeFdWatch(watch);
  }
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

bool SystemNotificationCenter::isValidName(std::string_view name) { return !fileNameFor(name).empty(); }

std::string SystemNotificationCenter::fileNameFor(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == 0) return {};
    // A leading "." would make ".", ".." or a hidden name (the centre's own
    // temporary and lock files start with one).
    if (isPlainByte(c) && !(i == 0 && c == '.')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  if (out.size() > kMaxFileNameLength) return {};
  return out;
}

std::vector<uint8_t> SystemNotificationCenter::encodeRecord(const Record& record) {
  std::vector<uint8_t> out;
  out.reserve(kRecordSize);
  putLE(out, kMagic, 4);
  putLE(out, 0, 4);
  putLE(out, record.state, 8);
  putLE(out, record.postCount, 8);
  return out;
}

std::optional<SystemNotificationCenter::Record> SystemNotificationCenter::decodeRecord(const uint8_t* bytes,
                                                                                       size_t length) {
  if (bytes == nullptr || length != kRecordSize) return std::nullopt;
  if (getLE(bytes, 4) != kMagic || getLE(bytes + 4, 4) != 0) return std::nullopt;
  Record record;
  record.state = getLE(bytes + 8, 8);
  record.postCount = getLE(bytes + 16, 8);
  return record;
}

bool SystemNotificationCenter::update(std::string_view name, const std::function<bool(Record&)>& change) {
  const std::string fileName = fileNameFor(name);
  if (fileName.empty()) return false;
  const std::string folder = currentFolder();
  if (!ensureFolder(folder)) return false;
  FolderLock lock(folder);
  if (!lock.held()) return false;
  const std::string path = folder + "/" + fileName;
  std::optional<Record> record = readRecord(path);
  if (!record) return false;
  if (!change(*record)) return true;
  const std::vector<uint8_t> bytes = encodeRecord(*record);
  return files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok();
}

bool SystemNotificationCenter::post(std::string_view name) {
  return update(name, [](Record& r) {
    ++r.postCount;
    return true;
  });
}

bool SystemNotificationCenter::setState(std::string_view name, uint64_t state) {
  return update(name, [state](Record& r) {
    r.state = state;
    return true;
  });
}

bool SystemNotificationCenter::changeStateAndPost(std::string_view name,
                                                  const std::function<std::optional<uint64_t>(uint64_t)>& change) {
  return update(name, [&change](Record& r) {
    const std::optional<uint64_t> state = change(r.state);
    if (!state) return false;
    r.state = *state;
    ++r.postCount;
    return true;
  });
}

std::optional<SystemNotificationCenter::Record> SystemNotificationCenter::record(std::string_view name) {
  const std::string fileName = fileNameFor(name);
  if (fileName.empty()) return std::nullopt;
  return readRecord(currentFolder() + "/" + fileName);
}

std::optional<uint64_t> SystemNotificationCenter::state(std::string_view name) {
  std::optional<Record> r = record(name);
  if (!r) return std::nullopt;
  return r->state;
}

bool SystemNotificationCenter::ensureWatchLocked(const std::string& folder) {
  if (inotifyFd_ < 0) {
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) return false;
  }
  if (!watch_) {
    watch_ = RunLoopFdWatch::create(inotifyFd_, RunLoopFdWatch::kRead, [this] { drainEvents(); });
    if (!RunLoop::main().addFdWatch(watch_)) {
      // Out of descriptors for the loop's copy: no post would be seen. No
      // folder is watched yet (the watch comes with the first observer).
      watch_.reset();
      ::close(inotifyFd_);
      inotifyFd_ = -1;
      return false;
    }
  }
  if (folderWatches_.count(folder) != 0) return true;
  if (!ensureFolder(folder)) return false;
  const int wd = ::inotify_add_watch(inotifyFd_, folder.c_str(), kWatchMask);
  if (wd < 0) return false;
  // The same folder under another spelling gives the same descriptor.
  auto known = watchFolders_.find(wd);
  if (known != watchFolders_.end()) folderWatches_.erase(known->second);
  folderWatches_[folder] = wd;
  watchFolders_[wd] = folder;
  return true;
}

void SystemNotificationCenter::dropWatchIfUnusedLocked(const std::string& folder) {
  for (const auto& [token, observer] : observers_) {
    if (observer->folder == folder) return;
  }
  auto it = folderWatches_.find(folder);
  if (it == folderWatches_.end()) return;
  ::inotify_rm_watch(inotifyFd_, it->second);
  watchFolders_.erase(it->second);
  folderWatches_.erase(it);
}

SystemNotificationCenter::Token SystemNotificationCenter::addObserver(std::string_view name, Callback callback) {
  const std::string fileName = fileNameFor(name);
  if (fileName.empty()) return 0;
  auto observer = std::make_shared<Observer>();
  observer->folder = currentFolder();
  observer->fileName = fileName;
  observer->name = std::string(name);
  observer->callback = std::move(callback);

  std::lock_guard<std::mutex> guard(mutex_);
  if (!ensureWatchLocked(observer->folder)) return 0;
  // Read after the watch exists, so that a post racing with this call is
  // either counted here or seen as an event.
  std::optional<Record> now = readRecord(observer->folder + "/" + fileName);
  observer->lastSeen = now ? now->postCount : 0;
  const Token token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void SystemNotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = observers_.find(token);
  if (it == observers_.end()) return;
  const std::string folder = it->second->folder;
  observers_.erase(it);
  dropWatchIfUnusedLocked(folder);
}

void SystemNotificationCenter::drainEvents() {
  std::set<std::pair<std::string, std::string>> changed;
  bool overflow = false;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> guard(mutex_);
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        overflow = true;
        continue;
      }
      auto folder = watchFolders_.find(event->wd);
      if (folder == watchFolders_.end()) continue;
      if (event->mask & IN_IGNORED) {
        // The folder went away (or the watch was removed).
        folderWatches_.erase(folder->second);
        watchFolders_.erase(folder);
        continue;
      }
      if (event->len == 0) continue;
      std::string fileName(event->name, strnlen(event->name, event->len));
      if (fileName.empty() || fileName[0] == '.') continue;  // the centre's own files
      changed.emplace(folder->second, std::move(fileName));
    }
  }
  if (overflow) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [token, observer] : observers_) changed.emplace(observer->folder, observer->fileName);
  }
  for (const auto& [folder, fileName] : changed) deliver(folder, fileName);
}

void SystemNotificationCenter::deliver(const std::string& folder, const std::string& fileName) {
  std::vector<std::pair<Token, std::shared_ptr<Observer>>> due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Read under the lock, as addObserver reads its starting count: a count
    // read before an observer added meanwhile took a later one would call it
    // for posts it must not see, and set it back to be called again.
    std::optional<Record> now = readRecord(folder + "/" + fileName);
    if (!now) return;
    for (const auto& [token, observer] : observers_) {
      if (observer->folder != folder || observer->fileName != fileName) continue;
      if (observer->lastSeen == now->postCount) continue;
      observer->lastSeen = now->postCount;
      due.emplace_back(token, observer);
    }
  }
  for (const auto& [token, observer] : due) {
    {
      // Removed by an earlier callback of this round.
      std::lock_guard<std::mutex> guard(mutex_);
      if (observers_.count(token) == 0) continue;
    }
    if (observer->callback) observer->callback(observer->name);
  }
}

}  // namespace plat
