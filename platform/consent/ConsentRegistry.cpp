/*
 * Keeps motion answers, pending requests and the motion switch in one property list and serves
 * them through a cached reader. Queries go through current(), which compares an lstat with the
 * cached identity and calls readFile() when they differ or the file is too fresh to judge. Setters
 * go through change(), which locks the folder, reads the file anew, applies an edit and replaces
 * the file. Writers do not touch the cache: the next query notices the replacement by its lstat.
 * The mutex guards the cache alone, while the folder lock orders writers.
 */
#include "platform/consent/ConsentRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/value/Value.h"

namespace plat::consent {

namespace {

// These names are stored in existing files. parse() takes an absent entry as its default, so after
// renaming "Motion", for example, old answers would read as NotDetermined with no error.
constexpr const char* kMotionEnabledKey = "MotionEnabled";
constexpr const char* kMotionKey = "Motion";
constexpr const char* kPendingKey = "Pending";
// Far above any real registry; a larger file is not ours.
constexpr size_t kMaxFileBytes = size_t{4} << 20;

// What tells one version of the file from the next without reading it.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  timespec mtime{};
  timespec ctime{};

  static Identity of(const struct stat& st) {
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_uid, st.st_mtim, st.st_ctim};
  }
  // Compared field by field because timespec has no equality operator and padding bytes would make
  // a memcmp unreliable.
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mode == o.mode && uid == o.uid &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// A trusted file, a missing one, or one to leave alone.
enum class Standing { kMissing, kTrusted, kIgnored };

// The default state describes a missing file: empty contents and no reason. change() relies on
// this to build the first registry from defaults.
struct Reading {
  Standing standing = Standing::kMissing;
  ConsentRegistry::Contents contents;
  std::string reason;  // for kIgnored
};

Reading readFile(const std::string& path) {
  Reading reading;
  StatusOr<std::vector<uint8_t>> bytes = files::readChecked(path, files::Trust::kNotWritableByOthers, kMaxFileBytes);
  if (!bytes.ok()) {
    // Only "not found" counts as missing. Any other failure, including one of the ownership or
    // size checks, gives kIgnored, which makes change() refuse to write, whereas a missing file
    // may be created.
    if (bytes.status().code() == StatusCode::kNotFound) return reading;
    reading.standing = Standing::kIgnored;
    reading.reason = bytes.status().message();
    return reading;
  }
  StatusOr<ConsentRegistry::Contents> contents = ConsentRegistry::parse(bytes->data(), bytes->size());
  if (!contents.ok()) {
    reading.standing = Standing::kIgnored;
    reading.reason = path + ": " + contents.status().message();
    return reading;
  }
  reading.standing = Standing::kTrusted;
  reading.contents = std::move(*contents);
  return reading;
}

void reportIgnored(const std::string& path, const std::string& reason) {
  syslog::write(syslog::kError,
                "consent: the registry " + path + " is ignored (" + reason + "); no client counts as granted\n");
}

}  // namespace

// Defined here so that the header needs neither Identity nor the stat types. `present` is kept
// apart from `identity` so that a missing file can be cached too.
struct ConsentRegistry::Cache {
  bool read = false;
  bool present = false;  // the path existed at the last look
  Identity identity;
  timespec readAt{};     // wall time of the read
  Contents contents;
};

namespace {

// File times are coarse (a few milliseconds) and inode numbers are reused,
// so a file replaced twice within one tick may look unchanged. Like git's
// racy-entry rule, a cached read counts only once the file's modification
// time lies a second before the read.
bool settledBefore(const timespec& modified, const timespec& readAt) {
  // Whole seconds are compared and nanoseconds dropped, which errs towards reading again. For a
  // file modified at second 100, a read at 101 does not settle (101 < 101 is false) and a read at
  // 102 does.
  return modified.tv_sec + 1 < readAt.tv_sec;
}

}  // namespace

ConsentRegistry::ConsentRegistry(std::filesystem::path file) : file_(std::move(file)), cache_(new Cache) {}

// Defaulted here, not in the header, because unique_ptr needs the complete Cache type to delete
// it.
ConsentRegistry::~ConsentRegistry() = default;

std::filesystem::path ConsentRegistry::defaultPath() { return paths::map(kRegistryPath); }

bool ConsentRegistry::isValidKey(const std::string& clientKey) {
  // The length is counted in bytes, not characters. NUL is valid UTF-8, so it needs a test of its
  // own.
  return !clientKey.empty() && clientKey.size() <= kMaxKeyLength && Value::isValidUtf8(clientKey) &&
         clientKey.find('\0') == std::string::npos;
}

// Absent entries keep their defaults, so an empty dictionary yields motion on, no answers and
// nothing pending. Other root entries are passed over, and since encode() writes just the three
// known ones, they do not survive a change.
StatusOr<ConsentRegistry::Contents> ConsentRegistry::parse(const void* bytes, size_t length) {
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) return invalidArgumentError("not a property list: " + error.description);
  if (!root->is(Kind::Dictionary)) return invalidArgumentError("not a property-list dictionary");
  Contents contents;
  // A part of the wrong kind makes the whole file suspect: a grant must
  // never be read from something we did not write.
  if (ValueRef enabled = root->entry(kMotionEnabledKey)) {
    if (!enabled->is(Kind::Boolean)) return invalidArgumentError("\"MotionEnabled\" is not a boolean");
    contents.motionEnabled = enabled->boolValue();
  }
  if (ValueRef motion = root->entry(kMotionKey)) {
    if (!motion->is(Kind::Dictionary)) return invalidArgumentError("\"Motion\" is not a dictionary");
    for (const auto& [key, value] : motion->entries()) {
      if (!value->is(Kind::Boolean)) return invalidArgumentError("the answer of \"" + key + "\" is not a boolean");
      if (!isValidKey(key)) return invalidArgumentError("a client key is not valid");
      contents.motion[key] = value->boolValue();
    }
  }
  if (ValueRef pending = root->entry(kPendingKey)) {
    if (!pending->is(Kind::Array)) return invalidArgumentError("\"Pending\" is not an array");
    for (const ValueRef& key : pending->elements()) {
      if (!key->is(Kind::String) || !isValidKey(key->str())) return invalidArgumentError("a pending key is not valid");
      // Duplicates are dropped and the first position is kept: a, b, a becomes a, b. This
      // preserves the request order and the rule that a key is pending at most once.
      if (std::find(contents.pending.begin(), contents.pending.end(), key->str()) == contents.pending.end()) {
        contents.pending.push_back(key->str());
      }
    }
  }
  return contents;
}

std::vector<uint8_t> ConsentRegistry::encode(const Contents& contents) {
  ValueRef root = Value::dictionary();
  root->setEntry(kMotionEnabledKey, Value::boolean(contents.motionEnabled));
  // The Motion and Pending entries are written even when empty, and parse() reads the result back
  // to equal contents.
  ValueRef motion = Value::dictionary();
  for (const auto& [key, granted] : contents.motion) motion->setEntry(key, Value::boolean(granted));
  root->setEntry(kMotionKey, motion);
  ValueRef pending = Value::array();
  for (const std::string& key : contents.pending) pending->append(Value::string(key));
  root->setEntry(kPendingKey, pending);
  std::vector<uint8_t> out;
  // Valid keys and booleans always encode.
  plist::encode(*root, plist::Format::Xml, out);
  return out;
}

ConsentRegistry::Contents ConsentRegistry::current() const {
  const std::string path = file_.string();
  struct stat st {};
  // Held across the lstat, the read and the copy returned to the caller, so threads sharing this
  // registry never see a half-updated cache.
  std::lock_guard<std::mutex> lock(mutex_);
  Cache& cache = *cache_;
  // lstat looks at the path itself, so a link put in the file's place changes the identity even
  // when it leads to the same file.
  const bool present = ::lstat(path.c_str(), &st) == 0;
  // A cached absence is reused as long as the path stays absent. A present file must also have
  // both times settled: the status-change time covers chmod and chown, which leave the
  // modification time alone. An ignored file is cached as empty contents, so its error is logged
  // again only on a new read.
  if (cache.read && present == cache.present &&
      (!present || (Identity::of(st) == cache.identity && settledBefore(st.st_mtim, cache.readAt) &&
                    settledBefore(st.st_ctim, cache.readAt)))) {
    return cache.contents;
  }
  ::clock_gettime(CLOCK_REALTIME, &cache.readAt);
  // Both the lstat and the clock reading come before the read. If the file is replaced in between,
  // the cache holds new contents under the old identity, and the next call sees a mismatch and
  // reads again. Taking the identity afterwards could pin old contents to a new file.
  Reading reading = readFile(path);
  if (reading.standing == Standing::kIgnored) reportIgnored(path, reading.reason);
  cache.read = true;
  cache.present = present;
  cache.identity = present ? Identity::of(st) : Identity{};
  cache.contents = reading.standing == Standing::kTrusted ? std::move(reading.contents) : Contents{};
  return cache.contents;
}

MotionAccess ConsentRegistry::motionAccess(const std::string& clientKey) const {
  // Works on a copy, so the lookup runs without the lock and the iterator cannot be invalidated by
  // another thread's refresh.
  Contents contents = current();
  auto it = contents.motion.find(clientKey);
  if (it == contents.motion.end()) return MotionAccess::NotDetermined;
  return it->second ? MotionAccess::Granted : MotionAccess::Denied;
}

bool ConsentRegistry::motionEnabled() const { return current().motionEnabled; }

std::vector<std::string> ConsentRegistry::pendingRequests() const { return current().pending; }

std::map<std::string, MotionAccess> ConsentRegistry::answers() const {
  std::map<std::string, MotionAccess> out;
  // The loop's range reference binds to a member of the temporary Contents, which keeps the whole
  // object alive until the loop ends.
  for (const auto& [key, granted] : current().motion) out[key] = granted ? MotionAccess::Granted : MotionAccess::Denied;
  return out;
}

// Runs `edit` on contents read under the lock, not on the cache, which may be behind another
// process. If `edit` fails, nothing is written and its status is returned. `edit` is called before
// change() returns, so callers may capture their arguments by reference.
Status ConsentRegistry::change(const std::function<Status(Contents&)>& edit) {
  const std::string path = file_.string();
  const std::filesystem::path folder = file_.parent_path();
  std::error_code ec;
  // The error code is not examined because the open below fails and reports the reason if the
  // folder is unusable.
  std::filesystem::create_directories(folder, ec);
  // The folder is locked rather than the file, since replacing the file gives the path a new inode
  // and a lock on the old one would no longer hold off later writers. Every call opens its own
  // descriptor, so flock also makes threads of one process take turns.
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return unavailableError("consent registry folder " + folder.string() + ": " + std::strerror(errno));
  // Writers of every process take turns, so no change is lost.
  while (::flock(folderFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // The lambda gives its early returns one way out, through the close that releases the lock.
  Status result = [&]() -> Status {
    Reading reading = readFile(path);
    if (reading.standing == Standing::kIgnored) {
      reportIgnored(path, reading.reason);
      return failedPreconditionError("the consent registry " + path + " is ignored (" + reading.reason +
                                     "); remove or repair it first");
    }
    struct stat before {};
    // The owner must be noted before the write, because the replacement is a new file that belongs
    // to the writer. A file already owned by root with group 0 needs no restoring.
    const bool existed = reading.standing == Standing::kTrusted && ::lstat(path.c_str(), &before) == 0;
    Contents contents = std::move(reading.contents);
    Status edited = edit(contents);
    if (!edited.ok()) return edited;
    const std::vector<uint8_t> bytes = encode(contents);
    Status written = files::writeAtomically(path, bytes.data(), bytes.size(), 0644);
    if (!written.ok()) return written;
    // Root editing the daemon's file leaves it the daemon's.
    if (existed && ::geteuid() == 0 && (before.st_uid != 0 || before.st_gid != 0)) {
      if (::lchown(path.c_str(), before.st_uid, before.st_gid) != 0) {
        return unavailableError("consent registry " + path + ": cannot keep its owner: " + std::strerror(errno));
      }
    }
    return Status();
  }();
  ::close(folderFd);
  return result;
}

Status ConsentRegistry::requestMotionAccess(const std::string& clientKey) {
  if (!isValidKey(clientKey)) return invalidArgumentError("not a valid client key");
  // A key that is already answered or pending leaves the contents as they are and still returns
  // OK, so a client may repeat its request without losing its place in the queue.
  return change([&](Contents& contents) {
    if (contents.motion.count(clientKey) == 0 &&
        std::find(contents.pending.begin(), contents.pending.end(), clientKey) == contents.pending.end()) {
      contents.pending.push_back(clientKey);
    }
    return Status();
  });
}

Status ConsentRegistry::setMotionAccess(const std::string& clientKey, MotionAccess access) {
  if (!isValidKey(clientKey)) return invalidArgumentError("not a valid client key");
  return change([&](Contents& contents) {
    // The pending entry goes in all cases, reset included. After a reset the key is unknown again,
    // and a later request puts it at the end of the queue.
    std::erase(contents.pending, clientKey);
    if (access == MotionAccess::NotDetermined) {
      contents.motion.erase(clientKey);
    } else {
      contents.motion[clientKey] = access == MotionAccess::Granted;
    }
    return Status();
  });
}

Status ConsentRegistry::answer(const std::string& clientKey, bool granted) {
  if (!isValidKey(clientKey)) return invalidArgumentError("not a valid client key");
  return change([&](Contents& contents) {
    // The check runs inside the edit, under the folder lock, so of two tools answering the same
    // request one succeeds and the other gets NOT_FOUND and leaves the first answer alone.
    if (std::find(contents.pending.begin(), contents.pending.end(), clientKey) == contents.pending.end()) {
      return notFoundError("no pending request of " + clientKey);
    }
    std::erase(contents.pending, clientKey);
    contents.motion[clientKey] = granted;
    return Status();
  });
}

Status ConsentRegistry::setMotionEnabled(bool enabled) {
  return change([&](Contents& contents) {
    contents.motionEnabled = enabled;
    return Status();
  });
}

}  // namespace plat::consent
