#include "geofixd/Shared/GXLogBase.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "platform/notify/LocalNotificationCenter.h"

namespace {
constexpr const char* kDumpDiagnostics = "com.zarvo.geofixd.DumpDiagnostics";
}

GXLogBase::GXLogBase(std::string fileExtension) : fFileExtension(std::move(fileExtension)) {
  fDumpObserver = plat::LocalNotificationCenter::shared().addObserver(
      kDumpDiagnostics, [this](const std::string&, const plat::ValueRef&) { dump(); });
}

GXLogBase::~GXLogBase() {
  plat::LocalNotificationCenter::shared().removeObserver(fDumpObserver);
  std::unique_ptr<GXKernoteNotifier_Type::Client> client;
  {
    GXMutexGuard guard(fLock);
    client = std::move(fSettingsClient);
    fSettings.reset();
  }
}

void GXLogBase::setSettings(const std::shared_ptr<GXSettings>& settings) {
  std::unique_ptr<GXKernoteNotifier_Type::Client> previous;
  bool haveCopy = false;
  {
    GXMutexGuard guard(fLock);
    previous = std::move(fSettingsClient);
    fSettings = settings ? std::make_shared<GXSettings>(*settings) : nullptr;
    haveCopy = fSettings != nullptr;
  }
  previous.reset();

  // Made without the lock: reaching the bridge may start it in its own silo,
  // which writes records (and so takes the lock) while this thread waits.
  std::unique_ptr<GXKernoteNotifier_Type::Client> client;
  if (haveCopy) {
    client = GXKernoteNotifier_Type::Client::create(&GXLogBase::onKernoteNotification, this, GXSilo::main());
    client->registerForNotification(GXKernoteNotifier_Type::DaemonSettings);
  }

  GXMutexGuard guard(fLock);
  // A newer setSettings on another thread has its own client: keep that one.
  if (!fSettingsClient) {
    fSettingsClient = std::move(client);
  }
  readSettings();
}

void GXLogBase::onKernoteNotification(int32_t, const GXKernoteNotifier_Type::Notification& notification,
                                      const GXNotifier_Type::NotificationData&, void* context) {
  if (notification != GXKernoteNotifier_Type::DaemonSettings) return;
  static_cast<GXLogBase*>(context)->onSettingsChanged();
}

void GXLogBase::onSettingsChanged() {
  GXMutexGuard guard(fLock);
  if (!fSettings) return;
  fSettings->synchronize();
  readSettings();
}

void GXLogBase::readSettings() {
  GXMutexGuard guard(fLock);
  if (!fSettings) return;
  // Hold the copy: a dump or the subclass may log, and nothing below must see
  // it replaced halfway.
  std::shared_ptr<GXSettings> settings = fSettings;

  bool dumpOnUnload = false;
  settings->get("LogDumpOnUnload", dumpOnUnload, -1);
  if (fDumpOnUnload && !dumpOnUnload) dump();
  fDumpOnUnload = dumpOnUnload;

  applySettings();

  settings->get("LogFileRotationSize", fRotationSize, -1);
  settings->get("LogFileStorageCount", fStorageCount, -1);

  bool dumpOnLoad = false;
  settings->get("LogDumpOnLoad", dumpOnLoad, -1);
  if (!fDumpOnLoad && dumpOnLoad) dump();
  fDumpOnLoad = dumpOnLoad;
}

int32_t GXLogBase::getRotationSize() {
  GXMutexGuard guard(fLock);
  return fRotationSize;
}

int32_t GXLogBase::getStorageCount() {
  GXMutexGuard guard(fLock);
  return fStorageCount;
}

// --- Dump folders (shared by both loggers) ---

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "platform/paths/Paths.h"
#include "platform/syslog/Syslog.h"

namespace {

void dumpSyslog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void dumpSyslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  const int length = vasprintf(&text, format, args);
  va_end(args);
  if (length < 0) return;
  plat::syslog::write(priority, std::string_view(text, static_cast<size_t>(length)));
  free(text);
}

}  // namespace

std::string GXLogBase::userDumpFolder() { return plat::paths::map("/var/mobile/Library/Logs/Faultkeeper"); }

std::string GXLogBase::systemDumpFolder() { return plat::paths::map("/Library/Logs/Faultkeeper"); }

std::string GXLogBase::userDumpPath() {
  GXMutexGuard guard(fLock);
  return GXLogMakeDatedPath(userDumpFolder(), fFilePrefix, fFileExtension, GXLogNow());
}

std::string GXLogBase::systemDumpPath(const std::string& base, double date) {
  GXMutexGuard guard(fLock);
  return GXLogMakeDatedPath(systemDumpFolder(), base, fFileExtension, date);
}

void GXLogBase::moveToSystemDumpFolder(const std::string& path, const std::string& base, double date) {
  GXMutexGuard guard(fLock);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    dumpSyslog(plat::syslog::kError, "%s,%s,could not stat %s\n", "ERROR", "GXLog", path.c_str());
    return;
  }
  std::string destination = systemDumpPath(base, date);
  const std::string folder = systemDumpFolder();
  if (!GXLogMakeDumpFolder(folder, false) ||
      !GXLogMoveToDatedPath(path, folder, base, fFileExtension, date, false, destination))
    dumpSyslog(plat::syslog::kError, "%s,%s,could not %s log file %s to %s\n", "ERROR", "GXLog", "move",
               path.c_str(), destination.c_str());
}

bool GXLogBase::copyLogToDumpFolder() {
  GXMutexGuard guard(fLock);
  if (fCurrentFilePath.empty()) return true;
  // The log's folder may be the mobile user's, who can put a link or a FIFO
  // in place of the file: only the plain file at that name is copied.
  struct stat info {};
  const int in = GXCommonOpenPlainFile(fCurrentFilePath.c_str(), true, &info);
  if (in < 0 && errno == ENOENT) return true;
  const off_t size = info.st_size;
  FILE* source = in < 0 ? nullptr : fdopen(in, "rb");
  if (source == nullptr) {
    if (in >= 0) close(in);
    dumpSyslog(plat::syslog::kNotice, "%s,%s,failed to open %s\n", "NOTICE", "GXLog", fCurrentFilePath.c_str());
    return false;
  }
  const std::string folder = userDumpFolder();
  std::string target = userDumpPath();
  const int fd = GXLogMakeDumpFolder(folder, true)
                     ? GXLogCreateDumpFile(folder, fFilePrefix, fFileExtension, GXLogNow(), true, target)
                     : -1;
  if (fd < 0) {
    dumpSyslog(plat::syslog::kNotice, "%s,%s,failed to open %s\n", "NOTICE", "GXLog", target.c_str());
    fclose(source);
    return false;
  }
  off_t written = 0;
  char buffer[1024];
  for (;;) {
    const size_t n = fread(buffer, 1, sizeof buffer, source);
    if (n == 0 || !GXCommonWriteAll(fd, buffer, n)) break;
    written += static_cast<off_t>(n);
    if (feof(source)) break;
  }
  fclose(source);
  if (close(fd) != 0) return false;
  return written == size;
}
