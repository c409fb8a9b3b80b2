/*
 * Turns telephony notifications into one emergency state and passes it on to the handlers. A
 * notification is only a trigger: it hops from the connection's callback into the silo, where the
 * server is asked afresh and the answers are reduced to one value for newState, the only place
 * that changes fState after construction. That step also takes or drops the process transaction
 * and queues the news in each handler's silo. No member has a lock, so calls must come from inside
 * the silo. Delayed work goes through after(), which ties it to fAlive.
 */
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyController.h"

#include <algorithm>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/telephony/TelephonyWire.h"

namespace tel = plat::telephony;

namespace {

constexpr const char* kCat = "Emergency";

// Touched only in the controller's silo.
int gFailedAttempts = 0;

const char* const kWatched[] = {
    tel::kConnectionInvalidatedNotification,
    tel::kEmergencyCallStatusNotification,
    tel::kEmergencyCallbackModeNotification,
    tel::kEmergencyCallbackModeStatusNotification,
    tel::kRadioModuleResetNotification,
};

}  // namespace

GXEmergencyController::GXEmergencyController(std::shared_ptr<GXSilo> silo) : fSilo(std::move(silo)) { connect(); }

// Defined here because destroying fTransaction needs the complete ProcessTransaction type, which
// the header only declares. A transaction still held is let go with the member.
GXEmergencyController::~GXEmergencyController() = default;

int GXEmergencyController::failedAttempts() { return gFailedAttempts; }

// The task usually captures a bare `this`. The weak token is checked in the silo just before the
// task runs, so a task that comes due after shutdown or destruction does nothing.
void GXEmergencyController::after(double seconds, std::function<void()> task) {
  std::weak_ptr<int> alive = fAlive;
  fSilo->afterIntervalAsync(seconds, [alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

void GXEmergencyController::connect() {
  const bool simulated = GXPlatformInfo::instance().isSimulatedHardware();
  std::weak_ptr<int> alive = fAlive;
  std::shared_ptr<GXSilo> silo = fSilo;
  // The callback touches no member itself; it only queues to its own copy of the silo pointer, and
  // the token is checked there. The notification's value is dropped because the state is read
  // again from the server.
  auto connection = tel::TelephonyConnection::create([this, alive, silo](const std::string& name, plat::ValueRef) {
    silo->async([this, alive, name] {
      if (alive.lock()) onNotification(name);
    });
  });
  if (connection && simulated && gFailedAttempts == 0) {
    // The server's own exceptions list; an answer is not needed to go on.
    connection->ask(tel::wire::kAddIdentifierException,
                    plat::Value::dictionary({{"Identifier", plat::Value::string(kClientIdentifier)}}));
    GXLOG(kCat, kGXLogStatus, "EMERGENCY: added %s to the identifier exceptions\n", kClientIdentifier);
  }
  if (connection) {
    // The + 1 counts the try that just succeeded: three failures and then a success log 4. This
    // must come before the counter is cleared.
    GXLOG(kCat, kGXLogStatus, "EMERGENCY: connected to the telephony server after %d attempts\n",
          gFailedAttempts + 1);
    gFailedAttempts = 0;
    fConnection = std::move(connection);
    for (const char* name : kWatched)
      if (!fConnection->registerNotification(name))
        GXLOG(kCat, kGXLogError, "EMERGENCY: cannot register for %s, telephony, 1\n", name);
  } else {
    // The count before this failure sets the delay: 0 gives 2 s, 1 gives 4 s, 29 gives 60 s, and
    // 30 would give 62 s but is held at 60.
    const int failed = gFailedAttempts++;
    // Growing as (n + 1) x 2 s, but never longer than a minute between tries.
    const double delay = std::min(kMaxConnectDelay, (failed + 1) * 2.0);
    GXLOG(kCat, kGXLogWarning, "EMERGENCY: failed to connect to the telephony server, attempts, %d\n",
          gFailedAttempts);
    after(delay, [this] { connect(); });
  }
  if (simulated)
    GXLOG(kCat, kGXLogStatus, "EMERGENCY: connection, %d, failed attempts, %d\n", fConnection ? 1 : 0,
          gFailedAttempts);
}

void GXEmergencyController::onNotification(const std::string& name) {
  if (name == tel::kConnectionInvalidatedNotification) {
    onConnectionInvalidated();
    return;
  }
  if (name == tel::kDaemonReadyNotification) return;  // the connection's own reconnect; we make a new one
  GXLOG(kCat, kGXLogStatus, "EMERGENCY: notification, %s\n", name.c_str());
  updateEmergencyState();
}

void GXEmergencyController::onConnectionInvalidated() {
  GXLOG(kCat, kGXLogStatus, "EMERGENCY: telephony server went down\n");
  newState(kEmergencyStateNone);
  // A second invalidation finds no connection and stops here, so only one reconnect is started for
  // each lost connection.
  if (!fConnection) return;
  // A fresh connection, through the growing retry, sees a restarted server.
  fConnection.reset();
  after(0, [this] { connect(); });
}

// Needs a live fConnection; updateEmergencyState checks that first. A boolean entry becomes 0 or 1
// and an integer entry is returned as it is, so nullopt, not 0, marks a failure. The logged code
// is 1 for no reply and 2 for a reply without a usable entry.
std::optional<int32_t> GXEmergencyController::read(const char* request, const char* key) {
  plat::ValueRef reply = fConnection->ask(request);
  if (reply) {
    if (std::optional<bool> b = tel::wire::boolEntry(reply, key)) return *b ? 1 : 0;
    if (std::optional<int32_t> n = tel::wire::intEntry(reply, key)) return n;
  }
  GXLOG(kCat, kGXLogError, "EMERGENCY: %s failed, telephony, %d\n", request, reply ? 2 : 1);
  return std::nullopt;
}

// The order of the reads is the priority: a call hides callback mode, and callback mode hides LTE
// mode. With both a call and callback mode reported, the result is state 1 or 4, not 2.
void GXEmergencyController::updateEmergencyState() {
  // A delayed re-read can come due after the server went away, so this is reached without any
  // notification.
  if (!fConnection) {
    GXLOG(kCat, kGXLogError, "EMERGENCY: no telephony connection, cannot continue\n");
    newState(kEmergencyStateNone);
    return;
  }
  auto rereadLater = [this](double seconds) {
    if (fRereadPending) return;
    fRereadPending = true;
    after(seconds, [this] {
      // Cleared before the update, so that the update can book the next re-read itself; otherwise
      // the LTE polling would stop after one round.
      fRereadPending = false;
      updateEmergencyState();
    });
  };
  // A failed read keeps the state as it is: falling to the least alarming
  // reading would end an emergency that goes on.
  const std::optional<int32_t> inCall = read(tel::wire::kCopyEmergencyCallStatus, "InCall");
  if (!inCall) return rereadLater(kReadRetryInterval);
  if (*inCall) {
    const std::optional<int32_t> overWifi = read(tel::wire::kCopyE911OverWifiStatus, "OverWifi");
    if (!overWifi) return rereadLater(kReadRetryInterval);
    newState(*overWifi ? kEmergencyState4 : kEmergencyState1);
    return;
  }
  const std::optional<int32_t> callback = read(tel::wire::kCopyEmergencyCallbackMode, "Mode");
  if (!callback) return rereadLater(kReadRetryInterval);
  if (*callback == 1) {
    newState(kEmergencyState2);
    return;
  }
  const std::optional<int32_t> lte = read(tel::wire::kCopyE911OverLteMode, "Mode");
  if (!lte) return rereadLater(kReadRetryInterval);
  if (*lte == 1) {
    newState(kEmergencyState3);
    GXLOG(kCat, kGXLogStatus, "Reschedule emergency status check while in E911 over LTE mode\n");
    // While the mode lasts, each round books the next one. Finding state 3 again tells the
    // handlers nothing, since newState ignores an unchanged value.
    rereadLater(kLteRecheckInterval);
    return;
  }
  newState(kEmergencyStateNone);
}

// The transaction follows the edges to and from none: 0 to 1 creates it, 1 to 2 keeps it, 2 to 0
// releases it. It is released before the handlers' calls for 0 are queued.
void GXEmergencyController::newState(int32_t state) {
  if (state == fState) return;
  if (fState == kEmergencyStateNone) createTransaction();
  else if (state == kEmergencyStateNone && fTransaction) releaseTransaction();
  fState = state;
  GXLOG(kCat, kGXLogStatus, "EMERGENCY: state,%d\n", state);
  for (auto& [key, entry] : fHandlers) {
    // The queued block holds its own reference, so a handler removed meanwhile stays alive and
    // still gets this one call.
    std::shared_ptr<Handler> handler = entry.handler;
    entry.silo->async([handler, state] { handler->emergencyStateChange(state); });
  }
}

void GXEmergencyController::createTransaction() {
  if (fTransaction) {
    GXLOG(kCat, kGXLogError, "Creating new transaction without releasing previous one");
    fTransaction.reset();
  }
  GXLOG(kCat, kGXLogStatus, "Creating os transaction GXEmergency\n");
  fTransaction = plat::ProcessTransaction::create(kTransactionName);
}

void GXEmergencyController::releaseTransaction() {
  if (!fTransaction) {
    GXLOG(kCat, kGXLogError, "Attempt to release transaction that was already released");
    return;
  }
  GXLOG(kCat, kGXLogStatus, "Release os transaction GXEmergency\n");
  fTransaction.reset();
}

void GXEmergencyController::startMonitoringEmergencyState(std::shared_ptr<Handler> handler,
                                                          std::shared_ptr<GXSilo> handlerSilo) {
  if (!handler || !handlerSilo) return;
  const Handler* key = handler.get();
  // Starting the same handler again replaces its silo instead of adding an entry, but the current
  // state is still sent once more.
  Entry& entry = fHandlers[key];
  entry.handler = handler;
  entry.silo = handlerSilo;
  const int32_t state = fState;
  handlerSilo->async([handler, state] { handler->emergencyStateChange(state); });
}

void GXEmergencyController::stopMonitoringEmergencyState(const std::shared_ptr<Handler>& handler) {
  if (!handler) return;
  fHandlers.erase(handler.get());
}

void GXEmergencyController::shutdown(std::function<void()> finalTask) {
  for (const char* name : kWatched) {
    if (!fConnection || !fConnection->unregisterNotification(name))
      GXLOG(kCat, kGXLogError, "EMERGENCY: cannot unregister %s\n", name);
  }
  // Nothing more is queued for us once the connection is gone; what is
  // already in the silo runs before the final task.
  fConnection.reset();
  // Replacing the token expires the copies held by queued notifications, retries and re-reads;
  // they still run, but do nothing. The final task is queued directly, without the token check, so
  // it is not dropped with them.
  fAlive = std::make_shared<int>(0);
  if (finalTask) fSilo->async(std::move(finalTask));
  else
    GXLOG(kCat, kGXLogError,
          "No final task to perform when shutting down.  This can race with notification callbacks\n");
}
