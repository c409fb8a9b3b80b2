#include "platform/apps/AppRegistry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::apps {
namespace {

namespace fs = std::filesystem;

// What is not there, or can never be read by us (no right, a link loop), is
// no bundle; anything else (no descriptor left, an I/O error) may pass and
// leaves unknown what the folder or file holds. Were a lasting condition
// unknown, one unreadable bundle would stop every uninstalled client from
// ever being forgotten.
bool isAbsence(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == ELOOP ||
         error == ENAMETOOLONG;
}

// `unreadable`, when given, is set when the folder or an entry of it exists
// but could not be read.
std::vector<std::string> subfolders(const std::string& folder, std::string_view extension, bool* unreadable = nullptr) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!extension.empty() && it->path().extension() != extension) continue;
    std::error_code typeError;
    const bool isFolder = it->is_directory(typeError);
    if (typeError && !isAbsence(typeError.value()) && unreadable) *unreadable = true;
    if (isFolder) out.push_back(it->path().string());
  }
  if (ec && !isAbsence(ec.value()) && unreadable) *unreadable = true;
  std::sort(out.begin(), out.end());
  return out;
}

// Whether what lies at path is a regular file, or may be one: only a status
// read that shows another kind of file says no.
bool mayBeRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// A bundle's Info.plist; a missing or malformed one, or one that is not a
// file, is no bundle; one that could not be read sets `unreadable` when given.
ValueRef info(const std::string& bundle, bool* unreadable = nullptr) {
  const std::string path = bundle + "/Info.plist";
  plist::Error error;
  // Never through a link out of the bundle: its maker may point it at a
  // file that only the reader may read.
  ValueRef d = plist::readFileBeneath(bundle, "Info.plist", &error);
  if (!d && error.domain == "posix" && !isAbsence(static_cast<int>(error.code)) && unreadable &&
      mayBeRegularFile(path))
    *unreadable = true;
  return d && d->is(Kind::Dictionary) ? d : nullptr;
}

std::string text(const ValueRef& d, const char* key) {
  ValueRef v = d->entry(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

template <class Visit>
bool forEachApplication(Visit visit, bool* unreadable = nullptr) {
  for (const std::string& app : subfolders(paths::map(kApplicationsPath), ".app", unreadable)) {
    ValueRef d = info(app, unreadable);
    if (!d) continue;
    ApplicationRecord record{text(d, "BundleIdentifier"), app, text(d, "ApplicationType"), text(d, "DisplayName")};
    if (record.bundleId.empty()) continue;
    if (visit(record)) return true;
  }
  return false;
}

bool isUnder(std::string_view identifier, std::string_view application) {
  return identifier.size() > application.size() + 1 && identifier.substr(0, application.size()) == application &&
         identifier[application.size()] == '.';
}

template <class Visit>
std::optional<PluginRecord> findPluginWhere(Visit match) {
  std::optional<PluginRecord> found;
  forEachApplication([&](const ApplicationRecord& app) {
    for (const std::string& ext : subfolders(app.bundlePath + "/PlugIns", ".appex")) {
      ValueRef d = info(ext);
      if (!d) continue;
      PluginRecord record{text(d, "BundleIdentifier"), ext, app.bundleId, text(d, "PluginProtocol")};
      // An extension is named under its application: one claiming another
      // identifier (another application's) would have that application's
      // processes named as this application's extension.
      if (!isUnder(record.identifier, app.bundleId) || !match(record)) continue;
      found = std::move(record);
      return true;
    }
    return false;
  });
  return found;
}

}  // namespace

std::optional<ApplicationRecord> findApplication(std::string_view bundleId) {
  std::optional<ApplicationRecord> found;
  if (bundleId.empty()) return found;
  forEachApplication([&](const ApplicationRecord& record) {
    if (record.bundleId != bundleId) return false;
    found = record;
    return true;
  });
  return found;
}

bool isApplicationInstalled(std::string_view bundleId) { return findApplication(bundleId).has_value(); }

std::optional<bool> checkApplicationInstalled(std::string_view bundleId) {
  if (bundleId.empty()) return false;
  bool unreadable = false;
  if (forEachApplication([&](const ApplicationRecord& record) { return record.bundleId == bundleId; }, &unreadable))
    return true;
  if (unreadable) return std::nullopt;
  return false;
}

std::optional<PluginRecord> findPlugin(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  return findPluginWhere([&](const PluginRecord& r) { return r.identifier == identifier; });
}

std::optional<PluginRecord> findPluginAtPath(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(fs::path(std::string(folder)), ec);
  if (ec) return std::nullopt;
  return findPluginWhere([&](const PluginRecord& r) {
    std::error_code e;
    return fs::weakly_canonical(fs::path(r.bundlePath), e) == wanted && !e;
  });
}

std::vector<std::string> locationBundlePaths() { return subfolders(paths::map(kLocationBundlesPath), ""); }

namespace {

// The application's entry of state.plist: the raw state and, when its event
// named one, the process it was for.
struct StateRecord {
  int32_t state = 0;
  std::optional<int32_t> pid;
};

std::optional<StateRecord> readStateRecord(std::string_view bundleId) {
  ValueRef d = plist::readFile(paths::runDirectory() + "/apps/state.plist");
  if (!d || !d->is(Kind::Dictionary)) return std::nullopt;
  ValueRef entry = d->entry(bundleId);
  StateRecord record;
  // A bare number is a state recorded before events kept their process.
  if (entry && entry->is(Kind::Number) && entry->numberAs(record.state)) return record;
  if (!entry || !entry->is(Kind::Dictionary)) return std::nullopt;
  ValueRef state = entry->entry(kRecordedStateKey);
  if (!state || !state->is(Kind::Number) || !state->numberAs(record.state)) return std::nullopt;
  int32_t pid = 0;
  ValueRef process = entry->entry(kRecordedProcessIdKey);
  if (process && process->is(Kind::Number) && process->numberAs(pid)) record.pid = pid;
  return record;
}

}  // namespace

std::optional<int> recordedState(std::string_view bundleId) {
  std::optional<StateRecord> record = readStateRecord(bundleId);
  if (!record) return std::nullopt;
  return record->state;
}

std::string describeRawState(int state) {
  switch (state) {
    case kRawStateUnknown:
      return "Unknown";
    case kRawStateTerminated:
      return "Terminated";
    case kRawStateBackgroundTaskSuspended:
      return "BackgroundTaskSuspended";
    case kRawStateBackgroundRunning:
      return "BackgroundRunning";
    case kRawStateForegroundRunning:
      return "ForegroundRunning";
    case kRawStateProcessServer:
      return "ProcessServer";
    case kRawStateForegroundRunningObscured:
      return "ForegroundRunningObscured";
    default:
      return std::to_string(state);
  }
}

std::optional<int> recordedStateOfProcess(std::string_view bundleId, int pid) {
  std::optional<StateRecord> record = readStateRecord(bundleId);
  if (!record || record->pid != pid) return std::nullopt;
  return record->state;
}

}  // namespace plat::apps
