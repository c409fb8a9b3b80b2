#include "geofixd/Shared/GXLocalization.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"

namespace {

constexpr const char* kMobileUser = "mobile";
constexpr const char* kLprojSuffix = ".lproj";

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `relative` inside the bundle folder is a file of `type` (S_IFDIR,
// S_IFREG) reached without leaving the folder: a client's bundle is its
// maker's, and a link in it must not show the daemon's reading rights files
// elsewhere.
bool isInside(const std::string& bundle, const std::string& relative, mode_t type) {
  const int fd = plat::files::openBeneath(bundle, relative, O_PATH);
  if (fd < 0) return false;
  struct stat info;
  const bool is = fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type;
  close(fd);
  return is;
}

// Language codes compare without case, with "_" and "-" alike.
std::string normalizeLanguage(const std::string& code) {
  std::string out = code;
  for (char& c : out) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string baseLanguage(const std::string& normalized) { return normalized.substr(0, normalized.find('-')); }

}  // namespace

// --- Bundle ---

std::shared_ptr<const GXLocalization::Bundle> GXLocalization::Bundle::open(const std::string& path) {
  if (path.empty() || !isDirectory(path)) return nullptr;
  return std::shared_ptr<const Bundle>(new Bundle(path));
}

std::string GXLocalization::Bundle::url() const {
  return "file://" + path_ + (path_.ends_with('/') ? "" : "/");
}

std::vector<std::string> GXLocalization::Bundle::localizations() const {
  std::vector<std::string> out;
  DIR* dir = opendir(path_.c_str());
  if (dir == nullptr) return out;
  const std::string suffix = kLprojSuffix;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    if (!isInside(path_, name, S_IFDIR)) continue;
    out.push_back(name.substr(0, name.size() - suffix.size()));
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::string GXLocalization::Bundle::resourcePath(const std::string& name, const std::string& type,
                                                 const std::string& localization) const {
  // Names come from our own tables and the bundle's folder listing; a name
  // that could leave the bundle folder is not a resource.
  for (const std::string* part : {&name, &type, &localization})
    if (part->empty() || part->find('/') != std::string::npos || *part == "." || *part == "..") return {};
  const std::string relative = localization + kLprojSuffix + "/" + name + "." + type;
  return isInside(path_, relative, S_IFREG) ? path_ + "/" + relative : std::string();
}

plat::ValueRef GXLocalization::Bundle::infoValue(const std::string& key) const {
  plat::ValueRef info = plat::plist::readFileBeneath(path_, "Info.plist");
  if (!info || !info->is(plat::Kind::Dictionary)) return nullptr;
  return info->entry(key);
}

// --- GXLocalization ---

GXLocalization* GXLocalization::instance() {
  static GXLocalization* const sInstance = new GXLocalization();
  return sInstance;
}

GXLocalization::GXLocalization() {
  // Followed before the strings are read: a change posted in between is
  // heard (both reads take the mutex).
  fObserver = plat::SystemNotificationCenter::shared().addObserver(
      kLanguageChangedNotification, [this](const std::string&) { onLanguageChanged(); });
  loadDaemonStrings();
}

GXLocalization::~GXLocalization() {
  plat::SystemNotificationCenter::shared().removeObserver(fObserver);
  GXMutexGuard guard(fMutex);
  fStrings.reset();
  fBundle.reset();
}

void GXLocalization::loadDaemonStrings() {
  GXMutexGuard guard(fMutex);
  fBundle = Bundle::open(GXDaemonCache::getFrameworkDirectory());
  fStrings = fBundle ? copyStringsDictionaryForBundle(fBundle, "geofixd") : nullptr;
}

void GXLocalization::onLanguageChanged() {
  GXLOG("Generic", kGXLogStatus, "language changed - refreshing\n");
  GXMutexGuard guard(fMutex);
  plat::prefs::synchronize(kGlobalDomain, kMobileUser);
  fStrings.reset();
  loadDaemonStrings();
}

std::vector<std::string> GXLocalization::preferredLocalizations(const std::vector<std::string>& available,
                                                                const std::vector<std::string>& preferred) {
  std::vector<std::string> chosen;
  auto add = [&](const std::string& localization) {
    if (std::find(chosen.begin(), chosen.end(), localization) == chosen.end()) chosen.push_back(localization);
  };
  for (const std::string& language : preferred) {
    const std::string wanted = normalizeLanguage(language);
    if (wanted.empty()) continue;
    // The tag itself, then each shorter prefix ("zh-hant-tw", "zh-hant"):
    // a script or region the bundle has wins over a sibling of the same
    // base language ("zh-hans" for a "zh-hant-tw" reader).
    for (std::string prefix = wanted;; prefix.erase(prefix.rfind('-'))) {
      for (const std::string& localization : available)
        if (normalizeLanguage(localization) == prefix) add(localization);
      if (prefix.find('-') == std::string::npos) break;
    }
    for (const std::string& localization : available)
      if (baseLanguage(normalizeLanguage(localization)) == baseLanguage(wanted)) add(localization);
  }
  return chosen;
}

plat::ValueRef GXLocalization::copyStringsDictionaryForBundle(const std::shared_ptr<const Bundle>& bundle,
                                                              const std::string& table) {
  GXMutexGuard guard(fMutex);
  if (!bundle) return nullptr;

  std::vector<std::string> preferred;
  const plat::ValueRef languages = plat::prefs::copyValue(kGlobalDomain, kLanguagesKey, kMobileUser);
  if (languages && languages->is(plat::Kind::Array))
    for (const plat::ValueRef& language : languages->elements())
      if (language->is(plat::Kind::String)) preferred.push_back(language->str());
  if (preferred.empty()) {
    GXLOG_ERROR("could not get zarvo languages array, assuming english\n");
    preferred = {"en"};
  }

  const std::vector<std::string> available = bundle->localizations();
  if (available.empty()) {
    GXLOG("Generic", kGXLogWarning, "could not get localizations array from bundle\n");
    return nullptr;
  }
  const std::vector<std::string> chosen = preferredLocalizations(available, preferred);
  if (chosen.empty()) {
    GXLOG("Generic", kGXLogWarning, "no localizations for preferred languages\n");
    return nullptr;
  }

  const std::string& localization = chosen.front();
  GXLOG("Generic", kGXLogStatus, "getting '%s' localized strings for '%s'\n", localization.c_str(),
        bundle->url().c_str());
  const std::string path = bundle->resourcePath(table, "strings", localization);
  if (path.empty()) {
    GXLOG("Generic", kGXLogWarning, "could not get resource URL for %s\n", localization.c_str());
    return nullptr;
  }

  plat::plist::Error error;
  // resourcePath found it inside the bundle; it is read the same way.
  plat::ValueRef strings =
      plat::plist::readFileBeneath(bundle->path(), path.substr(bundle->path().size() + 1), &error);
  if (!strings && error.domain == "posix") {
    GXLOG_ERROR("could not create input stream for %s\n", localization.c_str());
    return nullptr;
  }
  if (!strings || !strings->is(plat::Kind::Dictionary)) {
    const std::string description = strings ? std::string("not a dictionary") : error.description;
    GXLOG_ERROR("could not deserialize data from URL for %s, error, %s\n", localization.c_str(),
                description.c_str());
    return nullptr;
  }
  return strings;
}

std::optional<std::string> GXLocalization::copyString(const std::string& key) {
  GXMutexGuard guard(fMutex);
  const plat::ValueRef value = fStrings ? fStrings->entry(key) : nullptr;
  if (value && value->is(plat::Kind::String)) return value->str();
  GXLOG_ERROR("no corresponding string for %s\n", key.c_str());
  return std::nullopt;
}

std::optional<std::string> GXLocalization::copyStringFromBundle(const std::shared_ptr<const Bundle>& bundle,
                                                                const std::string& key) {
  if (!bundle || key.empty()) return std::nullopt;
  GXMutexGuard guard(fMutex);
  const plat::ValueRef table = copyStringsDictionaryForBundle(bundle, "InfoPlist");
  if (table) {
    const plat::ValueRef value = table->entry(key);
    if (value && value->is(plat::Kind::String)) return value->str();
  } else {
    GXLOG("Generic", kGXLogWarning, "issue retrieving localized strings for bundle '%s'\n", bundle->url().c_str());
  }
  const plat::ValueRef value = bundle->infoValue(key);
  if (!value) return std::nullopt;
  if (value->is(plat::Kind::String)) return value->str();
  GXLOG_ERROR("key %s does not contain a string value\n", key.c_str());
  return std::nullopt;
}
