#include "geofixd/Daemon/Utilities/GXPreferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paths/Paths.h"
#include "platform/prefs/Preferences.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

constexpr mode_t kPreferencesFileMode = 0644;

void freezeAll(Value& value) {
  if (value.is(Kind::Dictionary)) {
    for (const auto& entry : value.entries()) freezeAll(*entry.second);
  } else if (value.is(Kind::Array) || value.is(Kind::Set)) {
    for (const auto& element : value.elements()) freezeAll(*element);
  }
  value.freeze();
}

std::shared_ptr<const Value> frozenCopy(const Value& dictionary) {
  ValueRef copy = dictionary.deepCopy();
  freezeAll(*copy);
  return copy;
}

// A changeable copy, deep for containers, of a value another layer handed out.
ValueRef changeableCopy(const ValueRef& value) {
  if (value->is(Kind::Dictionary) || value->is(Kind::Array) || value->is(Kind::Set)) return value->deepCopy();
  return value;
}

void appendGathered(Value& array, const ValueRef& value) {
  if (value->is(Kind::Array)) {
    for (const auto& element : value->elements()) array.append(element);
  } else {
    array.append(value);
  }
}

// As the file reader tells a missing file from one it could not read.
bool isMissing(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

// --- GXPreferences::OtherPrefs ---

GXPreferences::OtherPrefs::OtherPrefs() { publish(); }

GXPreferences::OtherPrefs::OtherPrefs(const Value& dictionary) : GXNameValuePair(dictionary.deepCopy()) { publish(); }

// Copies come from the snapshot, deeply: the other layer may be written on
// another thread, and nested containers must not be shared with it.
GXPreferences::OtherPrefs::OtherPrefs(const OtherPrefs& other) : OtherPrefs(*other.snapshot()) {}

GXPreferences::OtherPrefs& GXPreferences::OtherPrefs::operator=(const OtherPrefs& other) {
  if (this != &other) {
    GXNameValuePair::operator=(GXNameValuePair(other.snapshot()->deepCopy()));
    publish();
  }
  return *this;
}

GXPreferences::OtherPrefs::~OtherPrefs() = default;

void GXPreferences::OtherPrefs::dataChanged() { publish(); }

std::shared_ptr<const Value> GXPreferences::OtherPrefs::snapshot() const { return snapshot_.load(); }

void GXPreferences::OtherPrefs::publish() { snapshot_.store(frozenCopy(*getDictionary())); }

// --- GXPreferences ---

GXPreferences::GXPreferences(std::string domain, bool readOnly, std::string user)
    : domain_(std::move(domain)), user_(std::move(user)), readOnly_(readOnly) {
  if (user_.empty()) user_ = plat::paths::currentUserName();

  if (auto ids = plat::paths::lookupUser(user_)) {
    uid_ = ids->uid;
    gid_ = ids->gid;
  } else {
    GXLOG_ERROR("could not read user %s uid/gid\n", user_.c_str());
  }

  // An unknown user has no folders: the paths stay empty rather than naming
  // files at the machine's own root.
  if (std::string home = GXDaemonCache::getHomeDirectory(user_); !home.empty())
    filePath_ = home + "/Library/Preferences/" + domain_ + ".plist";
  std::string managedUser = user_;
  if (std::string managed = GXDaemonCache::getManagedPreferencesDirectory(managedUser); !managed.empty())
    managedFilePath_ = managed + "/" + domain_ + ".plist";

  auto rootIds = plat::paths::lookupUser("root");
  runningAsRoot_ = rootIds && rootIds->uid == getuid() && rootIds->gid == getgid();

  synchronize();
}

GXPreferences::GXPreferences(const GXPreferences& other)
    : GXNameValuePair(other),
      runningAsRoot_(other.runningAsRoot_),
      filePath_(other.filePath_),
      managedFilePath_(other.managedFilePath_),
      domain_(other.domain_),
      user_(other.user_),
      uid_(other.uid_),
      gid_(other.gid_),
      readOnly_(other.readOnly_),
      // From the snapshots: the other's layers may be in use on other threads.
      defaults_(*other.defaults_.snapshot()),
      managedOverrides_(*other.managedOverrides_.snapshot()) {}

GXPreferences::~GXPreferences() = default;

bool GXPreferences::serialize(std::vector<uint8_t>&) const {
  GXLOG_ERROR("***not supported***\n");
  return false;
}

bool GXPreferences::serializeBinary(std::vector<uint8_t>&) const {
  GXLOG_ERROR("***not supported***\n");
  return false;
}

bool GXPreferences::deserialize(const std::vector<uint8_t>&) {
  GXLOG_ERROR("***not supported***\n");
  return false;
}

bool GXPreferences::loadFromFile(const char*) {
  GXLOG_ERROR("***not supported***\n");
  return false;
}

bool GXPreferences::saveToFile(const char*) {
  GXLOG_ERROR("***not supported***\n");
  return false;
}

bool GXPreferences::saveToBinaryFile(const char*) {
  GXLOG_ERROR("***not supported***\n");
  return false;
}

void GXPreferences::merge(const GXPreferences&, bool) { GXLOG_ERROR("***not supported***\n"); }

void GXPreferences::print() const {
  auto overrides = managedOverrides_.snapshot();
  if (overrides->size() > 0) {
    GXNameValuePair layer(*overrides);
    layer.print();
  }

  std::vector<std::string> keys = plat::prefs::copyKeyList(domain_, user_);
  if (keys.empty()) {
    GXLOG("Direct", kGXLogStatus, "\t<empty>\n");
    return;
  }
  for (const auto& key : keys) {
    ValueRef value;
    if (getInternal(key, value)) printKeyValue(key, value, nullptr);
  }
  auto defaults = defaults_.snapshot();
  if (defaults->size() > 0) {
    GXNameValuePair layer(*defaults);
    layer.print();
  }
}

int GXPreferences::countInternal() const {
  return static_cast<int>(plat::prefs::copyKeyList(domain_, user_).size());
}

int GXPreferences::countInternal(const std::string& key) const {
  ValueRef value = plat::prefs::copyValue(domain_, key, user_);
  if (!value) return 0;
  return value->is(Kind::Array) ? static_cast<int>(value->size()) : 1;
}

void GXPreferences::clearInternal() {
  if (readOnly_) {
    GXLOG_ERROR("Attempt to clear read-only preferences %s/%s!\n", domain_.c_str(), user_.c_str());
    return;
  }
  for (const auto& key : plat::prefs::copyKeyList(domain_, user_))
    plat::prefs::setValue(domain_, key, nullptr, user_);
  dataChanged();
}

void GXPreferences::clearInternal(const std::string& key, int index) {
  if (index < 0) {
    removeInternal(key);
    return;
  }
  ValueRef value;
  if (!getInternal(key, value)) return;
  if (value->is(Kind::Array)) {
    if (static_cast<size_t>(index) >= value->size()) {
      GXLOG_ERROR("key %s does not have element %d in array of size %ld\n", key.c_str(), index,
                  static_cast<long>(value->size()));
      return;
    }
    // The winning value may come from a layer: change a copy and store it.
    ValueRef reduced = changeableCopy(value);
    reduced->removeAt(static_cast<size_t>(index));
    setInternal(key, reduced);
    return;
  }
  if (index == 0) {
    removeInternal(key);
    return;
  }
  GXLOG_ERROR("key %s does not have element %d in non-array type %lu\n", key.c_str(), index, value->kindId());
}

void GXPreferences::removeInternal(const std::string& key) {
  if (readOnly_) {
    GXLOG_ERROR("Attempt to remove key %s for read-only preferences %s/%s!\n", key.c_str(), domain_.c_str(),
                user_.c_str());
    return;
  }
  plat::prefs::setValue(domain_, key, nullptr, user_);
  dataChanged();
}

void GXPreferences::setInternal(const std::string& key, const ValueRef& value) {
  if (readOnly_) {
    GXLOG_ERROR("Attempt to set key %s for read-only preferences %s/%s!\n", key.c_str(), domain_.c_str(),
                user_.c_str());
    return;
  }
  if (!value) return;
  plat::prefs::setValue(domain_, key, value, user_);
  dataChanged();
}

bool GXPreferences::getInternal(const std::string& key, ValueRef& out) const {
  if (auto overrides = managedOverrides_.snapshot(); ValueRef v = overrides->entry(key)) {
    out = std::move(v);
    return true;
  }
  if (ValueRef v = plat::prefs::copyValue(domain_, key, user_)) {
    out = std::move(v);
    return true;
  }
  if (auto defaults = defaults_.snapshot(); ValueRef v = defaults->entry(key)) {
    out = std::move(v);
    return true;
  }
  return false;
}

bool GXPreferences::containsInternal(const std::string&) const {
  // Preferences cannot say where a key lives among their layers: hasKey is
  // not an operation of theirs.
  GXASSERT(false);
  return false;
}

void GXPreferences::insertInternal(const std::string& key, const ValueRef& value) {
  ValueRef current;
  if (!getInternal(key, current)) {
    setInternal(key, value);
    return;
  }
  // Never extend the winning value in place: it may be a layer's frozen
  // snapshot or a copy the platform's store handed out.
  ValueRef gathered = Value::array();
  appendGathered(*gathered, current);
  appendGathered(*gathered, value);
  setInternal(key, gathered);
}

bool GXPreferences::synchronize() {
  // Load into a copy and publish once, so readers see the old layer or the
  // new one. A corrupt file leaves the copy, and so the layer, unchanged.
  // The load logs, so it runs without the lock: a logger that synchronizes
  // under its own lock must not wait for one held here.
  OtherPrefs loaded(*managedOverrides_.snapshot());
  // Only a missing file empties the layer. One that is there but cannot be
  // read (out of descriptors, say) keeps it as a corrupt one does: the load
  // has emptied the copy, and the managed values would lapse until the next
  // synchronize.
  if (loaded.loadFromFile(managedFilePath_.c_str()) || isMissing(managedFilePath_)) {
    std::lock_guard lock(overridesMutex_);
    managedOverrides_ = loaded;
  }
  bool ok = plat::prefs::synchronize(domain_, user_);
  if (runningAsRoot_) setFileAttributes(false);
  return ok;
}

void GXPreferences::setFileAttributes(bool check) {
  if (readOnly_) return;
  const char* path = filePath_.c_str();

  struct stat st {};
  if (lstat(path, &st) != 0) {
    int err = errno;
    if (check) {
      GXLOG("Generic", kGXLogWarning, "could not check %s (errno %d)\n", path, err);
      return;
    }
    // Nothing written yet: there is no file to put right.
    if (err == ENOENT) return;
  } else if (check) {
    mode_t mode = st.st_mode & 07777;
    if (st.st_uid == uid_ && st.st_gid == gid_ && mode == kPreferencesFileMode) return;
    GXLOG("Generic", kGXLogWarning, "%s attributes incorrect (uid %d vs %d, gid %d vs %d, mode 0x%x vs 0x%x, resetting\n",
          path, static_cast<int>(st.st_uid), static_cast<int>(uid_), static_cast<int>(st.st_gid),
          static_cast<int>(gid_), static_cast<unsigned>(mode), static_cast<unsigned>(kPreferencesFileMode));
  }

  // A link among the platform's folders above the file could send the owner
  // change elsewhere. Only "/var" may be one (the platform links it). The
  // folders down to the root folder are the machine's, not the platform's.
  // The user owns their home, so any other link is theirs to make: the owner
  // and mode are then left as they are, and the daemon goes on.
  std::string root = plat::paths::root();
  if (filePath_.size() > root.size() + 1 && filePath_.compare(0, root.size(), root) == 0 &&
      filePath_[root.size()] == '/') {
    std::string platformPath = filePath_.substr(root.size());
    size_t components = 0;
    for (char c : platformPath) components += (c == '/');
    if (components > 2) {
      std::string dir = platformPath.substr(0, platformPath.find_last_of('/'));
      while (!dir.empty()) {
        struct stat dst {};
        if (lstat((root + dir).c_str(), &dst) == 0 && S_ISLNK(dst.st_mode) && dir != "/var") {
          GXLOG_ERROR("%s lies below the link %s%s, leaving its owner and mode\n", path, root.c_str(), dir.c_str());
          return;
        }
        dir.erase(dir.find_last_of('/'));
      }
    }
  }

  // A file with a second name may be another's file that the user linked
  // into their folder: the change would hand that file over to them.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    GXLOG_ERROR("%s has %lu names, leaving its owner and mode\n", path, static_cast<unsigned long>(st.st_nlink));
    return;
  }

  if (fchmodat(AT_FDCWD, path, kPreferencesFileMode, AT_SYMLINK_NOFOLLOW) != 0) {
    int err = errno;
    GXLOG_ERROR("could not lchmod %s errno %d (%s)\n", path, err, std::strerror(err));
  }
  if (lchown(path, uid_, gid_) != 0) {
    int err = errno;
    GXLOG_ERROR("could not lchown %s errno %d (%s)\n", path, err, std::strerror(err));
  }
}
