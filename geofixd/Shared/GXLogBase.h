// GXLogBase: what the daemon's loggers share (the text log GXLog and the binary
// sensor log): a private copy of the daemon settings and the reading of the
// keys common to both, the logger's recursive lock "GXLogBase", the file
// naming fields used by rotation and dumps, and the dump trigger.
//
// Contract:
// - setSettings() copies the given settings (entries and all three layers)
//   and reads them at once: readSettings() applies the common keys and the
//   subclass's applySettings(). Later changes of the settings are followed
//   through onSettingsChanged() (synchronize the copy, read it again).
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
  // copy with the preferences store, then read it. The system-wide settings
  // notification is delivered here once that bridge is connected.
  void onSettingsChanged();

  uint64_t fDumpObserver = 0;
};
