// GXEmergencyController: follows the emergency-call situation the telephony
// server reports (a call, over Wi-Fi or not; the callback mode after it;
// E911-over-LTE mode), reduces it to one state and tells every handler. While
// the state is not none it holds the process transaction "GXEmergency".
//
// Contract: made, used and destroyed inside its silo. It connects at once
// (retrying 2, 4, 6 ... s, at most 60 s apart, while the server is away) and
// reads the state only when a notification arrives. When the server goes
// away the state falls to none and it connects again, so a restarted server
// is followed. A read that fails keeps the current state and is tried again
// 2 s later; E911-over-LTE mode is re-read every 5 s while it lasts.
// Handlers get emergencyStateChange in their own silo: the current state at
// once when they start, then every change.
//
//   auto c = std::make_unique<GXEmergencyController>(silo);   // in silo
//   c->startMonitoringEmergencyState(handler, handlerSilo);
//   c->shutdown([c = std::move(c)]() mutable { c.reset(); });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class GXSilo;
namespace plat {
class ProcessTransaction;
namespace telephony {
class TelephonyConnection;
}
}  // namespace plat

class GXEmergencyController {
 public:
  // 0: no emergency; 1 a call; 2 callback mode; 3 E911-over-LTE mode without
  // a call; 4 a call over Wi-Fi.
  enum EmergencyState_t : int32_t {
    kEmergencyStateNone = 0,
    kEmergencyState1 = 1,
    kEmergencyState2 = 2,
    kEmergencyState3 = 3,
    kEmergencyState4 = 4,
  };
  static constexpr const char* kServiceName = "GXEmergencyController";
  static constexpr const char* kClientIdentifier = "com.zarvo.geofixd.emergency";
  static constexpr const char* kTransactionName = "GXEmergency";
  static constexpr double kLteRecheckInterval = 5.0;
  static constexpr double kReadRetryInterval = 2.0;
  static constexpr double kMaxConnectDelay = 60.0;

  // The client side of emergencyStateChange, answered in the handler's silo.
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void emergencyStateChange(int32_t state) = 0;
  };

  explicit GXEmergencyController(std::shared_ptr<GXSilo> silo);
  ~GXEmergencyController();
  GXEmergencyController(const GXEmergencyController&) = delete;
  GXEmergencyController& operator=(const GXEmergencyController&) = delete;

  // A null handler is ignored; one already in the set stays there once.
  void startMonitoringEmergencyState(std::shared_ptr<Handler> handler, std::shared_ptr<GXSilo> handlerSilo);
  void stopMonitoringEmergencyState(const std::shared_ptr<Handler>& handler);
  // Unregisters from the server; `finalTask` runs in the silo after every
  // telephony callback already queued.
  void shutdown(std::function<void()> finalTask);

  int32_t state() const { return fState; }
  bool isConnected() const { return fConnection != nullptr; }
  // A re-read (after a failed read, or of LTE mode) is waiting.
  bool rereadPending() const { return fRereadPending; }
  // Failed connection attempts since the last success (process-wide).
  static int failedAttempts();

 private:
  void connect();
  void onNotification(const std::string& name);
  void onConnectionInvalidated();
  void updateEmergencyState();
  // A read of the server: nullopt when it failed (logged).
  std::optional<int32_t> read(const char* request, const char* key);
  void newState(int32_t state);
  void createTransaction();
  void releaseTransaction();
  void after(double seconds, std::function<void()> task);

  struct Entry {
    std::shared_ptr<Handler> handler;
    std::shared_ptr<GXSilo> silo;
  };

  std::shared_ptr<GXSilo> fSilo;
  // Ordered by identity, each retained while in the set.
  std::map<const Handler*, Entry> fHandlers;
  int32_t fState = kEmergencyStateNone;
  std::shared_ptr<plat::telephony::TelephonyConnection> fConnection;
  std::unique_ptr<plat::ProcessTransaction> fTransaction;
  // Queued work checks it, so nothing runs on a destroyed controller.
  std::shared_ptr<int> fAlive = std::make_shared<int>(0);
  // One pending re-read at a time (LTE recheck or a read retry).
  bool fRereadPending = false;
};
