/*
 * Answers cell, registration and tracking queries through a connection to a telephony server, and
 * passes the server's events on to registered clients. ensureTelephony() makes the connection, or
 * arms a timer to try again; once it exists, the event names the service needs and those its
 * clients asked for are registered. Server and baseband callbacks enter the silo synchronously
 * through a shared CallbackGuard, whose service pointer is cleared at shutdown. Methods holding
 * fMutex call others that lock it again, so it has to be recursive. The adapter at the end offers
 * the service to other silos.
 */
#include "geofixd/Shared/GXTelephonyService.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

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
#include "platform/telephony/BasebandController.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/telephony/TelephonyWire.h"

using namespace GXTelephonyService_Type;
namespace tel = plat::telephony;

namespace {
constexpr uint32_t kBasebandResetMessage = 0xe3ff8000;
constexpr const char* kDedicatedChannelKey = "DedicatedChannel";
constexpr double kRetryInterval = 1.0;

// For these types getServingCells() builds one cell from the registration and getDetectedCells()
// refuses; the others read the cell monitor.
bool directServingCellHardware(int type) { return type == 4 || type == 6 || type == 9 || type == 10 || type == 13; }

// The server events the service registers for itself; they stay registered
// whoever else listens to them.
constexpr const char* kServiceServerNotifications[] = {tel::kDaemonReadyNotification,
                                                       tel::kConnectionInvalidatedNotification,
                                                       tel::kRadioTransmitNotification,
                                                       tel::kConfigurationRefreshNotification};

bool isServiceServerNotification(const std::string& name) {
  return std::find(std::begin(kServiceServerNotifications), std::end(kServiceServerNotifications), name) !=
         std::end(kServiceServerNotifications);
}

// Names the service raises by itself. setupTelephony() leaves them out when it registers client
// names with the server, and notifyAllClients() aborts on a name outside this set.
bool isOwnNotification(const std::string& name) {
  return name == GXTelephonyService::kConnectedNotification || name == GXTelephonyService::kDisconnectedNotification ||
         name == GXTelephonyService::kResetNotification;
}
}  // namespace

// Without a silo nothing is connected, observed or timed: runInSilo() calls its work directly and
// the destructor skips shutdown().
GXTelephonyService::GXTelephonyService() : GXNotifier("GXTelephonyService", nullptr), fGuard(std::make_shared<CallbackGuard>()) {}

GXTelephonyService::GXTelephonyService(std::shared_ptr<GXSilo> silo, int hardwareType)
    : GXNotifier("GXTelephonyService", silo), fGuard(std::make_shared<CallbackGuard>()), fHardwareType(hardwareType) {
  fSilo->assertInside();
  // Filled before any callback is handed out, since a callback that finds no service or no silo
  // here drops its event.
  fGuard->service = this;
  fGuard->silo = fSilo;
  GXMutexGuard lock(fMutex);
  registerBasebandNotifications();
  // The timer has to exist before the first attempt below, because ensureTelephony() arms it when
  // the connection cannot be made. Its handler holds a plain `this`, so shutdown() must invalidate
  // it.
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
            // The pointer is read inside the silo, where shutdown() also clears it, so a dump
            // queued before shutdown and run after it does nothing.
            if (guard->service) guard->service->dumpLog("Geofixer debugging");
          });
        }
      });
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: fHardwareType, %d\n", fHardwareType);
}

// Without a baseband controller the service runs without Reset.
void GXTelephonyService::registerBasebandNotifications() {
  fBaseband = tel::BasebandController::create();
  if (!fBaseband) {
    GXLOG("Generic", kGXLogStatus, "Could not find %s service\n", "BasebandController");
    return;
  }
  std::shared_ptr<CallbackGuard> guard = fGuard;
  // Delivered on the main run loop; handled synchronously in the silo.
  const bool registered = fBaseband->registerForMessages([guard](uint32_t type, int64_t) {
    std::shared_ptr<GXSilo> silo = guard->silo.lock();
    if (!silo) return;
    // The sync below waits for the silo, so it must be entered from outside.
    silo->assertOutside();
    silo->sync([&] {
      if (guard->service) guard->service->handleBasebandMessage(type);
    });
  });
  if (!registered) {
    GXLOG("Generic", kGXLogStatus, "Could not add interest notification on service: %#x\n", 0u);
    // A controller that cannot deliver messages is dropped, which leaves the service in the same
    // state as having found none.
    fBaseband.reset();
  }
}

GXTelephonyService::~GXTelephonyService() {
  // After an earlier shutdown() this finds the members already reset and changes nothing more.
  if (fSilo) shutdown();
}

bool GXTelephonyService::startStandInServer() {
  std::string recording;
  GXDaemonSettings::instance()->get(kRecordingSetting, recording, -1);
  return tel::TelephonyServer::shared().start(recording);
}

// The block is called with null when the service is disabled, and not called at all when there is
// no proxy. Callers therefore preset their results, as `registered = false` does in
// queryIsRegisteredOnCell().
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
  // A service that is not running counts as not registered, and doSync() is not tried.
  if (!GXServiceVendor::isServiceRunning("GXTelephonyService")) return false;
  bool registered = false;
  doSync([&registered](GXTelephonyService* s) { registered = s != nullptr && s->getIsRegisteredOnCell(); });
  return registered;
}

// The return value says whether an answer was obtained, and `active` carries the answer. With no
// service running both are false, so a caller has to look at the return value to tell "no call"
// from "unknown".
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

// Either way the work has finished on return, which is why callers may capture locals by
// reference.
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
    // Cleared first: a callback already waiting to enter the silo then finds null and leaves the
    // half-dismantled service alone.
    fGuard->service = nullptr;
    fBaseband.reset();
    if (fDiagnosticsObserver) {
      plat::LocalNotificationCenter::shared().removeObserver(fDiagnosticsObserver);
      fDiagnosticsObserver = 0;
    }
    if (fRetryTimer) {
      fRetryTimer->invalidate();
      fRetryTimer.reset();
    }
    // Set before the connection goes, so a later ensureTelephony() neither connects again nor arms
    // the timer.
    fTornDown = true;
    if (fConnection) {
      // Drops the wake assertion while its connection still exists, and sends no Disconnected
      // notification because the service itself is ending.
      onTelephonyInvalid(false);
      fConnection.reset();
    }
  });
}

std::string GXTelephonyService::notificationName(const GXTelephonyService_Type::Notification& notification) { return notification.name(); }

bool GXTelephonyService::registerForNotificationInternal(const GXTelephonyService_Type::Notification& notification) {
  GXMutexGuard lock(fMutex);
  // Reported as success: setupTelephony() registers the names found in fNotifications once there
  // is a connection.
  if (!fConnection) return true;
  const std::string name = notification.name();
  fConnection->registerNotification(name);
  if (name == kTemperatureIndicatorNotification) setTemperatureReports(true);
  return true;
}

bool GXTelephonyService::unregisterForNotificationInternal(const GXTelephonyService_Type::Notification& notification) {
  GXMutexGuard lock(fMutex);
  if (!fConnection) return true;
  const std::string name = notification.name();
  // Its last client leaving does not stop the service's own use of it (the
  // transmit status, readiness and invalidation).
  if (!isServiceServerNotification(name)) fConnection->unregisterNotification(name);
  if (name == kTemperatureIndicatorNotification) setTemperatureReports(false);
  return true;
}

// Needs a live fConnection. The two registration methods check it, and onTelephonyReady() is
// reached only after setupTelephony() has stored one or the server callback has found one. A
// period of 0 switches the readings off.
void GXTelephonyService::setTemperatureReports(bool on) {
  if (on) GXLOG("Generic", kGXLogStatus, "Enabling periodic TEMP readings %d\n", kTemperaturePeriod);
  else GXLOG("Generic", kGXLogStatus, "Disabling periodic TEMP readings\n");
  if (!fConnection->setTemperaturePeriod(on ? kTemperaturePeriod : 0))
    GXLOG_ERROR("telephony server: set temperature period failed, domain, %s, code, %d\n", "telephony", -1);
}

bool GXTelephonyService::hasClientsFor(const char* name) const {
  auto record = fNotifications.find(static_cast<int32_t>(GXTelephonyService_Type::Notification(name)));
  // A record can outlive its last client, so its presence alone does not mean that anyone listens.
  return record != fNotifications.end() && !record->second.registrations.empty();
}

bool GXTelephonyService::isConnected() {
  GXMutexGuard lock(fMutex);
  return fConnection != nullptr;
}

bool GXTelephonyService::ensureTelephony() {
  GXMutexGuard lock(fMutex);
  // After shutdown this also returns true, so true means that nothing is left to try, not that a
  // connection exists; isConnected() tells that.
  if (fConnection || fTornDown) return true;
  if (setupTelephony()) return true;
  // A failure at time 100.0 is tried again at 101.0, and the timer's handler comes back here, so
  // attempts repeat until one succeeds or shutdown() invalidates the timer.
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
  // Stored before onTelephonyReady(), which uses it for the wake assertion and the temperature
  // period.
  fConnection = connection;
  for (const char* name : kServiceServerNotifications) fConnection->registerNotification(name);
  // Names clients asked for while no connection existed are sent now, so
  // those clients are not left without their events.
  for (const auto& [number, record] : fNotifications) {
    // Records whose clients have all left are passed over, so the server is not asked for events
    // nobody wants.
    if (record.registrations.empty()) continue;
    std::string name = GXTelephonyService_Type::Notification(number).name();
    if (!isOwnNotification(name)) fConnection->registerNotification(name);
  }
  onTelephonyReady();
  // Read for the log only; a failure here does not undo the connection.
  std::string status, technology;
  if (fConnection->copyRegistration(status, technology))
    GXLOG("Generic", kGXLogStatus, "telephony server, registration, %s, technology, %s\n", status.c_str(),
          technology.c_str());
  return true;
}

// Runs after a new connection and again on the server's ready event, so its steps have to bear
// repetition: enableWakeOnCellChange(), for one, makes an assertion only when none is held.
void GXTelephonyService::onTelephonyReady() {
  if (fWakeOnCellChange) enableWakeOnCellChange();
  // Asked for while the server could not be asked, or forgotten by a server
  // that restarted.
  if (hasClientsFor(kTemperatureIndicatorNotification)) setTemperatureReports(true);
  GXLOG("Generic", kGXLogStatus, "sending notification for %s\n", kConnectedNotification);
  notifyAllClients(kConnectedNotification, nullptr);
}

// Marks the server's state as unknown but keeps fConnection, since the ready event of a restarted
// server is accepted only while a connection is held. -1 stands for an unknown transmit status.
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
    // A DedicatedChannel of 0 gives 0, any other number gives 1, and a missing or non-numeric
    // entry gives -1, so an earlier value is never kept past an event that cannot be read.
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
  // The raw event goes out last, so a client that queries the service from its callback sees the
  // updated state. On an invalidation, clients are told Disconnected first and then get the
  // server's own event.
  notifyClients(name, info);
}

void GXTelephonyService::notifyClients(const std::string& name, const plat::ValueRef& info) {
  // Walking the clients relies on the caller's lock, so a new caller must take fMutex first.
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

// Records the wish even when there is no connection or the assertion cannot be made, and returns
// true in those cases as well. onTelephonyReady() calls this again while the wish stands, which is
// how the assertion comes back after a server restart.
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
  // Without this the next ready event would create the assertion again.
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

namespace {
// The request failures carry no domain or code of their own here; records
// keep the platform's shape with these.
constexpr int kErrorDomain = 1;
constexpr int kErrorCode = -1;

// The leading decimal integer of a text, 0 when there is none.
int32_t leadingInteger(const std::string& text) {
  // Skips blanks, takes one optional sign and stops at the first character that is not a digit: "
  // -12ab" gives -12 and "abc" gives 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is:
    // "99999999999" stops at its tenth digit and gives INT32_MAX.
    if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}
}  // namespace

// Sends a request and logs when no reply comes. A missing connection takes the same path, so null
// means failure in both cases; warnOnly merely lowers the level of the record. What the reply says
// is left to the caller.
plat::ValueRef GXTelephonyService::ask(const char* request, const plat::ValueRef& info, const char* what,
                                       bool warnOnly) {
  plat::ValueRef reply = fConnection ? fConnection->ask(request, info) : nullptr;
  if (!reply) {
    if (warnOnly) {
      GXLOG("Generic", kGXLogWarning, "telephony server: %s failed, domain, %d, code, %d\n", what, kErrorDomain,
            kErrorCode);
    } else {
      GXLOG_ERROR("telephony server: %s failed, domain, %d, code, %d\n", what, kErrorDomain, kErrorCode);
    }
  }
  return reply;
}

// Null can mean that the request failed, which ask() has logged, or that the reply had no Value,
// which is not logged.
plat::ValueRef GXTelephonyService::askValue(const char* key, const char* what, bool warnOnly) {
  plat::ValueRef reply =
      ask(tel::wire::kCopyValue, plat::Value::dictionary({{"Key", plat::Value::string(key)}}), what, warnOnly);
  return reply ? reply->entry("Value") : nullptr;
}

// `out` is written only on success, so a caller's earlier text survives a failure. The key also
// serves as the description in the failure record.
bool GXTelephonyService::copyText(const char* key, std::string& out) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  plat::ValueRef value = askValue(key, key);
  if (!value || !value->is(plat::Kind::String)) return false;
  out = value->str();
  return true;
}

// Codes arrive as text and lose leading zeros: "04" becomes 4. A text without digits still
// succeeds, with 0.
bool GXTelephonyService::copyCode(const char* key, int32_t& out) {
  std::string text;
  if (!copyText(key, text)) return false;
  out = leadingInteger(text);
  return true;
}

bool GXTelephonyService::getImsi(std::string& out) { return copyText("IMSI", out); }
bool GXTelephonyService::getPhoneNumber(std::string& out) { return copyText("PhoneNumber", out); }
bool GXTelephonyService::getServingOperator(std::string& out) { return copyText("OperatorName", out); }
bool GXTelephonyService::getServingOperatorAbbreviated(std::string& out) { return copyText("OperatorShortName", out); }
bool GXTelephonyService::getServingProvider(std::string& out) { return copyText("ProviderName", out); }
bool GXTelephonyService::getServingProviderFromCarrierBundle(std::string& out) {
  return copyText("CarrierBundleProviderName", out);
}
bool GXTelephonyService::getServingMcc(int32_t& mcc) { return copyCode("ServingMCC", mcc); }
bool GXTelephonyService::getLastKnownServingMcc(int32_t& mcc) { return copyCode("LastKnownServingMCC", mcc); }
bool GXTelephonyService::getServingMnc(int32_t& mnc) { return copyCode("ServingMNC", mnc); }
bool GXTelephonyService::getSubscriberMcc(int32_t& mcc) { return copyCode("SubscriberMCC", mcc); }
bool GXTelephonyService::getLastKnownSubscriberMcc(int32_t& mcc) { return copyCode("LastKnownSubscriberMCC", mcc); }
bool GXTelephonyService::getSubscriberMnc(int32_t& mnc) { return copyCode("SubscriberMNC", mnc); }
bool GXTelephonyService::getSimStatus(std::string& status) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  // A platform value, not a request: none is no failure worth a record.
  plat::ValueRef value = fConnection->ask(tel::wire::kCopyValue, plat::Value::dictionary({{"Key", plat::Value::string("SIMStatus")}}));
  value = value ? value->entry("Value") : nullptr;
  if (!value || !value->is(plat::Kind::String)) return false;
  status = value->str();
  return true;
}

bool GXTelephonyService::getRegistrationStatus(std::string& status) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  std::string read, technology;
  plat::ValueRef reply = ask(tel::wire::kCopyRegistration, nullptr, "copy registration status");
  if (!reply) return false;
  plat::ValueRef value = reply->entry("Status");
  // A reply without a text Status is a failure too, and `status` keeps its old content.
  if (!value || !value->is(plat::Kind::String)) return false;  // the server answered with nothing
  status = value->str();
  return true;
}

// Turns the status text into a number from 1 to 6, or 0 when it is missing or not in the table,
// and then lets the camp-only state replace some of these by 7.
int GXTelephonyService::getRegistrationStatusCode() {
  GXMutexGuard lock(fMutex);
  std::string status;
  int code = 0;
  if (getRegistrationStatus(status)) {
    const std::pair<const char*, int> table[] = {{kStatusNotRegistered, 1},     {kStatusSearching, 2},
                                                 {kStatusDenied, 3},           {kStatusRegisteredHome, 4},
                                                 {kStatusRegisteredRoaming, 5}, {kStatusEmergencyOnly, 6}};
    for (const auto& [name, value] : table)
      if (status == name) code = value;
  }
  // Camping is looked up only when the plain status shows no usable registration. Denied (3) with
  // camp-only set becomes 7, while searching (2) stays 2 without the extra request.
  if ((code == 0 || code == 1 || code == 3) && getCampOnlyState()) code = 7;
  return code;
}

bool GXTelephonyService::getIsRegisteredOnCell() {
  GXMutexGuard lock(fMutex);
  const int code = getRegistrationStatusCode();
  GXLOG("Generic", kGXLogStatus, "Registration status: %d\n", code);
  // Home (4), roaming (5), emergency only (6) and camp-only (7) all count as being on a cell, so
  // true does not promise normal service.
  return code >= 4 && code <= 7;
}

plat::ValueRef GXTelephonyService::getRegistrationInfoDictionary() {
  GXMutexGuard lock(fMutex);
  // Returns without a record here; callers that want one test notConnected() first, as
  // getCampOnlyState() does.
  if (!fConnection) return nullptr;
  plat::ValueRef reply =
      fConnection->ask(tel::wire::kCopyValue, plat::Value::dictionary({{"Key", plat::Value::string("RegistrationInfo")}}));
  plat::ValueRef info = reply ? reply->entry("Value") : nullptr;
  if (!info || !info->is(plat::Kind::Dictionary)) {
    GXLOG_ERROR("Registration dictionary copy returned: %d %d\n", kErrorDomain, kErrorCode);
    return nullptr;
  }
  return info;
}

bool GXTelephonyService::getCampOnlyState() {
  // Determined once per process, at the first call, and kept for later ones.
  static const bool supported = GXPlatformInfo::instance().supportsCampOnly();
  if (!supported) return false;
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  plat::ValueRef info = getRegistrationInfoDictionary();
  if (!info) {
    GXLOG_ERROR("Can't get camp only state\n");
    return false;
  }
  plat::ValueRef entry = info->entry(kCampOnlyKey);
  int32_t value = 0;
  // The entry must be a number equal to 1; an absent entry, another type or another value counts
  // as not camping.
  return entry && entry->is(plat::Kind::Number) && entry->numberAs(value) && value == 1;
}

bool GXTelephonyService::setCampOnlyMode(bool enabled) {
  GXMutexGuard lock(fMutex);
  if (!fConnection) return false;
  // Any reply counts as success; its content is not looked at.
  return fConnection->ask(tel::wire::kSetCampOnlyMode, plat::Value::dictionary({{"Enabled", plat::Value::boolean(enabled)}})) !=
         nullptr;
}

bool GXTelephonyService::getServingCellLacCi(int32_t& lac, int32_t& ci) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  plat::ValueRef area = askValue("LAC", "copy location area code");
  // Both values are read into locals first, so `lac` and `ci` change together or not at all.
  int32_t a = 0, c = 0;
  if (!area || !area->numberAs(a)) return false;
  plat::ValueRef id = askValue("CellId", "copy cell id");
  if (!id || !id->numberAs(c)) return false;
  lac = a;
  ci = c;
  return true;
}

bool GXTelephonyService::getServingCellIdentity(Cell& cell) {
  GXMutexGuard lock(fMutex);
  // Stops at the first failure, leaving the fields read before it already written: if the MNC
  // fails, MCC is set and LAC and CI are untouched. Use the cell only when this returns true.
  return getServingMcc(cell.MCC) && getServingMnc(cell.MNC) && getServingCellLacCi(cell.LAC, cell.CI);
}

// Maps the server's technology names to the kRat values. RatUnknown and a name outside the table
// both give kRatNone, but only the latter is logged as an error.
int32_t GXTelephonyService::fromRadioAccessTechnology(const std::string& technology) {
  const std::pair<const char*, int32_t> table[] = {
      {"RatGSM", kRatGSM},           {"RatUTRANTDD", kRatSCDMA},     {"RatGSMCompact", kRatGSMCompact},
      {"RatUTRAN", kRatUTRAN},       {"RatCDMA1x", kRatCDMA1x},      {"RatCDMAEVDO", kRatCDMAEVDO},
      {"RatCDMAHybrid", kRatCDMAHybrid}, {"RateHRPD", kRatCDMAHybrid}, {"RatLTE", kRatLTE},
      {"RatUnknown", kRatNone}};
  for (const auto& [name, rat] : table)
    if (technology == name) return rat;
  GXLOG_ERROR("CELL_LOC: unknown registration technology, %s\n", technology.c_str());
  return kRatNone;
}

bool GXTelephonyService::getRadioAccessTechnology(std::string& technology) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  plat::ValueRef reply = ask(tel::wire::kCopyRegistration, nullptr, "copy registration technology");
  plat::ValueRef value = reply ? reply->entry("Technology") : nullptr;
  // An empty technology is treated as no answer, so a true result comes with a non-empty text.
  if (!value || !value->is(plat::Kind::String) || value->str().empty()) return false;
  technology = value->str();
  return true;
}

bool GXTelephonyService::getAllowedRadioAccessTechnology(int32_t& rat) {
  GXMutexGuard lock(fMutex);
  // Reset before the connection test, so a failure leaves kRatNone and not the caller's earlier
  // value.
  rat = kRatNone;
  if (notConnected()) return false;
  plat::ValueRef mode = askValue("AllowedRadioMode", "copy allowed radio mode");
  if (!mode || !mode->is(plat::Kind::String)) return false;
  rat = fromRadioAccessTechnology(mode->str());
  return true;
}

bool GXTelephonyService::getDataAccessTechnology(std::string& indicator) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  plat::ValueRef reply =
      fConnection->ask(tel::wire::kCopyValue, plat::Value::dictionary({{"Key", plat::Value::string("DataIndicator")}}));
  plat::ValueRef value = reply ? reply->entry("Value") : nullptr;
  if (!value || !value->is(plat::Kind::String)) return false;
  indicator = value->str();
  return true;
}

// Classifies the indicator read by the overload above. Only an unreadable indicator or "None"
// gives Unknown.
DataAccessTechnology GXTelephonyService::getDataAccessTechnology() {
  std::string indicator;
  if (!getDataAccessTechnology(indicator)) return kDataAccessTechnologyUnknown;
  struct Row {
    const char* indicator;
    DataAccessTechnology technology;
    const char* record;
  };
  // The record text is stored per row because several indicators share a technology yet may log
  // different words: InternationalRoaming counts as 3G but is logged as roaming.
  static constexpr Row rows[] = {
      {"2G", kDataAccessTechnology2G, "technology, kDataAccessTechnology2G\n"},
      {"2.5G", kDataAccessTechnology25G, "technology, kDataAccessTechnology25G\n"},
      {"3G", kDataAccessTechnology3G, "technology, kDataAccessTechnology3G\n"},
      {"3.5G", kDataAccessTechnology35G, "technology, kDataAccessTechnology35G\n"},
      {"3.75G", kDataAccessTechnology35G, "technology, kDataAccessTechnology35G\n"},
      {"4G", kDataAccessTechnology4G, "technology, kDataAccessTechnology4G\n"},
      {"H+", kDataAccessTechnology4G, "technology, kDataAccessTechnology4g\n"},
      {"None", kDataAccessTechnologyUnknown, "technology, kDataAccessTechnologyUnknown\n"},
      {"InternationalRoaming", kDataAccessTechnology3G, "technology, kDataAccessTechnologyRoaming\n"},
  };
  for (const Row& row : rows) {
    if (indicator != row.indicator) continue;
    GXLOG("Generic", kGXLogStatus, "%s", row.record);
    return row.technology;
  }
  // An indicator missing from the table, an empty one included, is taken for something newer and
  // counts as 4G.
  GXLOG("Generic", kGXLogStatus, "technology, kDataAccessTechnology4G+\n");
  return kDataAccessTechnology4G;
}

bool GXTelephonyService::getSignalStrength(int32_t& strength) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  plat::ValueRef triple = askValue("SignalStrength", "copy signal strength");
  // The answer is an array whose first element is the strength: -85, 20, 3 gives -85. The
  // emptiness test protects the access to element 0.
  if (!triple || !triple->is(plat::Kind::Array) || triple->size() == 0) return false;
  int32_t first = 0;
  const plat::ValueRef& value = triple->elements()[0];
  if (!value || !value->is(plat::Kind::Number) || !value->numberAs(first)) return false;
  strength = first;
  return true;
}

bool GXTelephonyService::getEmergencyCallStatus(bool& enabled) {
  GXMutexGuard lock(fMutex);
  enabled = false;
  if (notConnected()) return false;
  plat::ValueRef status = askValue("EmergencyCallStatus", "copy emergency call status", true);
  int32_t value = 0;
  const bool success = status && status->numberAs(value);
  // Only a status of exactly 1 enables. A status of 0 or 2 gives true with `enabled` false, and an
  // unreadable one gives false for both.
  enabled = success && value == 1;
  GXLOG("Generic", kGXLogStatus, "enabled = %d success = %d\n", enabled, success);
  return success;
}

bool GXTelephonyService::refreshNetworkTime(bool force) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  const int32_t mode = force ? 2 : 1;
  plat::ValueRef reply = ask(tel::wire::kFetchNetworkTime,
                             plat::Value::dictionary({{"Mode", plat::Value::int32(mode)}}), "fetch network time");
  if (!reply) return false;
  // A reply alone is not enough: the request counts as accepted only with a Result of 1, and a
  // missing Result is read as 0.
  const int32_t answer = tel::wire::intEntry(reply, "Result").value_or(0);
  if (answer != 1) {
    GXLOG("Generic", kGXLogWarning, "network time fetch was not requested, result, %d\n", answer);
    return false;
  }
  return true;
}

bool GXTelephonyService::getUplinkFreqencyInfo(float& frequency, float& bandwidth) {
  GXMutexGuard lock(fMutex);
  if (!fConnection) return false;
  // Reads one integer and rejects a negative one. `out` is zeroed first, so a missing value gives
  // 0.
  auto read = [&](const char* key, int64_t& out) {
    plat::ValueRef reply = fConnection->ask(tel::wire::kCopyValue, plat::Value::dictionary({{"Key", plat::Value::string(key)}}));
    plat::ValueRef value = reply ? reply->entry("Value") : nullptr;
    out = 0;
    return value && value->numberAs(out) && out >= 0;
  };
  int64_t hz = 0, width = 0;
  // Both are read: the out values are written even when one fails.
  const bool haveFrequency = read("UplinkFrequency", hz);
  const bool haveBandwidth = read("UplinkBandwidth", width);
  const bool ok = haveFrequency && haveBandwidth;
  // The two floats are meaningful only when true is returned. A float has 24 significant bits, so
  // a frequency between about 1.07 and 2.15 GHz is rounded to a multiple of 128 Hz.
  frequency = static_cast<float>(static_cast<uint64_t>(hz));
  bandwidth = static_cast<float>(static_cast<uint32_t>(width));
  if (!ok) {
    GXLOG("Generic", kGXLogWarning, "Uplink frequency query returned: %d %d\n", kErrorDomain, kErrorCode);
    return false;
  }
  return true;
}

bool GXTelephonyService::resetModem(const std::string& reason) {
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  GXLOG("Generic", kGXLogStatus, "resetting modem, reason, %s\n", reason.c_str());
  return ask(tel::wire::kResetModem, plat::Value::dictionary({{"Reason", plat::Value::string(reason)}}),
             "reset modem") != nullptr;
}

// ---- cell tracking ----

bool GXTelephonyService::isCellTrackingSupported() {
  return (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderFenceMonitoring) != 0;
}

bool GXTelephonyService::setCellTracking(bool enabled) {
  if (!fConnection) return false;
  plat::ValueRef reply = ask(tel::wire::kSetCellTracking,
                             plat::Value::dictionary({{"Enabled", plat::Value::boolean(enabled)}}),
                             enabled ? "start cell tracking" : "stop cell tracking");
  // The reply must carry a Success of 1; a reply without that entry is a failure like a missing
  // reply, though only the latter is logged by ask().
  const bool success = reply && tel::wire::intEntry(reply, "Success").value_or(0) == 1;
  GXLOG("Generic", kGXLogStatus, enabled ? "enableCellTracking, wasSuccessful, %d\n" : "disableCellTracking, wasSuccessful, %d\n",
        success);
  return success;
}

bool GXTelephonyService::enableCellTracking() { return setCellTracking(true); }
bool GXTelephonyService::disableCellTracking() { return setCellTracking(false); }

bool GXTelephonyService::getCellTrackingStatus(bool& enabled) {
  if (!fConnection) return false;
  plat::ValueRef reply = ask(tel::wire::kCopyCellTrackingStatus, nullptr, "copy cell tracking status");
  if (!reply) return false;
  // Written only once a reply has come. A reply without Status reads as disabled and still returns
  // true.
  enabled = tel::wire::intEntry(reply, "Status").value_or(0) == 1;
  GXLOG("Generic", kGXLogStatus, "getCellTrackingStatus, status, %d\n", enabled);
  return true;
}

// Converts what it can: a cell without a dictionary is logged and left out and the rest still go,
// so the array can be shorter than the input and even empty.
bool GXTelephonyService::createTrackingArray(const std::vector<GXCell>& cells, plat::ValueRef& out) {
  out = plat::Value::array();
  if (!out) return false;
  for (const GXCell& cell : cells) {
    plat::ValueRef dictionary = cell.createCellMonitorDictionary();
    if (!dictionary) {
      GXLOG("Generic", kGXLogWarning, "could not create a tracking dictionary for cell, %s\n", cell.toString().c_str());
      continue;
    }
    out->append(dictionary);
  }
  return true;
}

bool GXTelephonyService::modifyTrackingList(const std::vector<GXCell>& cells, bool add) {
  // Nothing to change is a success, decided before the connection is looked at, so it holds while
  // disconnected too.
  if (cells.empty()) {
    GXLOG("Generic", kGXLogStatus, "Not %s 0 cells for tracking\n", add ? "adding" : "removing");
    return true;
  }
  if (!fConnection) return false;
  plat::ValueRef array;
  if (!createTrackingArray(cells, array)) return false;
  const char* verb = add ? "Adding" : "Removing";
  // Counts the cells passed in, not those converted: with one of three left out this logs 3 while
  // the request carries 2.
  GXLOG("Generic", kGXLogStatus, "%s %ld cells for tracking\n", verb, static_cast<long>(cells.size()));
  plat::ValueRef reply =
      ask(tel::wire::kModifyTrackedCells,
          plat::Value::dictionary({{"Cells", array}, {"Add", plat::Value::boolean(add)}}),
          add ? "Add cells for tracking" : "Remove cells for tracking");
  const int32_t success = reply ? tel::wire::intEntry(reply, "Success").value_or(0) : 0;
  // Domain and code are 0 when a reply came, so a refusal by the server (Success not 1) can be
  // told in the log from a request that got no reply (1 and -1).
  GXLOG("Generic", kGXLogStatus, "tracking list request, domain, %d, code, %d, success, %d\n", reply ? 0 : kErrorDomain,
        reply ? 0 : kErrorCode, success);
  if (!reply) return false;
  if (success == 1) return true;
  GXLOG("Generic", kGXLogWarning, "%s cells for tracking failed\n", verb);
  return false;
}

bool GXTelephonyService::getTrackedCells(std::vector<GXCell>& cells) {
  // Emptied first, so a failure leaves an empty list and never the result of an earlier call.
  cells.clear();
  if (!fConnection) return false;
  plat::ValueRef reply = ask(tel::wire::kCopyTrackedCells, nullptr, "copy tracked cells");
  if (!reply) return false;
  if (tel::wire::intEntry(reply, "Success").value_or(0) != 1) {
    GXLOG("Generic", kGXLogWarning, "Getting tracked cells failed(%d, %d)\n", 0, 0);
    return false;
  }
  plat::ValueRef array = reply->entry("Cells");
  if (!array || !array->is(plat::Kind::Array)) {
    GXLOG("Generic", kGXLogWarning, "Array of tracked cells was NULL\n");
    return false;
  }
  for (const plat::ValueRef& element : array->elements()) {
    if (!element || !element->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogWarning, "a value of the tracking array is not a dictionary\n");
      // A malformed element costs only itself; the call still succeeds with the remaining cells.
      continue;
    }
    cells.emplace_back(*element);
  }
  return true;
}

bool GXTelephonyService::getNumCellsTracked(unsigned& count) {
  if (!fConnection) return false;
  plat::ValueRef reply = ask(tel::wire::kCopyTrackedCellCount, nullptr, "copy number of tracked cells");
  std::optional<int32_t> n = reply ? tel::wire::intEntry(reply, "Count") : std::nullopt;
  // Negative values are refused before the cast, which would turn -1 into 4294967295. `count`
  // keeps its old value then.
  if (!n || *n < 0) return false;
  count = static_cast<unsigned>(*n);
  GXLOG("Generic", kGXLogStatus, "getNumCellsTracked, count, %d\n", *n);
  return true;
}

bool GXTelephonyService::getCellTrackingLimit(unsigned& limit) {
  if (!fConnection) return false;
  plat::ValueRef reply = ask(tel::wire::kCopyCellTrackingLimit, nullptr, "copy cell tracking limit");
  std::optional<int32_t> n = reply ? tel::wire::intEntry(reply, "Limit") : std::nullopt;
  // As with the count, a missing or negative limit leaves `limit` unchanged.
  if (!n || *n < 0) return false;
  limit = static_cast<unsigned>(*n);
  return true;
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
  std::string technology;
  // kRatNone stands both for no answer from the server and for a name that
  // fromRadioAccessTechnology() does not know.
  if (!getRadioAccessTechnology(technology)) return kRatNone;
  return fromRadioAccessTechnology(technology);
}

// Callers must hold a connection, since fConnection is used without a test here. On success
// `cells` is known to be an array; its elements are not checked and each reader has to do that.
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
      // Appends without clearing, so several derived dictionaries in one monitor add up in their
      // order. Elements that are not numbers are logged and skipped.
      out.push_back(value);
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: Adding MCC %d / %d : %d\n", static_cast<int>(i), static_cast<int>(n),
            value);
    } else {
      GXLOG_ERROR("CELL_LOC: can't get MCC %d / %d\n", static_cast<int>(i), static_cast<int>(n));
    }
  }
}

// `keep` is a plain function pointer, which only a lambda without captures converts to; that is
// why the neighbours choice travels as an argument and not inside the lambda.
bool GXTelephonyService::collectCells(std::vector<GXCell>& cells, bool (*keep)(int32_t, bool), bool neighbours) {
  plat::ValueRef monitor;
  if (!copyCellMonitor(monitor)) return false;
  cellsFromMonitor(*monitor, keep, neighbours, cells);
  return true;
}

void GXTelephonyService::cellsFromMonitor(const plat::Value& monitor, bool (*keep)(int32_t, bool), bool neighbours,
                                          std::vector<GXCell>& cells) {
  if (!monitor.is(plat::Kind::Array)) return;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: processing %d dictionaries\n", static_cast<int>(monitor.size()));
  // Codes are gathered during the walk and handed out after it, because their dictionary may come
  // after the cells they belong to. For a CDMA cell followed by a dictionary with 310 and 311, the
  // cell is stored first and receives both codes at the end.
  DerivedMccVector derived;
  long index = 0;
  for (const plat::ValueRef& element : monitor.elements()) {
    if (!element || !element->is(plat::Kind::Dictionary)) {
      GXLOG_ERROR("CELL_LOC: Invalid dictionary %ld\n", index++);
      continue;
    }
    ++index;
    if (element->entry(CellMonitor::kDerivedMcc)) {
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: derivedMCC dictionary\n");
      derivedMccFromMonitorDict(*element, derived);
      // A dictionary with derived codes describes no cell, so it must not reach the GXCell
      // constructor below.
      continue;
    }
    GXCell cell(*element);
    if (!keep(cell.getCellType(), neighbours)) continue;
    GXLOG("Generic", kGXLogStatus, "CELL_LOC: Adding cell, %s\n", cell.toString().c_str());
    cells.push_back(cell);
  }
  if (!derived.empty()) {
    // Walks the whole vector, including cells that were in it before this call, so callers hand in
    // an empty one. Cells that isCdma() rejects stay as they are.
    for (GXCell& cell : cells) {
      if (!isCdma(cell.getRat())) continue;
      cell.setDerivedMCC(derived);
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: Updating Cell, %s\n", cell.toString().c_str());
    }
  }
}

bool GXTelephonyService::getServingCellsFromDictionary(std::vector<GXCell>& cells, bool includeNeighbours) {
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: getting current serving cell\n");
  // Cleared before the connection test, so a failed call returns an empty list.
  cells.clear();
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  auto keep = [](int32_t type, bool neighbours) {
    // Serving cells always pass, neighbours only on request; other types, such as detected cells,
    // are dropped.
    return type == kCellTypeServing || (neighbours && type == kCellTypeNeighbor);
  };
  if (!collectCells(cells, keep, includeNeighbours)) return false;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: getting current serving cell cells %lu\n",
        static_cast<unsigned long>(cells.size()));
  return true;
}

// Clients register with the class's constant while the server sends its own, so the texts must
// match. Comparing string_views checks the characters at compile time, where comparing the
// pointers would not.
static_assert(std::string_view(GXTelephonyService::kCellMonitorUpdateNotification) ==
              std::string_view(tel::kCellMonitorUpdateNotification));

bool GXTelephonyService::refreshCellMonitor() {
  GXLOG("Generic", kGXLogStatus, "Refresh Cell Monitor\n");
  GXMutexGuard lock(fMutex);
  if (notConnected()) return false;
  // True says that the server answered the request; no cell data is read or returned here.
  return ask(tel::wire::kRefreshCellMonitor, nullptr, "refresh cell monitor") != nullptr;
}

bool GXTelephonyService::getServingCells(std::vector<GXCell>& cells, bool includeNeighbours) {
  GXMutexGuard lock(fMutex);
  // This branch appends to `cells`, while the dictionary branch clears it first, so a caller that
  // wants just the current result passes an empty vector.
  if (directServingCellHardware(fHardwareType)) {
    // The serving cell from the registration: its technology and identity.
    // The recorded radio keeps no cell-info entries, so there are none to
    // copy channel and code from and no neighbours to add.
    const int rat = getCurrentRadioAccessTechnology();
    Cell cell;
    const bool identified = getServingCellIdentity(cell);
    GXLOG("Generic", kGXLogStatus, "CELL_LOC: umtsCells, %lu, gsmCells, %lu\n", 0UL, 0UL);
    // All four identity fields are needed. A missing technology does not stop here: it gives
    // kRatNone, and isValid() below judges the cell made from it.
    if (!identified) {
      GXLOG("Generic", kGXLogWarning, "CELL_LOC: failed to get serving cell\n");
      return false;
    }
    GXLOG("Generic", kGXLogStatus, "CELL_LOC: gsm cell rat, %d, %s\n", rat, ratToString(rat));
    GXCell serving(cell, rat);
    if (!serving.isValid()) {
      GXLOG("Generic", kGXLogWarning, "CELL_LOC: failed to get serving cell\n");
      return false;
    }
    cells.push_back(serving);
    GXLOG("Generic", kGXLogStatus, "CELL_LOC: Adding serving GSM / UMTS cell, %s\n", serving.toString().c_str());
    return true;
  }
  // A monitor that was read but holds no matching cell counts as a failure as well, so true comes
  // with at least one cell.
  if (getServingCellsFromDictionary(cells, includeNeighbours) && !cells.empty()) return true;
  GXLOG("Generic", kGXLogWarning, "CELL_LOC: can't figure out the serving cell\n");
  return false;
}

bool GXTelephonyService::getDetectedCells(std::vector<GXCell>& cells) {
  // Returns before `cells` is cleared, so on this hardware the caller's vector is left as it was.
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
  // Cleared only after the connection test: a call without a connection leaves the old content,
  // while a failed monitor copy leaves an empty vector.
  cells.clear();
  plat::ValueRef monitor;
  if (!copyCellMonitor(monitor)) return false;
  cdmaCellsFromMonitor(*monitor, cells);
  return true;
}

// Follows the same two passes as cellsFromMonitor(), but builds CdmaCell values and drops the
// dictionaries that readCdmaCell() refuses.
void GXTelephonyService::cdmaCellsFromMonitor(const plat::Value& monitor, std::vector<CdmaCell>& cells) {
  if (!monitor.is(plat::Kind::Array)) return;
  GXLOG("Generic", kGXLogStatus, "processing %d dictionaries\n", static_cast<int>(monitor.size()));
  DerivedMccVector derived;
  int position = 0;
  for (const plat::ValueRef& element : monitor.elements()) {
    if (!element || !element->is(plat::Kind::Dictionary)) {
      GXLOG_ERROR("cell monitor element %d is not a dictionary\n", position++);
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
    // Assigned even when no codes were found, so the cell then ends with an empty list. The record
    // shows the first two codes and fills gaps with -1: a single 310 is logged as 1 mccs (310,-1).
    cell.derivedMcc = derived;
    GXLOG("Generic", kGXLogStatus, "store %lu mccs (%d,%d)\n", static_cast<unsigned long>(derived.size()),
          derived.size() > 0 ? derived[0] : -1, derived.size() > 1 ? derived[1] : -1);
  }
}

bool GXTelephonyService::getServingCdmaCell(CdmaCell& out) {
  GXLOG("Generic", kGXLogStatus, "calling getCellsCdma\n");
  std::vector<CdmaCell> cells;
  // The result can be ignored because the vector starts empty and stays so on failure, which leads
  // to the empty cell and false.
  getCellsCdma(cells);
  out = CdmaCell{};
  bool found = false;
  if (cells.empty()) GXLOG("Generic", kGXLogWarning, "return empty cell\n");
  for (const CdmaCell& cell : cells) {
    if (cell.rat == kRatCDMA1x) {
      // The first 1x cell in monitor order wins. Without one, `out` stays the default cell
      // assigned above, not the caller's old value.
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
  // Built once, at the first call, and never deleted, so the reference stays valid even while
  // static objects are being destroyed at exit. An operation called through the proxy, such as
  // syncgetDoSync in doSync(), is listed here.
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
  // Adds no operations of its own to the notifier client protocol it adopts.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXTelephonyServiceClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}

void GXTelephonyServiceAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXTelephonyServiceProtocol::protocol(), &GXTelephonyServiceClientProtocol::protocol(),
                          silo);
}

void GXTelephonyServiceAdapter::beginService() {
  // GXTelephonyService's constructor asserts the same, so the service has to be created in the
  // silo it will run in.
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXTelephonyServiceSimulated>(
      silo(), static_cast<int>(GXPlatformInfo::instance().getHardwareType())));
  GXASSERT(notifier() != nullptr);
}

void GXTelephonyServiceAdapter::fetchIsCellAvailableWithReply(std::function<void(bool)> reply) {
  GXTelephonyService* service = adaptee();
  // A missing service is reported as not available, so the requester gets a reply in either case.
  bool available = service != nullptr && service->getIsRegisteredOnCell();
  if (reply) reply(available);
}

void GXTelephonyServiceAdapter::fetchActiveOrHeldWithReply(std::function<void(bool)> reply) {
  GXTelephonyService* service = adaptee();
  bool active = false;
  bool ok = service != nullptr && service->getActiveCall(active);
  // An unanswered query is reported as no call; unlike queryActiveCall(), this reply cannot
  // express "unknown".
  if (reply) reply(ok && active);
}

namespace GXTelephonyService_Type {

namespace {
// Subscribes a new client to the notifications the service raises itself. Server events are not
// included, so a client that wants those registers for them separately.
void registerOwn(Client& client) {
  for (const char* name : {GXTelephonyService::kConnectedNotification, GXTelephonyService::kDisconnectedNotification,
                           GXTelephonyService::kResetNotification}) {
    client.registerForNotification(GXTelephonyService_Type::Notification(name));
  }
}
}  // namespace

// Reaches the service by its name, whereas createForService() below is given the object. Both
// subscribe before returning the client.
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  auto client = std::make_unique<Client>("GXTelephonyService", std::move(silo), std::move(callback), context);
  registerOwn(*client);
  return client;
}

std::unique_ptr<Client> Client::createForService(GXTelephonyService* service, Callback callback, void* context,
                                                 std::shared_ptr<GXSilo> silo) {
  // The cast passes the service as its notifier base, which picks the constructor taking an object
  // and not the one taking a name.
  auto client = std::make_unique<Client>(static_cast<GXNotifierBase*>(service), std::move(silo), std::move(callback),
                                         context);
  registerOwn(*client);
  return client;
}

}  // namespace GXTelephonyService_Type
