#include "geofixd/Shared/GXLogBase.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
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
  GXMutexGuard guard(fLock);
  fSettings.reset();
}

void GXLogBase::setSettings(const std::shared_ptr<GXSettings>& settings) {
  GXMutexGuard guard(fLock);
  // The settings-change client of the previous copy would be dropped here; a
  // new one, for the new copy, is made once the system-wide bridge exists.
  fSettings = settings ? std::make_shared<GXSettings>(*settings) : nullptr;
  readSettings();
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
