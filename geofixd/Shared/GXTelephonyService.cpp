#include "geofixd/Shared/GXTelephonyService.h"

#include <algorithm>
#include <chrono>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/telephony/TelephonyServer.h"

using namespace GXTelephonyService_Type;
namespace tel = plat::telephony;

namespace {
constexpr uint32_t kBasebandResetMessage = 0xe3ff8000;
constexpr const char* kDedicatedChannelKey = "DedicatedChannel";

bool directServingCellHardware(int type) { return type == 4 || type == 6 || type == 9 || type == 10 || type == 13; }
}  // namespace

GXTelephonyService::GXTelephonyService(int hardwareType)
    : fGuard(std::make_shared<CallbackGuard>()), fHardwareType(hardwareType) {
  fGuard->service = this;
}

GXTelephonyService::~GXTelephonyService() { shutdown(); }

bool GXTelephonyService::startStandInServer() {
  std::string recording;
  GXDaemonSettings::instance()->get(kRecordingSetting, recording, -1);
  return tel::TelephonyServer::shared().start(recording);
}

void GXTelephonyService::start() {
  if (fShutDown.load()) return;  // a shut-down service stays down
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: fHardwareType, %d\n", fHardwareType);
  {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (fConnection || ensureTelephony()) return;
  }
  std::lock_guard<std::mutex> retry(fRetryMutex);
  if (fRetrying) return;
  if (fRetryThread.joinable()) fRetryThread.join();  // finished earlier
  fRetrying = true;
  fStopRetry = false;
  fRetryThread = std::thread([this] { retryLoop(); });
}

void GXTelephonyService::retryLoop() {
  std::unique_lock<std::mutex> lock(fRetryMutex);
  while (!fStopRetry) {
    // Attempts repeat once a second until a connection object exists.
    if (fRetryWake.wait_for(lock, std::chrono::seconds(1), [this] { return fStopRetry; })) break;
    lock.unlock();
    bool connected;
    {
      std::lock_guard<std::recursive_mutex> service(fMutex);
      connected = fConnection != nullptr || ensureTelephony();
    }
    lock.lock();
    if (connected) break;
  }
  fRetrying = false;
}

void GXTelephonyService::shutdown() {
  fShutDown.store(true);
  {
    std::lock_guard<std::mutex> lock(fRetryMutex);
    fStopRetry = true;
  }
  fRetryWake.notify_all();
  if (fRetryThread.joinable()) fRetryThread.join();
  {
    // Taken alone, never under fMutex: callbacks take it before fMutex.
    std::lock_guard<std::recursive_mutex> guard(fGuard->mutex);
    fGuard->service = nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (!fConnection) return;
  onTelephonyInvalid(false);
  fConnection.reset();
}

bool GXTelephonyService::isConnected() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fConnection != nullptr;
}

bool GXTelephonyService::ensureTelephony() {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (fConnection) return true;
  return setupTelephony();
}

bool GXTelephonyService::setupTelephony() {
  std::shared_ptr<CallbackGuard> guard = fGuard;
  auto connection = tel::TelephonyConnection::create([guard](const std::string& name, plat::ValueRef info) {
    std::lock_guard<std::recursive_mutex> lock(guard->mutex);
    if (guard->service) guard->service->serverCallback(name, info);
  });
  if (!connection) return false;
  fConnection = connection;
  for (const char* name : {tel::kDaemonReadyNotification, tel::kConnectionInvalidatedNotification,
                           tel::kRadioTransmitNotification, tel::kConfigurationRefreshNotification}) {
    fConnection->registerNotification(name);
  }
  for (const std::string& name : fServerNames) fConnection->registerNotification(name);
  onTelephonyReady();
  return true;
}

void GXTelephonyService::onTelephonyReady() {
  if (fWakeOnCellChange) enableWakeOnCellChange();
  GXLOG("Generic", kGXLogStatus, "sending notification for %s\n", kConnectedNotification);
  notifyClients(kConnectedNotification, nullptr);
}

void GXTelephonyService::onTelephonyInvalid(bool notify) {
  fCellTransmitStatus = -1;
  fWakeAssertion.reset();  // the wish stays: it comes back on the next ready
  if (notify) {
    GXLOG("Generic", kGXLogStatus, "sending notification for %s\n", kDisconnectedNotification);
    notifyClients(kDisconnectedNotification, nullptr);
  }
}

void GXTelephonyService::serverCallback(const std::string& name, const plat::ValueRef& info) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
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
  // Own notifications reach every listener; server ones only when asked for.
  bool own = name == kConnectedNotification || name == kDisconnectedNotification || name == kResetNotification;
  if (!own && std::find(fServerNames.begin(), fServerNames.end(), name) == fServerNames.end()) return;
  std::map<int, Listener> listeners = fListeners;
  for (auto& [id, listener] : listeners) listener(name, info);
}

int GXTelephonyService::addListener(Listener listener) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  int id = fNextListener++;
  fListeners.emplace(id, std::move(listener));
  return id;
}

void GXTelephonyService::removeListener(int id) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  fListeners.erase(id);
}

bool GXTelephonyService::registerForNotification(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (std::find(fServerNames.begin(), fServerNames.end(), name) == fServerNames.end()) fServerNames.push_back(name);
  if (fConnection) fConnection->registerNotification(name);
  return true;
}

void GXTelephonyService::handleBasebandMessage(uint32_t type) {
  if (type != kBasebandResetMessage) return;
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  notifyClients(kResetNotification, nullptr);
}

bool GXTelephonyService::enableWakeOnCellChange() {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (!fWakeAssertion && fConnection) {
    GXLOG("Generic", kGXLogStatus, "Enabling wake on serving cell change\n");
    fWakeAssertion = fConnection->createWakeAssertion("geofixd");
    if (!fWakeAssertion) GXLOG_ERROR("telephony server: create registration assertion failed\n");
  }
  fWakeOnCellChange = true;
  return true;
}

bool GXTelephonyService::disableWakeOnCellChange() {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (fWakeAssertion) {
    GXLOG("Generic", kGXLogStatus, "Disabling wake on serving cell change\n");
    fWakeAssertion.reset();
  }
  fWakeOnCellChange = false;
  return true;
}

bool GXTelephonyService::isWakeOnCellChangeEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fWakeOnCellChange;
}

bool GXTelephonyService::notConnected() const {
  if (fConnection) return false;
  GXLOG("Generic", kGXLogStatus, "currently not connected to telephony service\n");
  return true;
}

bool GXTelephonyService::getIsRegisteredOnCell() {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (notConnected()) return false;
  std::string status, technology;
  if (!fConnection->copyRegistration(status, technology)) {
    GXLOG_ERROR("telephony server: copy registration status failed\n");
    return false;
  }
  return status == "RegisteredHome" || status == "RegisteredRoaming";
}

bool GXTelephonyService::getActiveCall(bool& active) {
  active = false;
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (notConnected()) return false;
  // The recorded radio carries no calls.
  return true;
}

int GXTelephonyService::getCellTransmitStatus() const {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  return fCellTransmitStatus;
}

int GXTelephonyService::getCurrentRadioAccessTechnology() {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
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
  std::lock_guard<std::recursive_mutex> lock(fMutex);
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
  std::lock_guard<std::recursive_mutex> lock(fMutex);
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
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (notConnected()) return false;
  auto keep = [](int32_t type, bool) { return type == kCellTypeDetected; };
  if (!collectCells(cells, keep, false)) return false;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: detected cells,%lu\n", static_cast<unsigned long>(cells.size()));
  return true;
}

bool GXTelephonyService::getCellsCdma(std::vector<CdmaCell>& cells) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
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
