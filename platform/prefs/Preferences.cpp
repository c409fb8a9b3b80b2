#include "platform/prefs/Preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/filewatch/WatchedFile.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/BinaryReader.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"

namespace plat::prefs {
namespace {

constexpr unsigned kFileMode = 0644;
// Only the owner (or root) writes a domain; a lock others can open, they could
// hold for ever and stall every writer.
constexpr unsigned kLockFileMode = 0600;
constexpr unsigned kDirectoryMode = 0755;

struct Domain {
  ValueRef values;  // the last file contents read, with the pending changes applied
  // key -> new value, or nullptr for a removal
  std::map<std::string, ValueRef, std::less<>> pending;
};

std::mutex gMutex;
// Keyed by file path: it names the (user, domain) under the current root, so
// a change of root or of the configured user never answers from another
// device's cache.
// Never destroyed: threads still running at exit may read it.
std::map<std::string, Domain, std::less<>>& gCache = *new std::map<std::string, Domain, std::less<>>;

bool usableDomain(std::string_view domain) {
  return !domain.empty() && domain != "." && domain != ".." && domain.find('/') == std::string_view::npos &&
         domain.find('\0') == std::string_view::npos;
}

constexpr std::string_view kPreferencesFolder = "/Library/Preferences/";

std::string pathFor(std::string_view domain, std::string_view user) {
  if (!usableDomain(domain)) return {};
  std::string home = paths::homeDirectory(user);
  if (home.empty()) return {};
  return home + std::string(kPreferencesFolder) + std::string(domain) + ".plist";
}

// Root at work in another user's home must not follow a link that user put
// there: it would read that user's domain from root's own files (another
// store's contents among them) and write, and hand over, a file at the
// link's target. Every name below the home, the file's own included, is
// looked at.
bool linkInUsersHome(const std::string& path) {
  if (geteuid() != 0) return false;
  const size_t at = path.rfind(kPreferencesFolder);
  if (at == std::string::npos) return false;
  struct stat st {};
  if (lstat(path.substr(0, at).c_str(), &st) != 0 || st.st_uid == 0) return false;
  for (size_t slash = path.find('/', at + 1);; slash = path.find('/', slash + 1)) {
    const std::string name = path.substr(0, slash);
    if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      syslog::write(syslog::kError, "prefs: " + name + " is a link the user made, " + path + " left alone\n");
      return true;
    }
    if (slash == std::string::npos) return false;
  }
}

// Only what the file's encoder can write and its decoder read back may enter:
// one value the encoder refuses (a kind with no property-list form, a date
// beyond its range, a NUL in a string or key) would block every later
// synchronize of the domain, and one beyond the decoder's bounds (too deep,
// too many values) would make the whole file unreadable.
bool storable(std::string_view key, const ValueRef& value) {
  auto entry = Value::dictionary();
  entry->setEntry(key, value);
  std::vector<uint8_t> bytes;
  return plist::encode(*entry, plist::Format::Binary, bytes) && plist::decode(bytes.data(), bytes.size());
}

ValueRef copyOf(const ValueRef& value) {
  if (!value) return nullptr;
  return value->is(Kind::Dictionary) || value->is(Kind::Array) || value->is(Kind::Set) ? value->deepCopy() : value;
}

// A missing or empty file is an empty domain. One that exists but cannot be
// read or decoded (no permission, an I/O error, bytes cut short or half
// written, beyond the decoder's bounds) is nullptr: taken as empty, its keys
// would be lost to the next write.
ValueRef readDomainFile(const std::string& path) {
  if (linkInUsersHome(path)) return nullptr;
  plist::Error error;
  ValueRef read = plist::readFile(path, &error);
  if (read && read->is(Kind::Dictionary)) return read;
  // A property list that holds no dictionary is no domain: it reads as an
  // empty one (a write replaces it), but not without a word.
  if (read) syslog::write(syslog::kError, "prefs: " + path + " holds no dictionary, read as an empty domain\n");
  if (read || (error.domain == "posix" && error.code == ENOENT) ||
      (error.domain == "plat.plist" && error.code == plist::kErrorEmpty))
    return Value::dictionary();
  syslog::write(syslog::kError, "prefs: " + path + " cannot be read (" + error.domain + " " +
                                    std::to_string(error.code) + "), left as it is\n");
  return nullptr;
}

void applyPending(const Domain& d, Value& values) {
  for (const auto& [key, value] : d.pending) {
    if (value)
      values.setEntry(key, value);
    else
      values.removeEntry(key);
  }
}

// Caller holds gMutex.
Domain* domainFor(const std::string& path) {
  if (path.empty()) return nullptr;
  auto it = gCache.find(path);
  if (it != gCache.end()) return &it->second;
  Domain d;
  d.values = readDomainFile(path);
  if (!d.values) d.values = Value::dictionary();
  return &gCache.emplace(path, std::move(d)).first->second;
}

bool writesForAnotherUser(const std::optional<paths::UserIds>& owner) {
  return geteuid() == 0 && owner && !(owner->uid == 0 && owner->gid == 0);
}

// A folder, or a file with no other name: what we made. The user's folder may
// hold a second name of someone else's file in place of ours.
bool onlyOurs(const struct stat& st) { return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1); }

// When root writes on behalf of another user, what it creates belongs to that
// user, so the user's own processes can update the domain later. Changed
// through a descriptor: the name may be swapped for a link meanwhile.
void giveToUser(int fd, const std::optional<paths::UserIds>& owner) {
  struct stat st {};
  if (!writesForAnotherUser(owner) || fstat(fd, &st) != 0 || !onlyOurs(st)) return;
  if (fchown(fd, owner->uid, owner->gid) != 0) {
    // Best effort: the data is written either way.
  }
}

void giveToUser(const std::string& path, const std::optional<paths::UserIds>& owner) {
  if (!writesForAnotherUser(owner)) return;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  giveToUser(fd, owner);
  close(fd);
}

// Creates the missing folders of dir; those inside ownedFrom (the user's home)
// go to the user.
bool makeDirectories(const std::string& dir, const std::string& ownedFrom, const std::optional<paths::UserIds>& owner,
                     int& error) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = ENOTDIR;
    return false;
  }
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(dir.substr(0, slash), ownedFrom, owner, error))
    return false;
  if (mkdir(dir.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    error = errno;
    return false;
  }
  if (dir.compare(0, ownedFrom.size(), ownedFrom) == 0) giveToUser(dir, owner);
  return true;
}

class FileLock {
 public:
  explicit FileLock(const std::string& path, const std::optional<paths::UserIds>& owner) {
    // Read-only is enough for flock, and lets a user lock a file root created.
    // Not blocking: a FIFO in the lock's place would hold the open, and with
    // it every reader of the preferences, for good; only a file is taken.
    fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kLockFileMode);
    if (fd_ < 0) return;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd_);
      fd_ = -1;
      return;
    }
    // One made before locks were private opens up no more.
    if (onlyOurs(st) && (st.st_mode & 077) != 0 && st.st_uid == geteuid()) fchmod(fd_, kLockFileMode);
    giveToUser(fd_, owner);
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      flock(fd_, LOCK_UN);
      close(fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Registered defaults, by domain. Guarded by gMutex.
// Never destroyed: threads still running at exit may read it.
std::map<std::string, ValueRef, std::less<>>& gRegistered = *new std::map<std::string, ValueRef, std::less<>>;

// A callback and whether its observer is gone: a delivery takes copies of
// the callbacks under the lock and calls them outside it, so one removed
// after the copy (by an earlier callback of the same delivery, say) must
// still be skipped.
struct Callback {
  explicit Callback(std::function<void()> f) : function(std::move(f)) {}
  const std::function<void()> function;
  std::atomic<bool> removed{false};
};
using Callbacks = std::vector<std::shared_ptr<Callback>>;

struct Observer {
  std::string path;  // the domain's file: names (user, domain)
  std::shared_ptr<Callback> callback;
};

// One watch per observed file; its folder is made so it can be watched.
struct Watch {
  std::unique_ptr<WatchedFile> file;
  size_t observers = 0;
};

std::mutex gObserverMutex;
// Never destroyed: threads still running at exit may read it.
std::map<ObserverId, Observer>& gObservers = *new std::map<ObserverId, Observer>;
// Never destroyed: threads still running at exit may read it.
std::map<std::string, Watch, std::less<>>& gWatches = *new std::map<std::string, Watch, std::less<>>;
ObserverId gNextObserver = 1;

Callbacks callbacksFor(const std::string& path) {
  Callbacks callbacks;
  std::lock_guard lock(gObserverMutex);
  for (const auto& [id, o] : gObservers)
    if (path.empty() || o.path == path) callbacks.push_back(o.callback);
  return callbacks;
}

void notify(const Callbacks& callbacks) {
  for (const auto& c : callbacks)
    if (!c->removed) c->function();
}

// Observers of `domain` under any user.
Callbacks callbacksForDomain(std::string_view domain) {
  const std::string suffix = std::string(kPreferencesFolder) + std::string(domain) + ".plist";
  Callbacks callbacks;
  std::lock_guard lock(gObserverMutex);
  for (const auto& [id, o] : gObservers)
    if (o.path.size() >= suffix.size() && o.path.compare(o.path.size() - suffix.size(), suffix.size(), suffix) == 0)
      callbacks.push_back(o.callback);
  return callbacks;
}

// The main thread's view of a watched file: another process wrote it.
void fileChanged(const std::string& path) {
  bool changed = false;
  {
    std::lock_guard lock(gMutex);
    auto it = gCache.find(path);
    if (it == gCache.end()) {
      changed = true;
    } else {
      Domain& d = it->second;
      ValueRef fresh = readDomainFile(path);
      // Unreadable for now: the view stays as it is.
      if (!fresh) return;
      applyPending(d, *fresh);
      changed = !fresh->equals(*d.values);
      d.values = fresh;
    }
  }
  if (changed) notify(callbacksFor(path));
}

}  // namespace

ValueRef copyValue(std::string_view domain, std::string_view key, std::string_view user) {
  std::string path = pathFor(domain, user);
  std::lock_guard lock(gMutex);
  Domain* d = domainFor(path);
  if (!d) return nullptr;
  return copyOf(d->values->entry(key));
}

bool isStorable(std::string_view key, const ValueRef& value) { return value && storable(key, value); }

bool setValue(std::string_view domain, std::string_view key, ValueRef value, std::string_view user) {
  if (value && !storable(key, value)) return false;
  std::string path = pathFor(domain, user);
  std::unique_lock lock(gMutex);
  Domain* d = domainFor(path);
  if (!d) return false;
  ValueRef stored = copyOf(value);
  if (stored)
    d->values->setEntry(key, stored);
  else
    d->values->removeEntry(key);
  d->pending.insert_or_assign(std::string(key), std::move(stored));
  lock.unlock();
  notify(callbacksFor(path));
  return true;
}

std::vector<std::string> copyKeyList(std::string_view domain, std::string_view user) {
  std::string path = pathFor(domain, user);
  std::lock_guard lock(gMutex);
  std::vector<std::string> keys;
  Domain* d = domainFor(path);
  if (!d) return keys;
  for (const auto& entry : d->values->entries()) keys.push_back(entry.first);
  return keys;
}

namespace {
// synchronize() under gMutex; `changed` tells whether the view now holds
// what another process wrote (the watch, reading later, would see no change).
bool synchronizeLocked(const std::string& path, std::string_view user, bool& changed) {
  std::lock_guard lock(gMutex);
  Domain* d = domainFor(path);
  if (!d) return false;
  auto take = [&](ValueRef values) {
    if (!values->equals(*d->values)) changed = true;
    d->values = std::move(values);
  };

  if (d->pending.empty()) {
    // Nothing to push: take in what other processes wrote. Writes are atomic
    // renames, so reading needs no lock.
    ValueRef fresh = readDomainFile(path);
    if (!fresh) return false;
    take(std::move(fresh));
    return true;
  }

  std::optional<paths::UserIds> owner = paths::lookupUser(user);
  std::string dir = path.substr(0, path.find_last_of('/'));
  int error = 0;
  bool ok = !linkInUsersHome(path) && makeDirectories(dir, paths::homeDirectory(user), owner, error);
  if (ok) {
    FileLock fileLock(path + ".lock", owner);
    ok = fileLock.held();
    if (ok) {
      ValueRef onDisk = readDomainFile(path);
      if (!onDisk) return false;
      ValueRef merged = onDisk->copy();
      applyPending(*d, *merged);
      if (!merged->equals(*onDisk)) {
        // Under the lock no other write is under way: what a killed writer
        // left beside the file goes.
        files::removeLeftoverTemporaries(path);
        std::vector<uint8_t> bytes;
        ok = plist::encode(*merged, plist::Format::Binary, bytes);
        // Each value was checked alone; together they may pass the decoder's
        // bounds, and such a file would no longer read.
        if (ok && !plist::BinaryReader::check(bytes.data(), bytes.size(), plist::Limits{})) {
          syslog::write(syslog::kError, "prefs: " + path + " would pass the property-list bounds, not written\n");
          ok = false;
        }
        ok = ok && files::writeAtomically(path, bytes.data(), bytes.size(), kFileMode).ok();
        if (ok) giveToUser(path, owner);
      }
      if (ok) {
        take(merged);
        d->pending.clear();
        return true;
      }
      // Keep the local view and the pending changes for the next attempt.
      take(merged);
    }
  }
  return false;
}
}  // namespace

bool synchronize(std::string_view domain, std::string_view user) {
  const std::string path = pathFor(domain, user);
  bool changed = false;
  const bool ok = synchronizeLocked(path, user, changed);
  if (changed) notify(callbacksFor(path));
  return ok;
}

std::string filePath(std::string_view domain, std::string_view user) { return pathFor(domain, user); }

void resetCacheForTesting() {
  std::lock_guard lock(gMutex);
  gCache.clear();
}

}  // namespace plat::prefs

namespace plat::prefs {

void registerDefaults(std::string_view domain, const Value& defaults) {
  if (!defaults.is(Kind::Dictionary)) return;
  {
    std::lock_guard lock(gMutex);
    ValueRef& registered = gRegistered[std::string(domain)];
    if (!registered) registered = Value::dictionary();
    for (const auto& [key, value] : defaults.entries()) registered->setEntry(key, copyOf(value));
  }
  notify(callbacksForDomain(domain));
}

ValueRef copyRegisteredValue(std::string_view domain, std::string_view key) {
  std::lock_guard lock(gMutex);
  auto it = gRegistered.find(domain);
  if (it == gRegistered.end()) return nullptr;
  return copyOf(it->second->entry(key));
}

ValueRef copyDomainWithDefaults(std::string_view domain, std::string_view user) {
  std::string path = pathFor(domain, user);
  std::lock_guard lock(gMutex);
  ValueRef result = Value::dictionary();
  if (auto it = gRegistered.find(domain); it != gRegistered.end())
    for (const auto& [key, value] : it->second->entries()) result->setEntry(key, copyOf(value));
  if (Domain* d = domainFor(path))
    for (const auto& [key, value] : d->values->entries()) result->setEntry(key, copyOf(value));
  return result;
}

ObserverId addObserver(std::string_view domain, std::string_view user, std::function<void()> callback) {
  const std::string path = pathFor(domain, user);
  if (path.empty() || !callback) return 0;
  std::lock_guard lock(gObserverMutex);
  Watch& watch = gWatches[path];
  if (!watch.file) {
    std::optional<paths::UserIds> owner = paths::lookupUser(user);
    int error = 0;
    if (!linkInUsersHome(path) &&
        makeDirectories(path.substr(0, path.find_last_of('/')), paths::homeDirectory(user), owner, error)) {
      watch.file = WatchedFile::create(path, [path] { fileChanged(path); });
      if (watch.file && !watch.file->schedule()) watch.file.reset();
    }
  }
  ++watch.observers;
  const ObserverId id = gNextObserver++;
  gObservers.emplace(id, Observer{path, std::make_shared<Callback>(std::move(callback))});
  return id;
}

void removeObserver(ObserverId observer) {
  std::unique_ptr<WatchedFile> unwatched;
  {
    std::lock_guard lock(gObserverMutex);
    auto it = gObservers.find(observer);
    if (it == gObservers.end()) return;
    auto watch = gWatches.find(it->second.path);
    if (watch != gWatches.end() && --watch->second.observers == 0) {
      unwatched = std::move(watch->second.file);
      gWatches.erase(watch);
    }
    it->second.callback->removed = true;
    gObservers.erase(it);
  }
  // Unscheduled outside the lock: a change being delivered may be waiting for it.
}

}  // namespace plat::prefs
