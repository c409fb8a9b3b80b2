// GXLogBase: what the daemon's loggers share (the text log GXLog and the binary
// sensor log): a private copy of the daemon settings and the reading of the
// keys common to both, the logger's recursive lock "GXLogBase", the file
// naming fields used by rotation and dumps, and the dump trigger.
//
// Contract:
// - setSettings() copies the given settings (entries and all three layers)
//   and reads them at once: readSettings() applies the common keys and the
//   subclass's applySettings(). Later changes of the settings are followed:
//   with a copy in place the logger is a client of GXKernoteNotifier in the
//   main silo, and each DaemonSettings notification (the system-wide
//   "com.zarvo.geofixd/Prefs", a profile change) synchronizes the copy with
//   the preferences store and reads it again, in the main silo.
// - Every posting of the process-local notification
//   "com.zarvo.geofixd.DumpDiagnostics" calls dump() on the posting thread.
// - "LogDumpOnLoad" turning on and "LogDumpOnUnload" turning off each dump
//   once, when readSettings() sees the change.
// - The lock is recursive: a thread that holds it (a record being written,
//   settings being applied, a dump) may re-enter every operation.
//
//   GXLog::instance()->setSettings(GXDaemonSettings::instance());
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/NonCopyable.h"

class GXSettings;
namespace GXKernoteNotifier_Type {
enum Notification : int32_t;
class Client;
}  // namespace GXKernoteNotifier_Type
namespace GXNotifier_Type {
struct NotificationData;
}  // namespace GXNotifier_Type

class GXLogBase : private NonCopyable {
 public:
  virtual ~GXLogBase();

  // Collects the logs for diagnosis.
  virtual void dump() = 0;
  // The subclass's settings; called by readSettings() with the lock held.
  virtual void applySettings() = 0;

  // Takes a copy of `settings` (the daemon settings; nullptr drops the copy)
  // and reads it.
  void setSettings(const std::shared_ptr<GXSettings>& settings);
  // Reads the copy again (nothing without one).
  void readSettings();

  // The last values read ("LogFileRotationSize", "LogFileStorageCount").
  int32_t getRotationSize();
  int32_t getStorageCount();

  // --- Dump folders (shared by both loggers) ---

  // Copies the current file into a new dump file in the user diagnostic
  // folder (see userDumpPath): true when there is no current file or when
  // every byte was copied. The daemon's copy-last-log request calls it.
  bool copyLogToDumpFolder();
  // The dated name in the user diagnostic folder with the file prefix, the
  // file extension and the current time.
  std::string userDumpPath();
  // The dated name in the system diagnostic folder with `base`, the file
  // extension and `date`.
  std::string systemDumpPath(const std::string& base, double date);
  // Moves the file to systemDumpPath(base, date); a system-log line when it
  // cannot be examined or moved.
  void moveToSystemDumpFolder(const std::string& path, const std::string& base, double date);
  // The platform's diagnostic folders under the root (no trailing slash).
  static std::string userDumpFolder();
  static std::string systemDumpFolder();

 protected:
  explicit GXLogBase(std::string fileExtension);

  // The settings copy; read and replaced only under the lock.
  const std::shared_ptr<GXSettings>& settings() const { return fSettings; }

  bool fDumpOnLoad = false;
  bool fDumpOnUnload = false;
  int32_t fRotationSize = 0;
  int32_t fStorageCount = -1;
  std::shared_ptr<GXSettings> fSettings;
  BasicMutex fLock{"GXLogBase", true, false};
  std::string fLogDirectory;
  std::string fFilePrefix;
  std::string fFileExtension;
  std::string fCurrentFilePath;

 private:
  // Called in the main silo when the daemon settings change: synchronize the
  // copy with the preferences store, then read it.
  void onSettingsChanged();
  // The settings-change client's callback (context: the logger).
  static void onKernoteNotification(int32_t, const GXKernoteNotifier_Type::Notification& notification,
                                    const GXNotifier_Type::NotificationData&, void* context);

  uint64_t fDumpObserver = 0;
  // The settings-change client; made, replaced and dropped by setSettings.
  std::unique_ptr<GXKernoteNotifier_Type::Client> fSettingsClient;
};
