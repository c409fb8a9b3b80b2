#include "geofixd/Shared/GXTelephonyServiceSimulated.h"

#include <atomic>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
std::atomic<GXTelephonyServiceSimulated*> gInstance{nullptr};
}  // namespace

GXTelephonyServiceSimulated::GXTelephonyServiceSimulated(std::shared_ptr<GXSilo> silo, int hardwareType, Clock clock)
    : GXTelephonyService(silo, hardwareType),
      fClock(clock ? std::move(clock) : Clock(&GXCommonGetCurrentReferenceTime)) {
  fCellTimer = fSilo->newTimer();
  fCellTimer->setHandler([this] { checkNextCell(); });
  gInstance.store(this);
}

GXTelephonyServiceSimulated::~GXTelephonyServiceSimulated() {
  GXTelephonyServiceSimulated* self = this;
  gInstance.compare_exchange_strong(self, nullptr);
  if (fCellTimer) {
    fCellTimer->invalidate();
    fCellTimer.reset();
  }
  fPendingCells.clear();
}

GXTelephonyServiceSimulated* GXTelephonyServiceSimulated::instance() {
  static const bool running = [] {
    if (!GXServiceVendor::ensureServiceIsRunning("GXTelephonyService")) return false;
    // The service's construction is queued into its silo: wait for it.
    GXTelephonyService::doSync([](GXTelephonyService*) {});
    return true;
  }();
  return running ? gInstance.load() : nullptr;
}

double GXTelephonyServiceSimulated::now() const { return fClock(); }

void GXTelephonyServiceSimulated::startSimulation() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    if (fSimulating) return;
    GXLOG("Generic", kGXLogWarning, "Starting cell simulation\n");
    fSimulating = true;
    sendSimulationNotification();
    checkNextCell_nl();
  });
}

void GXTelephonyServiceSimulated::stopSimulation() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    if (!fSimulating) return;
    GXLOG("Generic", kGXLogWarning, "Stopping cell simulation\n");
    fSimulating = false;
    checkNextCell_nl();
    sendSimulationNotification();
  });
}

void GXTelephonyServiceSimulated::setRegistered(const bool& registered) {
  const bool value = registered;
  runInSilo([this, value] {
    GXMutexGuard lock(fMutex);
    GXLOG("Generic", kGXLogWarning, "Simulating %sregistered status\n", value ? "" : "not ");
    fRegistered = value;
  });
}

void GXTelephonyServiceSimulated::appendSimulatedCells(const SimulatedCellMap& cells) {
  runInSilo([this, &cells] {
    GXMutexGuard lock(fMutex);
    if (cells.empty()) return;
    const bool wasEmpty = fPendingCells.empty();
    // multimap::insert keeps equal times in insertion order, after existing ones.
    for (const auto& entry : cells) fPendingCells.insert(entry);
    if (wasEmpty) {
      fTimeOffset = now() - fPendingCells.begin()->first;
      checkNextCell_nl();
    }
  });
}

void GXTelephonyServiceSimulated::clearSimulatedCells() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    fPendingCells.clear();
  });
}

void GXTelephonyServiceSimulated::checkNextCell() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    checkNextCell_nl();
  });
}

double GXTelephonyServiceSimulated::nextCellCheckTime() {
  double next = GXTimer::kNever;
  runInSilo([this, &next] {
    GXMutexGuard lock(fMutex);
    next = fCellTimer ? fCellTimer->nextFireTime() : GXTimer::kNever;
  });
  return next;
}

void GXTelephonyServiceSimulated::checkNextCell_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!fCellTimer) return;
  if (!fSimulating) {
    fCellTimer->setNextFireTime(GXTimer::kNever);
    return;
  }
  if (fPendingCells.empty()) {
    GXLOG("Generic", kGXLogStatus, "No pending cells\n");
    return;
  }
  const double current = now();
  double next = fPendingCells.begin()->first + fTimeOffset;
  GXLOG("Generic", kGXLogStatus, "Current time is %.2f, next time is %.2f\n", current, next);
  if (next > current) {
    // The timer runs on the system's reference clock; keep the delay that the
    // service's own clock asks for.
    fCellTimer->setNextFireAfterDelay(next - current);
    return;
  }
  fCurrentCell = fPendingCells.begin()->second;
  fPendingCells.erase(fPendingCells.begin());
  next = fPendingCells.empty() ? GXTimer::kNever : fPendingCells.begin()->first + fTimeOffset;
  GXLOG("Generic", kGXLogStatus, "Notifying clients (next check at %.2f, %.2f seconds away)\n", next, next - current);
  notifyClients(kRegistrationCellChangedNotification, plat::Value::dictionary({}), true);
  if (next == GXTimer::kNever) {
    fCellTimer->setNextFireTime(GXTimer::kNever);
  } else if (next <= current) {
    // Overdue cells follow one per firing, each at once.
    fCellTimer->setNextFireTime(GXCommonGetCurrentReferenceTime());
  } else {
    fCellTimer->setNextFireAfterDelay(next - current);
  }
}

void GXTelephonyServiceSimulated::sendSimulationNotification() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  notifyClientsWithData(GXTelephonyService_Type::Notification(kSimulationNotification),
                        GXTelephonyService_Type::NotificationData{}, false, -1, false);
}

void GXTelephonyServiceSimulated::notifyClients(const std::string& name, const plat::ValueRef& info,
                                                const bool& forced) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (forced != fSimulating) return;
  GXTelephonyService::notifyClients(name, info);
}

void GXTelephonyServiceSimulated::notifyClients(const std::string& name, const plat::ValueRef& info) {
  notifyClients(name, info, false);
}

void GXTelephonyServiceSimulated::notifyAllClients(const std::string& name, const plat::ValueRef& info) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fSimulating) return;
  GXTelephonyService::notifyAllClients(name, info);
}

bool GXTelephonyServiceSimulated::isSimulationActive() {
  GXMutexGuard lock(fMutex);
  return fSimulating;
}

bool GXTelephonyServiceSimulated::getRegistrationStatus(std::string& status) {
  GXMutexGuard lock(fMutex);
  if (!fSimulating) return GXTelephonyService::getRegistrationStatus(status);
  GXLOG("Generic", kGXLogStatus, "Forcing registration status to %sregistered\n", fRegistered ? "" : "not ");
  status = fRegistered ? kStatusRegisteredHome : kStatusNotRegistered;
  return true;
}

bool GXTelephonyServiceSimulated::getServingMcc(int32_t& mcc) {
  GXMutexGuard lock(fMutex);
  if (!fSimulating) return GXTelephonyService::getServingMcc(mcc);
  mcc = fCurrentCell.mcc;
  GXLOG("Generic", kGXLogStatus, "Forcing serving MCC to %d\n", mcc);
  return fRegistered;
}

bool GXTelephonyServiceSimulated::getLastKnownServingMcc(int32_t& mcc) {
  GXMutexGuard lock(fMutex);
  if (!fSimulating) return GXTelephonyService::getLastKnownServingMcc(mcc);
  mcc = fCurrentCell.mcc;
  return mcc >= 0;
}

bool GXTelephonyServiceSimulated::getServingMnc(int32_t& mnc) {
  GXMutexGuard lock(fMutex);
  if (!fSimulating) return GXTelephonyService::getServingMnc(mnc);
  mnc = fCurrentCell.mnc;
  GXLOG("Generic", kGXLogStatus, "Forcing serving MNC to %d\n", mnc);
  return fRegistered;
}

bool GXTelephonyServiceSimulated::getServingCellLacCi(int32_t& lac, int32_t& ci) {
  GXMutexGuard lock(fMutex);
  if (!fSimulating) return GXTelephonyService::getServingCellLacCi(lac, ci);
  lac = fCurrentCell.lac;
  ci = fCurrentCell.ci;
  GXLOG("Generic", kGXLogStatus, "Forcing serving cell to 0x%x 0x%x\n", static_cast<unsigned>(lac),
        static_cast<unsigned>(ci));
  return fRegistered;
}

bool GXTelephonyServiceSimulated::getServingCell(SimulatedCell& cell) {
  GXMutexGuard lock(fMutex);
  if (!fSimulating || fCurrentCell == SimulatedCell{}) return false;
  cell = fCurrentCell;
  return true;
}

bool GXTelephonyServiceSimulated::isSimulating() {
  bool simulating = false;
  runInSilo([this, &simulating] { simulating = isSimulationActive(); });
  return simulating;
}
