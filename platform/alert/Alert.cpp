/*
 * Shows an alert through the desktop notifications or, when they give no id, as a property-list
 * file in a private folder, then waits for an answer. For a file alert, create() enters the alert
 * in the Registry, whose inotify watch on the main loop notices answer files; drain() collects
 * them, check() validates each one, and deliver() stores the response and signals the run-loop
 * source that runs the callback. listPendingAlerts() and writeAnswer() are the answering side and
 * work from the files alone, so they can run in another process of the same user. The registry and
 * each alert have a mutex of their own, and callbacks run with neither held.
 */
#include "platform/alert/Alert.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "platform/alert/DesktopNotifications.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/syslog/Syslog.h"

namespace plat::alert {

namespace {

constexpr const char* kAlertSuffix = ".plist";
constexpr const char* kAnswerSuffix = ".answer";
// Pending alert files are small; anything larger is not one of ours.
constexpr size_t kMaxAlertFileSize = 256 * 1024;
// Reference time = Unix time - this.
constexpr double kReferenceEpoch = 978307200.0;

// A dialog goes away with the process that shows it. A process that ended
// without withdrawing its alert (a signal, a crash) leaves the file behind;
// nobody reads its answer any more. An alert without a pid is kept.
bool ownerHasEnded(const PendingAlert& alert) {
  // For kill(), a pid of 0 or below means a process group or many processes, and a number too
  // large for pid_t would be cut down to some other pid. Both count as "not ended", so the files
  // stay.
  if (alert.pid <= 0 || alert.pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
  // ESRCH alone counts as ended.
  return kill(static_cast<pid_t>(alert.pid), 0) != 0 && errno == ESRCH;
}

// Failures are ignored: often there is no answer file, and another process may have removed either
// one already.
void removeAlertFiles(const std::string& folder, const std::string& identifier) {
  const std::string base = folder + "/" + identifier;
  unlink((base + kAlertSuffix).c_str());
  unlink((base + kAnswerSuffix).c_str());
}

void logError(const std::string& text) { plat::syslog::write(plat::syslog::kError, "alert: " + text + "\n"); }

double referenceNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Seconds since the reference date, with fractions: Unix time 978307260.5 gives 60.5.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 - kReferenceEpoch;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The folder must be ours alone: a real directory (not a link), owned by the
// effective uid, closed to group and others. With `create`, it is made (mode
// 0700) when missing.
bool checkFolder(const std::string& folder, bool create, std::string& error) {
  struct stat st {};
  // lstat() describes a link itself, so a link to an otherwise good directory is still caught
  // below.
  if (lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || !create) {
      error = "alerts folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    // The run folder others' clients reach: failing, the mkdir below says why.
    paths::makeRunDirectory().ignoreError();
    // EEXIST is accepted because another process may have made the folder since the lstat() above.
    // Whatever stands there now is looked up again and goes through the same checks.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make alerts folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    if (lstat(folder.c_str(), &st) != 0) {
      error = "alerts folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    error = "alerts folder " + folder + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = "alerts folder " + folder + " belongs to uid " + std::to_string(st.st_uid);
    return false;
  }
  // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700
  // leaves 0.
  if ((st.st_mode & 077) != 0) {
    error = "alerts folder " + folder + " is open to other users";
    return false;
  }
  return true;
}

// Reads a file of ours: opened without following links, then checked on
// the open descriptor (regular, owned by the effective uid, one link, not
// larger than `limit`).
bool readOwnFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& error, int* err) {
  // O_NONBLOCK keeps the open from hanging on a FIFO placed under this name; O_NOFOLLOW makes a
  // link fail with ELOOP.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    // `err` holds the errno of a failed open only; every later failure leaves it 0. Callers use it
    // to tell a missing file (ENOENT) from a refused one.
    error = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Looking at the descriptor instead of the path means that the file checked is the file read,
  // even if the name is replaced meanwhile.
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    ok = false;
    error = "is not a regular file";
  } else if (st.st_uid != geteuid()) {
    ok = false;
    error = "belongs to uid " + std::to_string(st.st_uid);
  } else if (st.st_nlink != 1) {
    ok = false;
    error = "has more than one link";
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    ok = false;
    error = "is too large";
  }
  if (ok) {
    out.clear();
    uint8_t buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        error = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      out.insert(out.end(), buffer, buffer + n);
      // The file can grow after fstat(), so the limit is enforced again here; at most one buffer
      // beyond it is ever held.
      if (out.size() > limit) {
        ok = false;
        error = "is too large";
        break;
      }
    }
  }
  *err = 0;
  close(fd);
  return ok;
}

// An entry that is missing or of another kind reads as empty, so a damaged text does not make the
// whole alert unreadable.
std::string stringEntry(const Value& dict, const char* key) {
  ValueRef v = dict.entry(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

// Only a real boolean counts; a number 1 reads as false.
bool boolEntry(const Value& dict, const char* key) {
  ValueRef v = dict.entry(key);
  return v && v->is(Kind::Boolean) && v->boolValue();
}

// ---- the process's live alerts and the folder watch ----

class Registry {
 public:
  static Registry& shared() {
    // A plain static object could be destroyed at exit before an alert that outlives it, whose
    // destructor still calls remove().
    static Registry* registry = new Registry();  // lives until the process ends
    return *registry;
  }

  // The second alert of process 1234 is "1234-2": digits and a hyphen, as isValidIdentifier()
  // demands. The counter is atomic, so no lock is needed.
  std::string nextIdentifier() { return std::to_string(getpid()) + "-" + std::to_string(++counter_); }

  // Watches `folder` (once) and records the alert; false when the folder
  // cannot be watched.
  bool add(const std::string& folder, const std::shared_ptr<Alert>& alert, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // One inotify descriptor serves all folders. It is made on first use, and a failed attempt
    // resets it to -1 so that the next add() tries again.
    if (fd_ < 0) {
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        error = std::string("inotify: ") + std::strerror(errno);
        return false;
      }
      watch_ = RunLoopFdWatch::create(fd_, RunLoopFdWatch::kRead, [this] { drain(); });
      if (!RunLoop::main().addFdWatch(watch_)) {  // out of descriptors for the loop's copy: no answer would be seen
        watch_.reset();
        close(fd_);
        fd_ = -1;
        error = "the main loop cannot watch the alerts folder (out of descriptors)";
        return false;
      }
    }
    if (!watchedFolders_.count(folder)) {
      // IN_ONLYDIR and IN_DONT_FOLLOW make this fail if the folder was replaced by a file or a
      // link after checkFolder() looked at it.
      int wd = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
      if (wd < 0) {
        error = "cannot watch " + folder + ": " + std::strerror(errno);
        return false;
      }
      watchedFolders_[folder] = wd;
      folderOfWatch_[wd] = folder;
    }
    alerts_[Key{folder, alert->identifier()}] = alert;
    return true;
  }

  void remove(const std::string& folder, const std::string& identifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    alerts_.erase(Key{folder, identifier});
  }

 private:
  using Key = std::pair<std::string, std::string>;  // folder, identifier

  // Main thread: reads the events and checks the answer files they name.
  void drain() {
    // Filled under the lock and checked after its release, because check() takes the same mutex,
    // which a thread cannot lock twice.
    std::vector<std::pair<Key, bool>> candidates;
    bool overflow = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      alignas(inotify_event) char buffer[8192];
      for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        // The descriptor does not block: an empty queue gives EAGAIN, which ends the loop as any
        // error does.
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
          auto* event = reinterpret_cast<inotify_event*>(p);
          // Each record is a header followed by `len` bytes of name: with a 16-byte header and len
          // 32 the next one starts 48 bytes on. Moving `p` here, before any `continue`, keeps the
          // loop advancing.
          p += sizeof(inotify_event) + event->len;
          // Must come before the lookup: an overflow event has watch descriptor -1, which matches
          // no folder and is skipped there.
          if (event->mask & IN_Q_OVERFLOW) overflow = true;
          auto folder = folderOfWatch_.find(event->wd);
          if (folder == folderOfWatch_.end()) continue;
          if (event->mask & IN_IGNORED) {  // the folder went away
            // Forgetting the folder in both maps lets the next add() watch a new folder made at
            // the same path.
            watchedFolders_.erase(folder->second);
            folderOfWatch_.erase(folder);
            continue;
          }
          if (event->len == 0) continue;
          std::string name(event->name);
          if (!endsWith(name, kAnswerSuffix)) continue;
          // A created file is read once it is closed or renamed into place;
          // only links (symbolic or hard) made in place are looked at when
          // they appear.
          const bool createdOnly = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) == 0;
          // "1234-1.answer" becomes the identifier "1234-1". The name may belong to no alert of
          // this process; check() sorts that out.
          candidates.push_back(
              {Key{folder->second, name.substr(0, name.size() - std::strlen(kAnswerSuffix))}, createdOnly});
        }
      }
      // After an overflow there is no telling which names were lost, so every live alert is
      // checked. Those without an answer file end quietly at ENOENT.
      if (overflow) {
        for (const auto& entry : alerts_) candidates.push_back({entry.first, false});
      }
    }
    for (const auto& [key, createdOnly] : candidates) check(key, createdOnly);
  }

  void check(const Key& key, bool createdOnly) {
    // Declared outside the locked block: if this turns out to be the last reference, ~Alert() runs
    // when it goes and calls remove(), which locks the same mutex.
    std::shared_ptr<Alert> alert;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = alerts_.find(key);
      if (it != alerts_.end()) alert = it->second.lock();
    }
    // Answers to alerts of other processes, or to alerts gone, are not ours.
    if (!alert || !alert->isPending()) return;
    const std::string path = key.first + "/" + key.second + kAnswerSuffix;
    struct stat st {};
    // A new regular file with a single link is left alone here, since its writer may not be done;
    // closing it brings another event. A link goes on to readOwnFile(), which refuses it, and is
    // then removed.
    if (createdOnly &&
        (lstat(path.c_str(), &st) != 0 || (!S_ISLNK(st.st_mode) && !(S_ISREG(st.st_mode) && st.st_nlink > 1)))) {
      return;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    int err = 0;
    if (!readOwnFile(path, kMaxAnswerFileSize, bytes, error, &err)) {
      if (err == ENOENT) return;  // already taken
      logError("ignoring answer file " + path + ": " + error);
      unlink(path.c_str());  // removes a link itself, never its target
      return;
    }
    // The identifier inside the file must match the one in its name. A refused answer is deleted
    // and the alert stays pending, so a valid one can still follow.
    std::optional<unsigned long> response = decodeAnswer(bytes.data(), bytes.size(), key.second, error);
    if (!response) {
      logError("ignoring answer file " + path + ": " + error);
      unlink(path.c_str());
      return;
    }
    // Both files go here because deliver() clears the pending state, after which withdraw() no
    // longer removes them.
    unlink(path.c_str());
    unlink((key.first + "/" + key.second + kAlertSuffix).c_str());
    alert->deliver(*response);
  }

  // Guards everything below except the atomic counter.
  std::mutex mutex_;
  std::atomic<uint64_t> counter_{0};
  int fd_ = -1;
  std::shared_ptr<RunLoopFdWatch> watch_;
  // This map and the next are inverses of each other and must change together.
  std::map<std::string, int> watchedFolders_;
  std::map<int, std::string> folderOfWatch_;
  // Weak, so that the registry does not keep an alert alive; the alert's destructor takes its
  // entry out.
  std::map<Key, std::weak_ptr<Alert>> alerts_;
};

// The folder each live alert was shown in (the root may change between
// alerts in tests).
std::string folderForAlerts() { return alertsDirectory(); }

}  // namespace

// Worked out afresh at each call; an alert keeps the result from its construction, so its files
// are removed from the folder they were written to.
std::string alertsDirectory() { return paths::runDirectory() + "/alerts"; }

bool isValidIdentifier(std::string_view identifier) {
  // Identifiers become file names. With digits and hyphens only, neither "/" nor "." can get in:
  // "12-3" passes, "../12" does not.
  if (identifier.empty() || identifier.size() > 64) return false;
  return std::all_of(identifier.begin(), identifier.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// ---- Alert ----

Alert::Alert(std::string identifier, Options options)
    : identifier_(std::move(identifier)), options_(std::move(options)), folder_(folderForAlerts()) {}

std::shared_ptr<Alert> Alert::create(const Options& options) {
  Registry& registry = Registry::shared();
  auto alert = std::make_shared<Alert>(registry.nextIdentifier(), options);
  // An alert shown this way has no file and no registry entry; the stored id is what later tells
  // withdraw() to close a notification instead of removing files.
  if (uint32_t id = DesktopNotifications::shared().show(alert)) {
    std::lock_guard<std::mutex> lock(alert->mutex_);
    alert->notificationId_ = id;
    return alert;
  }
  const std::string folder = alert->folder_;
  std::string error;
  if (!checkFolder(folder, true, error)) {
    logError(error);
    // Without this, the destructor would go on to unlink files in a folder that was just refused.
    alert->pending_ = false;  // nothing to withdraw
    return nullptr;
  }
  // The watch comes first, so an answer written right after the file appears is seen.
  if (!registry.add(folder, alert, error)) {
    logError(error);
    return nullptr;
  }
  const std::string base = folder + "/" + alert->identifier_;
  unlink((base + kAnswerSuffix).c_str());  // a stale answer of an earlier process with this pid
  PendingAlert pending;
  pending.identifier = alert->identifier_;
  pending.options = options;
  // Lets other processes see that the owner has ended and clear the files it left behind.
  pending.pid = getpid();
  pending.created = referenceNow();
  std::vector<uint8_t> bytes = encodePendingAlert(pending);
  // An empty vector is how encodePendingAlert() reports failure; it has logged the reason already.
  Status written = bytes.empty() ? invalidArgumentError(base + kAlertSuffix + ": nothing to write")
                                 : files::writeAtomically(base + kAlertSuffix, bytes.data(), bytes.size(), 0600);
  if (!written.ok()) {
    logError("cannot write alert " + written.message());
    alert->pending_ = false;  // nothing to withdraw
    // Dropping the last reference here runs the destructor, which takes the alert out of the
    // registry again.
    return nullptr;
  }
  return alert;
}

Alert::~Alert() {
  withdraw();
  // Harmless for a desktop alert, which was never added: erasing an unknown key does nothing.
  Registry::shared().remove(folder_, identifier_);
}

// Can be called repeatedly: the first call clears pending_ and later ones find nothing to remove.
// If an answer has arrived but its callback has not run yet, the callback is dropped, while
// response() still returns the value.
void Alert::withdraw() {
  std::shared_ptr<RunLoopSource> source;
  bool removeFiles = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removeFiles = pending_;
    pending_ = false;
    delivered_ = true;  // no callback after a withdrawal
    callback_ = nullptr;
    source = std::move(source_);
  }
  // Done after the lock is released, because the source's handler locks the same mutex.
  if (source) source->invalidate();
  uint32_t notificationId = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notificationId = notificationId_;
  }
  // The files of an answered alert are already gone and pending_ is false, so neither branch runs
  // for it.
  if (removeFiles && notificationId) {
    DesktopNotifications::shared().close(notificationId);
  } else if (removeFiles) {
    removeAlertFiles(folder_, identifier_);
  }
}

std::shared_ptr<RunLoopSource> Alert::createRunLoopSource(Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An alert has one source at most, and none can be made after a withdrawal or once the callback
  // has been taken.
  if (source_ || delivered_) return nullptr;
  callback_ = std::move(callback);
  // The alert owns the source and the source owns this handler; a strong reference here would
  // close the circle and keep the alert alive for good.
  std::weak_ptr<Alert> weak = weak_from_this();
  source_ = RunLoopSource::create([weak] {
    std::shared_ptr<Alert> self = weak.lock();
    if (!self) return;
    Callback callback;
    unsigned long response = 0;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // Tested and set under the lock, so the callback runs at most once however often the source
      // is signalled.
      if (self->delivered_ || !self->response_) return;
      self->delivered_ = true;
      callback = std::move(self->callback_);
      response = *self->response_;
    }
    // Runs without the lock, so the callback may call cancel() or response() on this alert; `self`
    // keeps the alert alive until it returns.
    if (callback) callback(*self, response);
  });
  if (!source_) {
    // Out of descriptors: an answer would never be heard.
    logError("no run-loop source for alert " + identifier_);
    callback_ = nullptr;
    return nullptr;
  }
  // The answer may have come before there was a source, when deliver() had nothing to signal; it
  // is announced now instead.
  if (response_) source_->signal();
  return source_;
}

void Alert::cancel() { withdraw(); }

bool Alert::isPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

std::optional<unsigned long> Alert::response() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return response_;
}

void Alert::deliver(unsigned long response) {
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first answer counts, and one that arrives after a withdrawal is dropped.
    if (!pending_) return;
    pending_ = false;
    response_ = response & kResponseMask;
    // Taking a reference under the lock keeps the source alive for the signal below, even if
    // withdraw() lets go of it on another thread meanwhile.
    source = source_;
  }
  if (source) source->signal();
}

// ---- files ----

std::vector<uint8_t> encodePendingAlert(const PendingAlert& alert) {
  // The keys must stay the same as those decodePendingAlert() reads: it turns a missing text into
  // an empty one without complaint, so a mismatch would go unnoticed.
  ValueRef dict = Value::dictionary({
      {"Identifier", Value::string(alert.identifier)},
      {"Header", Value::string(alert.options.header)},
      {"Message", Value::string(alert.options.message)},
      {"DefaultButton", Value::string(alert.options.defaultButton)},
      {"AlternateButton", Value::string(alert.options.alternateButton)},
      {"OtherButton", Value::string(alert.options.otherButton)},
      {"NoDefaultButton", Value::boolean(alert.options.noDefaultButton)},
      {"PendingDuringSetup", Value::boolean(alert.options.pendingDuringSetup)},
      {"Pid", Value::int64(alert.pid)},
      {"Created", Value::float64(alert.created)},
  });
  std::vector<uint8_t> bytes;
  plist::Error error;
  if (!plist::encode(*dict, plist::Format::Xml, bytes, &error)) {
    logError("cannot encode alert " + alert.identifier + ": " + error.description);
    // Empties any partial output, since callers take a non-empty result for success.
    bytes.clear();
  }
  return bytes;
}

// The root dictionary of a property list; nullptr with `error` set otherwise.
static ValueRef decodeDictionary(const uint8_t* bytes, size_t size, std::string& error) {
  plist::Error perror;
  ValueRef root = plist::decode(bytes, size, &perror);
  if (!root) {
    error = "not a property list: " + perror.description;
    return nullptr;
  }
  if (!root->is(Kind::Dictionary)) {
    error = "root is not a dictionary";
    return nullptr;
  }
  return root;
}

std::optional<PendingAlert> decodePendingAlert(const uint8_t* bytes, size_t size, std::string& error) {
  if (size > kMaxAlertFileSize) {
    error = "alert file too large";
    return std::nullopt;
  }
  ValueRef root = decodeDictionary(bytes, size, error);
  if (!root) return std::nullopt;
  PendingAlert alert;
  alert.identifier = stringEntry(*root, "Identifier");
  // The identifier is the one entry that must be right; a missing or mistyped text or flag falls
  // back to empty or false.
  if (!isValidIdentifier(alert.identifier)) {
    error = "missing or invalid identifier";
    return std::nullopt;
  }
  alert.options.header = stringEntry(*root, "Header");
  alert.options.message = stringEntry(*root, "Message");
  alert.options.defaultButton = stringEntry(*root, "DefaultButton");
  alert.options.alternateButton = stringEntry(*root, "AlternateButton");
  alert.options.otherButton = stringEntry(*root, "OtherButton");
  alert.options.noDefaultButton = boolEntry(*root, "NoDefaultButton");
  alert.options.pendingDuringSetup = boolEntry(*root, "PendingDuringSetup");
  if (ValueRef pid = root->entry("Pid"); pid && pid->is(Kind::Number)) pid->numberAs(alert.pid);
  // A NaN Created counts as absent: the listing sorts by it, and NaN has no order.
  if (ValueRef created = root->entry("Created"); created && created->is(Kind::Number)) {
    double seconds = 0;
    created->numberAs(seconds);
    if (!std::isnan(seconds)) alert.created = seconds;
  }
  return alert;
}

std::optional<unsigned long> decodeAnswer(const uint8_t* bytes, size_t size, const std::string& identifier,
                                          std::string& error) {
  if (size > kMaxAnswerFileSize) {
    error = "answer file too large";
    return std::nullopt;
  }
  ValueRef root = decodeDictionary(bytes, size, error);
  if (!root) return std::nullopt;
  ValueRef id = root->entry("Identifier");
  // An answer file copied or renamed to another alert's name is refused here, as it still carries
  // the old identifier.
  if (!id || !id->is(Kind::String) || id->str() != identifier) {
    error = "answer is for another alert";
    return std::nullopt;
  }
  ValueRef response = root->entry("Response");
  int64_t value = -1;
  // Only whole numbers from 0 to kResponseCancel pass; a float is refused even when its value is
  // whole, such as 1.0.
  if (!response || !response->is(Kind::Number) || response->isFloat() || !response->numberAs(value) || value < 0 ||
      value > static_cast<int64_t>(kResponseCancel)) {
    error = "missing or invalid response";
    return std::nullopt;
  }
  return static_cast<unsigned long>(value);
}

// Either pointer may be null. Besides listing, this deletes the files of alerts whose process has
// ended. `skipped` receives the names of alert files that cannot be read or decoded, or whose
// identifier differs from the name.
std::vector<PendingAlert> listPendingAlerts(std::vector<std::string>* skipped, std::string* folderError) {
  std::vector<PendingAlert> alerts;
  const std::string folder = alertsDirectory();
  // No folder yet is no alert; a folder refused or unreadable may hold some.
  struct stat st {};
  // Only a missing folder ends quietly; any other lstat() failure goes on to checkFolder(), which
  // puts it into words.
  if (lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return alerts;
  std::string error;
  if (!checkFolder(folder, false, error)) {
    if (folderError) *folderError = error;
    return alerts;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    const int err = errno;
    if (folderError) *folderError = "cannot read alerts folder " + folder + ": " + std::strerror(err);
    return alerts;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !endsWith(name, kAlertSuffix)) continue;
    std::vector<uint8_t> bytes;
    int err = 0;
    std::optional<PendingAlert> alert;
    if (readOwnFile(folder + "/" + name, kMaxAlertFileSize, bytes, error, &err)) {
      alert = decodePendingAlert(bytes.data(), bytes.size(), error);
    }
    // "12-1.plist" must hold the identifier "12-1"; otherwise answering the listed alert would
    // look for a different file.
    if (alert && alert->identifier + kAlertSuffix == name) {
      if (ownerHasEnded(*alert)) {
        removeAlertFiles(folder, alert->identifier);
        continue;
      }
      alerts.push_back(std::move(*alert));
    } else if (skipped) {
      skipped->push_back(name);
    }
  }
  closedir(dir);
  // Oldest first. Equal times are ordered by identifier as text, so "9-10" comes before "9-2";
  // this keeps the order independent of readdir().
  std::sort(alerts.begin(), alerts.end(), [](const PendingAlert& a, const PendingAlert& b) {
    return a.created != b.created ? a.created < b.created : a.identifier < b.identifier;
  });
  return alerts;
}

bool writeAnswer(const std::string& identifier, unsigned long response, std::string& error) {
  // Checked before the identifier goes into any path.
  if (!isValidIdentifier(identifier)) {
    error = "invalid alert identifier";
    return false;
  }
  if (response > kResponseCancel) {
    error = "invalid response";
    return false;
  }
  const std::string folder = alertsDirectory();
  if (!checkFolder(folder, false, error)) return false;
  std::vector<uint8_t> bytes;
  int err = 0;
  if (!readOwnFile(folder + "/" + identifier + kAlertSuffix, kMaxAlertFileSize, bytes, error, &err)) {
    // The texts from readOwnFile() are written to follow a subject, giving for example "alert 12-1
    // is too large".
    error = err == ENOENT ? "no pending alert " + identifier : "alert " + identifier + " " + error;
    return false;
  }
  std::optional<PendingAlert> alert = decodePendingAlert(bytes.data(), bytes.size(), error);
  if (!alert || alert->identifier != identifier) {
    error = "alert " + identifier + " is unreadable";
    return false;
  }
  // Nobody would read the answer, so the leftover files are removed and the alert is reported as
  // gone.
  if (ownerHasEnded(*alert)) {
    removeAlertFiles(folder, identifier);
    error = "no pending alert " + identifier + " (the process that showed it has ended)";
    return false;
  }
  // Only buttons the dialog shows can be pressed; going away is always possible.
  const Alert::Options& o = alert->options;
  if ((response == kResponseDefault && o.noDefaultButton) ||
      (response == kResponseAlternate && o.alternateButton.empty()) ||
      (response == kResponseOther && o.otherButton.empty())) {
    error = "alert " + identifier + " has no such button";
    return false;
  }
  // The identifier is repeated inside the file because decodeAnswer() compares it with the one in
  // the file name.
  ValueRef answer = Value::dictionary({{"Identifier", Value::string(identifier)},
                                       {"Response", Value::int64(static_cast<int64_t>(response))}});
  std::vector<uint8_t> out;
  plist::Error perror;
  if (!plist::encode(*answer, plist::Format::Xml, out, &perror)) {
    error = "cannot encode answer: " + perror.description;
    return false;
  }
  if (Status written = files::writeAtomically(folder + "/" + identifier + kAnswerSuffix, out.data(), out.size(), 0600);
      !written.ok()) {
    error = "cannot write answer: " + written.message();
    return false;
  }
  return true;
}

// Makes text fit to print on one line: control characters, invalid UTF-8 and direction-changing
// characters come out as visible escapes, and other valid UTF-8 stays as it is.
std::string escapeForDisplay(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // Doubling the backslash keeps the output unambiguous: a backslash followed by "n" in the
      // text prints as \\n, a real newline as \n.
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    // Remaining ASCII controls print as two hex digits: the escape character 0x1b becomes \x1b.
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      continue;
    }
    if (c >= 0x80) {
      // Keep valid UTF-8 sequences, but not the C1 controls (U+0080..U+009F)
      // nor bidirectional overrides that could reorder what the tool prints.
      size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      // Empty when the lead byte is not one (length 0) or when the text ends inside the sequence;
      // both then count as invalid.
      std::string_view seq = len && i + len <= text.size() ? text.substr(i, len) : std::string_view();
      bool valid = !seq.empty() && Value::isValidUtf8(seq);
      // U+0080 to U+009F are encoded as C2 80 to C2 9F; C2 A0, the no-break space, is kept.
      bool control = valid && len == 2 && c == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0;
      // E2 80 AA to E2 80 AE are U+202A to U+202E, and E2 81 A6 to E2 81 A9 are U+2066 to U+2069.
      bool bidi = valid && len == 3 && c == 0xE2 &&
                  ((static_cast<unsigned char>(seq[1]) == 0x80 && static_cast<unsigned char>(seq[2]) >= 0xAA &&
                    static_cast<unsigned char>(seq[2]) <= 0xAE) ||
                   (static_cast<unsigned char>(seq[1]) == 0x81 && static_cast<unsigned char>(seq[2]) >= 0xA6 &&
                    static_cast<unsigned char>(seq[2]) <= 0xA9));
      if (valid && !control && !bidi) {
        out += seq;
        // The loop's own ++i adds the last step, so a three-byte sequence moves on by 2 here.
        i += len - 1;
        continue;
      }
      // Escapes one byte only. The bytes after it come round on their own, have length 0 as lead
      // bytes and are escaped too, so U+202E prints as \xe2\x80\xae.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace plat::alert
