#include "geofixd/Shared/GXTelephonyService.h"

#include <algorithm>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyServiceSimulated.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/telephony/TelephonyServer.h"

using namespace GXTelephonyService_Type;
namespace tel = plat::telephony;

namespace {
constexpr uint32_t kBasebandResetMessage = 0xe3ff8000;
constexpr const char* kDedicatedChannelKey = "DedicatedChannel";
constexpr double kRetryInterval = 1.0;

bool directServingCellHardware(int type) { return type == 4 || type == 6 || type == 9 || type == 10 || type == 13; }

bool isOwnNotification(const std::string& name) {
  return name == GXTelephonyService::kConnectedNotification || name == GXTelephonyService::kDisconnectedNotification ||
         name == GXTelephonyService::kResetNotification;
}
}  // namespace

GXTelephonyService::GXTelephonyService() : GXNotifier("GXTelephonyService", nullptr), fGuard(std::make_shared<CallbackGuard>()) {}

GXTelephonyService::GXTelephonyService(std::shared_ptr<GXSilo> silo, int hardwareType)
    : GXNotifier("GXTelephonyService", silo), fGuard(std::make_shared<CallbackGuard>()), fHardwareType(hardwareType) {
  fSilo->assertInside();
  fGuard->service = this;
  fGuard->silo = fSilo;
  GXMutexGuard lock(fMutex);
  fRetryTimer = fSilo->newTimer();
  fRetryTimer->setHandler([this] {
    GXMutexGuard inner(fMutex);
    ensureTelephony();
  });
  ensureTelephony();
  std::shared_ptr<CallbackGuard> guard = fGuard;
  // Queued, not waited for: removing the observer at shutdown (in the silo)
  // waits for a running callback.
  fDiagnosticsObserver = plat::LocalNotificationCenter::shared().addObserver(
      "com.zarvo.geofixd.DumpDiagnostics", [guard](const std::string&, const plat::ValueRef&) {
        if (std::shared_ptr<GXSilo> silo = guard->silo.lock()) {
          silo->async([guard] {
            if (guard->service) guard->service->dumpLog("Geofixer debugging");
          });
        }
      });
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: fHardwareType, %d\n", fHardwareType);
}

GXTelephonyService::~GXTelephonyService() {
  if (fSilo) shutdown();
}

bool GXTelephonyService::startStandInServer() {
  std::string recording;
  GXDaemonSettings::instance()->get(kRecordingSetting, recording, -1);
  return tel::TelephonyServer::shared().start(recording);
}

void GXTelephonyService::doSync(Block block) {
  if (!GXServiceVendor::isServiceEnabled("GXTelephonyService")) {
    if (block) block(nullptr);
    return;
  }
  if (auto proxy = GXServiceVendor::proxyForService("GXTelephonyService"))
    proxy->syncget(&GXTelephonyServiceProtocol::syncgetDoSync, GXTelephonyServiceProtocol::Block(std::move(block)));
}

bool GXTelephonyService::queryIsRegisteredOnCell() {
  if (GXTelephonyService* service = instance()) return service->getIsRegisteredOnCell();
  if (!GXServiceVendor::isServiceRunning("GXTelephonyService")) return false;
  bool registered = false;
  doSync([&registered](GXTelephonyService* s) { registered = s != nullptr && s->getIsRegisteredOnCell(); });
  return registered;
}

bool GXTelephonyService::queryActiveCall(bool& active) {
  active = false;
  if (GXTelephonyService* service = instance()) return service->getActiveCall(active);
  if (!GXServiceVendor::isServiceRunning("GXTelephonyService")) return false;
  bool answered = false;
  bool result = false;
  doSync([&](GXTelephonyService* s) { answered = s != nullptr && s->getActiveCall(result); });
  active = answered && result;
  return answered;
}

void GXTelephonyService::runInSilo(const std::function<void()>& work) {
  if (!fSilo || fSilo->isInside()) {
    work();
    return;
  }
  fSilo->sync(work);
}

double GXTelephonyService::now() const { return GXCommonGetCurrentReferenceTime(); }

void GXTelephonyService::shutdown() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    fGuard->service = nullptr;
    if (fDiagnosticsObserver) {
      plat::LocalNotificationCenter::shared().removeObserver(fDiagnosticsObserver);
      fDiagnosticsObserver = 0;
    }
    if (fRetryTimer) {
      fRetryTimer->invalidate();
      fRetryTimer.reset();
    }
    fTornDown = true;
    if (fConnection) {
      onTelephonyInvalid(false);
      fConnection.reset();
    }
  });
}

std::string GXTelephonyService::notificationName(const GXTelephonyService_Type::Notification& notification) { return notification.name(); }

bool GXTelephonyService::registerForNotificationInternal(const GXTelephonyService_Type::Notification& notification) {
  GXMutexGuard lock(fMutex);
  if (!fConnection) return true;
  const std::string name = notification.name();
  fConnection->registerNotification(name);
  if (name == kTemperatureIndicatorNotification) {
    GXLOG("Generic", kGXLogStatus, "Enabling periodic TEMP readings %d\n", kTemperaturePeriod);
    if (!fConnection->setTemperaturePeriod(kTemperaturePeriod))
      GXLOG_ERROR("telephony server: set temperature period failed, domain, %s, code, %d\n", "telephony", -1);
  }
  return true;
}

bool GXTelephonyService::unregisterForNotificationInternal(const GXTelephonyService_Type::Notification& notification) {
  GXMutexGuard lock(fMutex);
  if (!fConnection) return true;
  const std::string name = notification.name();
  fConnection->unregisterNotification(name);
  if (name == kTemperatureIndicatorNotification) {
    GXLOG("Generic", kGXLogStatus, "Disabling periodic TEMP readings\n");
    if (!fConnection->setTemperaturePeriod(0))
      GXLOG_ERROR("telephony server: set temperature period failed, domain, %s, code, %d\n", "telephony", -1);
  }
  return true;
}

bool GXTelephonyService::isConnected() {
  GXMutexGuard lock(fMutex);
  return fConnection != nullptr;
}

bool GXTelephonyService::ensureTelephony() {
  GXMutexGuard lock(fMutex);
  if (fConnection || fTornDown) return true;
  if (setupTelephony()) return true;
  if (fRetryTimer) fRetryTimer->setNextFireTime(now() + kRetryInterval);
  return false;
}

bool GXTelephonyService::setupTelephony() {
  std::shared_ptr<CallbackGuard> guard = fGuard;
  // The server calls back on its own thread; the event is handled
  // synchronously in the silo, and not at all once the service shut down.
  auto connection = tel::TelephonyConnection::create([guard](const std::string& name, plat::ValueRef info) {
    std::shared_ptr<GXSilo> silo = guard->silo.lock();
    if (!silo) return;
    silo->assertOutside();
    silo->sync([&] {
      if (guard->service) guard->service->serverConnectionCallback(name, info);
    });
  });
  if (!connection) return false;
  fConnection = connection;
  for (const char* name : {tel::kDaemonReadyNotification, tel::kConnectionInvalidatedNotification,
                           tel::kRadioTransmitNotification, tel::kConfigurationRefreshNotification}) {
    fConnection->registerNotification(name);
  }
  // Names clients asked for while no connection existed are sent now, so
  // those clients are not left without their events.
  for (const auto& [number, record] : fNotifications) {
    if (record.registrations.empty()) continue;
    std::string name = GXTelephonyService_Type::Notification(number).name();
    if (!isOwnNotification(name)) fConnection->registerNotification(name);
  }
  onTelephonyReady();
  std::string status, technology;
  if (fConnection->copyRegistration(status, technology))
    GXLOG("Generic", kGXLogStatus, "telephony server, registration, %s, technology, %s\n", status.c_str(),
          technology.c_str());
  return true;
}

void GXTelephonyService::onTelephonyReady() {
  if (fWakeOnCellChange) enableWakeOnCellChange();
  GXLOG("Generic", kGXLogStatus, "sending notification for %s\n", kConnectedNotification);
  notifyAllClients(kConnectedNotification, nullptr);
}

void GXTelephonyService::onTelephonyInvalid(bool notify) {
  fCellTransmitStatus = -1;
  fWakeAssertion.reset();  // the wish stays: it comes back on the next ready
  if (notify) {
    GXLOG("Generic", kGXLogStatus, "sending notification for %s\n", kDisconnectedNotification);
    notifyAllClients(kDisconnectedNotification, nullptr);
  }
}

void GXTelephonyService::serverConnectionCallback(const std::string& name, const plat::ValueRef& info) {
  GXMutexGuard lock(fMutex);
  if (!fConnection) return;
  if (name == tel::kRadioTransmitNotification) {
    plat::ValueRef status = info ? info->entry(kDedicatedChannelKey) : nullptr;
    int32_t value = 0;
    if (!status || !status->numberAs(value)) {
      fCellTransmitStatus = -1;
    } else {
      fCellTransmitStatus = value != 0 ? 1 : 0;
    }
    GXLOG("Generic", kGXLogStatus, "CELL_LOC: cell transmit status, %d\n", fCellTransmitStatus);
  } else if (name == tel::kConnectionInvalidatedNotification) {
    GXLOG("Generic", kGXLogStatus, "telephony server connection invalidated\n");
    onTelephonyInvalid(true);
  } else if (name == tel::kDaemonReadyNotification) {
    GXLOG("Generic", kGXLogStatus, "telephony server connection ready\n");
    onTelephonyReady();
  }
  notifyClients(name, info);
}

void GXTelephonyService::notifyClients(const std::string& name, const plat::ValueRef& info) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  notifyClientsWithData(GXTelephonyService_Type::Notification(name), NotificationData{info}, false, -1, false);
}

void GXTelephonyService::notifyAllClients(const std::string& name, const plat::ValueRef& info) {
  // A programmer error that needs no record: abort plainly.
  if (!isOwnNotification(name) || info) std::abort();
  notifyClients(name, nullptr);
}

void GXTelephonyService::handleBasebandMessage(uint32_t type) {
  if (type != kBasebandResetMessage) return;
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    notifyAllClients(kResetNotification, nullptr);
  });
}

bool GXTelephonyService::enableWakeOnCellChange() {
  GXMutexGuard lock(fMutex);
  if (!fWakeAssertion && fConnection) {
    GXLOG("Generic", kGXLogStatus, "Enabling wake on serving cell change\n");
    fWakeAssertion = fConnection->createWakeAssertion("geofixd");
    if (!fWakeAssertion) GXLOG_ERROR("telephony server: create registration assertion failed\n");
  }
  fWakeOnCellChange = true;
  return true;
}

bool GXTelephonyService::disableWakeOnCellChange() {
  GXMutexGuard lock(fMutex);
  if (fWakeAssertion) {
    GXLOG("Generic", kGXLogStatus, "Disabling wake on serving cell change\n");
    fWakeAssertion.reset();
  }
  fWakeOnCellChange = false;
  return true;
}

bool GXTelephonyService::isWakeOnCellChangeEnabled() {
  GXMutexGuard lock(fMutex);
  return fWakeOnCellChange;
}

bool GXTelephonyService::dumpLog(const std::string& reason) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  if (!fConnection->dumpBasebandState(reason)) {
    GXLOG_ERROR("telephony server: baseband state dump failed\n");
    return false;
  }
  return true;
}

bool GXTelephonyService::notConnected() const {
  if (fConnection) return false;
  GXLOG("Generic", kGXLogStatus, "currently not connected to telephony service\n");
  return true;
}

bool GXTelephonyService::getRegistrationStatus(std::string& status) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  std::string technology;
  if (!fConnection->copyRegistration(status, technology)) {
    GXLOG_ERROR("telephony server: copy registration status failed\n");
    return false;
  }
  return true;
}

bool GXTelephonyService::getIsRegisteredOnCell() {
  GXMutexGuard lock(fMutex);
  std::string status;
  // The real status, also while a subclass simulates one.
  if (!GXTelephonyService::getRegistrationStatus(status)) return false;
  return status == kStatusRegisteredHome || status == kStatusRegisteredRoaming;
}

bool GXTelephonyService::servingCell(GXCell& out) {
  std::vector<GXCell> cells;
  if (!getServingCellsFromDictionary(cells, false)) return false;
  for (const GXCell& cell : cells) {
    if (cell.getCellType() != kCellTypeServing || !cell.isValid()) continue;
    out = cell;
    return true;
  }
  return false;
}

namespace {
// MCC, MNC, area code and cell id of a cell of any technology.
void identity(const GXCell& cell, int32_t& mcc, int32_t& mnc, int32_t& area, int32_t& id) {
  mcc = mnc = area = id = -1;
  const int32_t rat = cell.getRat();
  if (isGsmFamily(rat)) {
    const Cell& c = cell.gsmCell();
    mcc = c.MCC, mnc = c.MNC, area = c.LAC, id = c.CI;
  } else if (rat == kRatSCDMA) {
    const ScdmaCell& c = cell.scdmaCell();
    mcc = c.MCC, mnc = c.MNC, area = c.LAC, id = c.CI;
  } else if (rat == kRatLTE) {
    const LteCell& c = cell.lteCell();
    mcc = c.MCC, mnc = c.MNC, area = c.TAC, id = c.CI;
  } else if (isCdma(rat)) {
    const CdmaCell& c = cell.cdmaCell();
    mcc = c.firstDerivedMcc() >= 0 ? c.firstDerivedMcc() : c.MCC, mnc = c.MNC, area = c.NID, id = c.BSID;
  }
}
}  // namespace

bool GXTelephonyService::getServingMcc(int32_t& mcc) {
  GXMutexGuard lock(fMutex);
  if (!getIsRegisteredOnCell()) return false;
  GXCell cell;
  if (!servingCell(cell)) return false;
  int32_t mnc, area, id;
  identity(cell, mcc, mnc, area, id);
  if (mcc >= 0) fLastKnownServingMcc = mcc;
  return mcc >= 0;
}

bool GXTelephonyService::getLastKnownServingMcc(int32_t& mcc) {
  GXMutexGuard lock(fMutex);
  int32_t current = -1;
  if (GXTelephonyService::getServingMcc(current)) {
    mcc = current;
    return true;
  }
  mcc = fLastKnownServingMcc;
  return fLastKnownServingMcc >= 0;
}

bool GXTelephonyService::getServingMnc(int32_t& mnc) {
  GXMutexGuard lock(fMutex);
  if (!getIsRegisteredOnCell()) return false;
  GXCell cell;
  if (!servingCell(cell)) return false;
  int32_t mcc, area, id;
  identity(cell, mcc, mnc, area, id);
  return mnc >= 0;
}

bool GXTelephonyService::getServingCellLacCi(int32_t& lac, int32_t& ci) {
  GXMutexGuard lock(fMutex);
  if (!getIsRegisteredOnCell()) return false;
  GXCell cell;
  if (!servingCell(cell)) return false;
  int32_t mcc, mnc;
  identity(cell, mcc, mnc, lac, ci);
  return lac >= 0 && ci >= 0;
}

bool GXTelephonyService::getActiveCall(bool& active) {
  active = false;
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  // The recorded radio carries no calls.
  return true;
}

int GXTelephonyService::getCellTransmitStatus() {
  GXMutexGuard lock(fMutex);
  return fCellTransmitStatus;
}

int GXTelephonyService::getCurrentRadioAccessTechnology() {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return kRatNone;
  std::string status, technology;
  if (!fConnection->copyRegistration(status, technology)) return kRatNone;
  return ratFromServerName(technology);
}

bool GXTelephonyService::copyCellMonitor(plat::ValueRef& cells) {
  bool valid = false;
  cells.reset();
  if (!fConnection->copyCellMonitor(cells, valid) || !valid || !cells || !cells->is(plat::Kind::Array)) {
    GXLOG("Generic", kGXLogWarning, "CELL_LOC: could not copy cell monitor, valid, %d\n", valid ? 1 : 0);
    return false;
  }
  return true;
}

void GXTelephonyService::derivedMccFromMonitorDict(const plat::Value& dictionary, DerivedMccVector& out) {
  plat::ValueRef list = dictionary.entry(CellMonitor::kDerivedMcc);
  if (!list || !list->is(plat::Kind::Array)) return;
  const size_t n = list->size();
  for (size_t i = 0; i < n; ++i) {
    const plat::ValueRef& element = list->elements()[i];
    int32_t value = 0;
    if (element && element->is(plat::Kind::Number) && element->numberAs(value)) {
      out.push_back(value);
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: Adding MCC %d / %d : %d\n", static_cast<int>(i), static_cast<int>(n),
            value);
    } else {
      GXLOG("Generic", kGXLogError, "CELL_LOC: can't get MCC %d / %d\n", static_cast<int>(i), static_cast<int>(n));
    }
  }
}

bool GXTelephonyService::collectCells(std::vector<GXCell>& cells, bool (*keep)(int32_t, bool), bool neighbours) {
  plat::ValueRef monitor;
  if (!copyCellMonitor(monitor)) return false;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: processing %d dictionaries\n", static_cast<int>(monitor->size()));
  DerivedMccVector derived;
  long index = 0;
  for (const plat::ValueRef& element : monitor->elements()) {
    if (!element || !element->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogError, "CELL_LOC: Invalid dictionary %ld\n", index++);
      continue;
    }
    ++index;
    if (element->entry(CellMonitor::kDerivedMcc)) {
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: derivedMCC dictionary\n");
      derivedMccFromMonitorDict(*element, derived);
      continue;
    }
    GXCell cell(*element);
    if (!keep(cell.getCellType(), neighbours)) continue;
    GXLOG("Generic", kGXLogStatus, "CELL_LOC: Adding cell, %s\n", cell.toString().c_str());
    cells.push_back(cell);
  }
  if (!derived.empty()) {
    for (GXCell& cell : cells) {
      if (!isCdma(cell.getRat())) continue;
      cell.setDerivedMCC(derived);
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: Updating Cell, %s\n", cell.toString().c_str());
    }
  }
  return true;
}

bool GXTelephonyService::getServingCellsFromDictionary(std::vector<GXCell>& cells, bool includeNeighbours) {
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: getting current serving cell\n");
  cells.clear();
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  auto keep = [](int32_t type, bool neighbours) {
    return type == kCellTypeServing || (neighbours && type == kCellTypeNeighbor);
  };
  if (!collectCells(cells, keep, includeNeighbours)) return false;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: getting current serving cell cells %lu\n",
        static_cast<unsigned long>(cells.size()));
  return true;
}

bool GXTelephonyService::getServingCells(std::vector<GXCell>& cells, bool includeNeighbours) {
  GXMutexGuard lock(fMutex);
  if (directServingCellHardware(fHardwareType)) {
    // The recorded radio has no cell-info entries or serving-cell identity
    // query, so the direct method has nothing to read.
    GXLOG("Generic", kGXLogWarning, "CELL_LOC: failed to get serving cell\n");
    return false;
  }
  if (getServingCellsFromDictionary(cells, includeNeighbours) && !cells.empty()) return true;
  GXLOG("Generic", kGXLogWarning, "CELL_LOC: can't figure out the serving cell\n");
  return false;
}

bool GXTelephonyService::getDetectedCells(std::vector<GXCell>& cells) {
  if (directServingCellHardware(fHardwareType)) {
    GXLOG("Generic", kGXLogWarning, "CELL_LOC: this device does not support detected cells\n");
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: getting detected cells\n");
  cells.clear();
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  auto keep = [](int32_t type, bool) { return type == kCellTypeDetected; };
  if (!collectCells(cells, keep, false)) return false;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: detected cells,%lu\n", static_cast<unsigned long>(cells.size()));
  return true;
}

bool GXTelephonyService::getCellsCdma(std::vector<CdmaCell>& cells) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  cells.clear();
  plat::ValueRef monitor;
  if (!copyCellMonitor(monitor)) return false;
  GXLOG("Generic", kGXLogStatus, "processing %d dictionaries\n", static_cast<int>(monitor->size()));
  DerivedMccVector derived;
  int position = 0;
  for (const plat::ValueRef& element : monitor->elements()) {
    if (!element || !element->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogError, "cell monitor element %d is not a dictionary\n", position++);
      continue;
    }
    ++position;
    if (element->entry(CellMonitor::kDerivedMcc)) {
      derivedMccFromMonitorDict(*element, derived);
      continue;
    }
    CdmaCell cell;
    if (!readCdmaCell(*element, cell)) continue;
    GXLOG("Generic", kGXLogStatus, "add rat (%d) cell (%s)\n", cell.rat, cell.toString().c_str());
    cells.push_back(cell);
  }
  for (CdmaCell& cell : cells) {
    if (cell.rat != kRatCDMA1x) continue;
    cell.derivedMcc = derived;
    GXLOG("Generic", kGXLogStatus, "store %lu mccs (%d,%d)\n", static_cast<unsigned long>(derived.size()),
          derived.size() > 0 ? derived[0] : -1, derived.size() > 1 ? derived[1] : -1);
  }
  return true;
}

bool GXTelephonyService::getServingCdmaCell(CdmaCell& out) {
  GXLOG("Generic", kGXLogStatus, "calling getCellsCdma\n");
  std::vector<CdmaCell> cells;
  getCellsCdma(cells);
  out = CdmaCell{};
  bool found = false;
  if (cells.empty()) GXLOG("Generic", kGXLogWarning, "return empty cell\n");
  for (const CdmaCell& cell : cells) {
    if (cell.rat == kRatCDMA1x) {
      out = cell;
      found = true;
      break;
    }
  }
  GXLOG("Generic", kGXLogStatus, "return cdmacell isOK(%d) sid(%d)\n", found ? 1 : 0, out.SID);
  return found;
}

// ---- the adapter ----

const GXIntersiloProtocol& GXTelephonyServiceProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXTelephonyServiceProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXTelephonyServiceProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXTelephonyServiceProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXTelephonyServiceProtocol, syncgetDoSync)
                                           .GX_INTERSILO_OP(GXTelephonyServiceProtocol, fetchIsCellAvailableWithReply)
                                           .GX_INTERSILO_OP(GXTelephonyServiceProtocol, fetchActiveOrHeldWithReply)
                                           .build());
  return p;
}

const GXIntersiloProtocol& GXTelephonyServiceClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXTelephonyServiceClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}

std::shared_ptr<GXSilo> GXTelephonyServiceAdapter::getSilo() {
  static const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTelephonyServiceSilo");
  return silo;
}

void GXTelephonyServiceAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXTelephonyServiceProtocol::protocol(), &GXTelephonyServiceClientProtocol::protocol(),
                          silo);
}

void GXTelephonyServiceAdapter::beginService() {
  silo()->assertInside();
  // Once per process: a service retired and vended again keeps its instance.
  static GXTelephonyServiceSimulated* const service = new GXTelephonyServiceSimulated(
      silo(), static_cast<int>(GXPlatformInfo::instance().getHardwareType()));
  setAdaptedNotifier(service);
  GXASSERT(notifier() != nullptr);
}

void GXTelephonyServiceAdapter::endService() {
  if (GXTelephonyService* service = adaptee()) service->shutdown();
}

void GXTelephonyServiceAdapter::doAsync(Block block) {
  if (block) block(adaptee());
}

void GXTelephonyServiceAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  if (block) block(adaptee());
  if (reply) reply();
}

bool GXTelephonyServiceAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}

void GXTelephonyServiceAdapter::fetchIsCellAvailableWithReply(std::function<void(bool)> reply) {
  GXTelephonyService* service = adaptee();
  bool available = service != nullptr && service->getIsRegisteredOnCell();
  if (reply) reply(available);
}

void GXTelephonyServiceAdapter::fetchActiveOrHeldWithReply(std::function<void(bool)> reply) {
  GXTelephonyService* service = adaptee();
  bool active = false;
  bool ok = service != nullptr && service->getActiveCall(active);
  if (reply) reply(ok && active);
}

GX_REGISTER_SERVICE(GXTelephonyServiceAdapter);

namespace GXTelephonyService_Type {

namespace {
void registerOwn(Client& client) {
  for (const char* name : {GXTelephonyService::kConnectedNotification, GXTelephonyService::kDisconnectedNotification,
                           GXTelephonyService::kResetNotification}) {
    client.registerForNotification(GXTelephonyService_Type::Notification(name));
  }
}
}  // namespace

std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  auto client = std::make_unique<Client>("GXTelephonyService", std::move(silo), std::move(callback), context);
  registerOwn(*client);
  return client;
}

std::unique_ptr<Client> Client::createForService(GXTelephonyService* service, Callback callback, void* context,
                                                 std::shared_ptr<GXSilo> silo) {
  auto client = std::make_unique<Client>(static_cast<GXNotifierBase*>(service), std::move(silo), std::move(callback),
                                         context);
  registerOwn(*client);
  return client;
}

}  // namespace GXTelephonyService_Type
