// GXTelephonyService: the daemon's gateway to the platform's telephony server.
// It keeps one connection to the server, republishes the server's
// notifications to its clients through the notifier template, posts its own
// Connected / Disconnected / Reset notifications, and reads the cells around
// the device from the server's cell monitor into GXCell records.
//
// Vended as "GXTelephonyService" (GXTelephonyServiceAdapter) in the silo
// "GXTelephonyServiceSilo"; the adapter creates the process's one instance,
// a GXTelephonyServiceSimulated. Other silos subscribe through
// GXTelephonyService_Type::Client (registered at once for Connected,
// Disconnected and Reset) and call the queries inside GXTelephonyService::doSync.
//
// Contract:
// - Everything runs in the service's silo under the notifier's mutex
//   (recursive, bound to the silo). Server events arrive on the connection's
//   delivery thread (the stand-in server of platform/telephony, over its
//   socket) and are forwarded synchronously into the silo; so is
//   handleBasebandMessage called from outside. Requests to the server are
//   round trips made from the silo.
// - Construction connects; while the server is away a silo timer retries once
//   a second until a connection object exists. The connection survives a
//   server restart: the server reports invalidation (Disconnected is posted,
//   transmit status -1, wake assertion released) and later readiness on the
//   same connection (Connected again, wake assertion re-created when wanted).
// - Server notifications reach only the clients registered for that name and
//   are not kept: a client that registers after an event hears nothing of it.
// - shutdown() (also run by the destructor) stops retrying and drops the
//   connection without posting.
// - Queries without a connection log
//   "currently not connected to telephony service\n" and answer false.
// - The default constructor makes a detached stand-in with no silo that never
//   connects, for test doubles of the queries.
//
//   auto client = GXTelephonyService_Type::Client::create(
//       [](int32_t, const GXTelephonyService_Type::Notification& n,
//          const GXTelephonyService_Type::NotificationData& d, void*) { ... }, this, mySilo);
//   client->registerForNotification(GXTelephonyService_Type::Notification(
//       GXTelephonyService::kRegistrationStatusChangedNotification));
//   GXTelephonyService::doSync([&](GXTelephonyService* s) {
//     std::vector<GXCell> cells;
//     if (s && s->getServingCells(cells, true)) ...
//   });
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/value/Value.h"

class GXTimer;

namespace plat::telephony {
class TelephonyConnection;
class WakeAssertion;
}  // namespace plat::telephony

class GXTelephonyService
    : public GXNotifier<GXTelephonyService_Type::Notification, GXTelephonyService_Type::NotificationData, char,
                        char> {
 public:
  // The notification names of the telephony server.
  static constexpr const char* kRegistrationStatusChangedNotification = "com.zarvo.telephony.registration-status";
  static constexpr const char* kRegistrationCellChangedNotification = "com.zarvo.telephony.registration-cell";
  static constexpr const char* kCallStatusChangedNotification = "com.zarvo.telephony.call-status";
  static constexpr const char* kTemperatureIndicatorNotification = "com.zarvo.telephony.temperature";
  // The service's own notifications.
  static constexpr const char* kConnectedNotification = "kGXTelephonyServiceConnectedNotification";
  static constexpr const char* kDisconnectedNotification = "kGXTelephonyServiceDisconnectedNotification";
  static constexpr const char* kResetNotification = "kGXTelephonyServiceResetNotification";
  // The server's registration status values.
  static constexpr const char* kStatusRegisteredHome = "RegisteredHome";
  static constexpr const char* kStatusRegisteredRoaming = "RegisteredRoaming";
  static constexpr const char* kStatusNotRegistered = "NotRegistered";
  // The daemon setting naming the recording the stand-in server replays.
  static constexpr const char* kRecordingSetting = "TelephonyRecording";
  static constexpr int kTemperaturePeriod = 5;

  using Block = std::function<void(GXTelephonyService*)>;

  // A detached stand-in: no silo, never connects (test doubles).
  GXTelephonyService();
  // Runs inside `silo`: connects (or arms the retry) at once.
  GXTelephonyService(std::shared_ptr<GXSilo> silo, int hardwareType);
  ~GXTelephonyService() override;

  // Starts the stand-in server with the recording of kRecordingSetting.
  static bool startStandInServer();
  // Runs the block synchronously in the running service's silo (with null
  // when the service is not vended).
  static void doSync(Block block);

  // ---- GXNotifier ----
  void shutdown() override;
  std::string notificationName(const GXTelephonyService_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXTelephonyService_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXTelephonyService_Type::Notification& notification) override;

  bool isConnected();
  // Baseband driver message; 0xe3ff8000 (modem reset) posts Reset.
  void handleBasebandMessage(uint32_t type);

  // Registration and serving-cell queries.
  virtual bool getRegistrationStatus(std::string& status);
  // Registered at home or roaming.
  virtual bool getIsRegisteredOnCell();
  virtual bool getServingMcc(int32_t& mcc);
  // The MCC of the latest serving cell seen, also after registration is lost.
  virtual bool getLastKnownServingMcc(int32_t& mcc);
  virtual bool getServingMnc(int32_t& mnc);
  virtual bool getServingCellLacCi(int32_t& lac, int32_t& ci);
  // Whether a simulation replaces the radio (never here).
  virtual bool isSimulationActive() { return false; }
  // Publishes a notification by name to its registered clients, not kept;
  // the caller holds fMutex.
  virtual void notifyClients(const std::string& name, const plat::ValueRef& info);
  // The three own notifications only, without info (asserted).
  virtual void notifyAllClients(const std::string& name, const plat::ValueRef& info);
  // `active`: a call is active or held; false when the server cannot be asked.
  virtual bool getActiveCall(bool& active);

  // Wake on serving-cell change: the wish survives a server restart.
  bool enableWakeOnCellChange();
  bool disableWakeOnCellChange();
  bool isWakeOnCellChangeEnabled();
  // -1 unknown, 0 not transmitting, 1 transmitting on a dedicated channel.
  int getCellTransmitStatus();
  // The server's radio access technology, 10 when it cannot be read.
  int getCurrentRadioAccessTechnology();
  // Asks the server to dump the baseband state; also done for every
  // process-local "com.zarvo.geofixd.DumpDiagnostics".
  bool dumpLog(const std::string& reason);

  bool getServingCells(std::vector<GXCell>& cells, bool includeNeighbours);
  bool getServingCellsFromDictionary(std::vector<GXCell>& cells, bool includeNeighbours);
  bool getDetectedCells(std::vector<GXCell>& cells);
  bool getCellsCdma(std::vector<GXTelephonyService_Type::CdmaCell>& cells);
  bool getServingCdmaCell(GXTelephonyService_Type::CdmaCell& cell);

  static void derivedMccFromMonitorDict(const plat::Value& dictionary,
                                        GXTelephonyService_Type::DerivedMccVector& out);

  // A stand-in installed for the location code (tests); the installed object
  // must outlive its installation. Without one, the query helpers ask the
  // running service through doSync.
  static GXTelephonyService* instance() { return slot().load(std::memory_order_acquire); }
  static void setInstance(GXTelephonyService* service) { slot().store(service, std::memory_order_release); }
  static bool queryIsRegisteredOnCell();
  static bool queryActiveCall(bool& active);

 protected:
  // Runs `work` in the service's silo: directly when already inside (or
  // detached), else synchronously from outside.
  void runInSilo(const std::function<void()>& work);
  // The reference time; tests of subclasses replace it.
  virtual double now() const;

 private:
  static std::atomic<GXTelephonyService*>& slot() {
    static std::atomic<GXTelephonyService*> service{nullptr};
    return service;
  }

  bool ensureTelephony();
  bool setupTelephony();
  void onTelephonyReady();
  void onTelephonyInvalid(bool notify);
  void serverConnectionCallback(const std::string& name, const plat::ValueRef& info);
  bool notConnected() const;
  // The first serving cell of the monitor; false when there is none.
  bool servingCell(GXCell& cell);
  bool copyCellMonitor(plat::ValueRef& cells);
  bool collectCells(std::vector<GXCell>& cells, bool (*keep)(int32_t cellType, bool neighbours), bool neighbours);

  // Lets server callbacks find the service until it shuts down; written and
  // read only inside the silo.
  struct CallbackGuard {
    GXTelephonyService* service = nullptr;
    std::weak_ptr<GXSilo> silo;
  };

  std::shared_ptr<GXTimer> fRetryTimer;
  std::shared_ptr<CallbackGuard> fGuard;
  std::shared_ptr<plat::telephony::WakeAssertion> fWakeAssertion;
  bool fWakeOnCellChange = false;
  int fCellTransmitStatus = -1;
  std::shared_ptr<plat::telephony::TelephonyConnection> fConnection;
  int fHardwareType = 0;
  int32_t fLastKnownServingMcc = -1;
  bool fTornDown = false;
  uint64_t fDiagnosticsObserver = 0;
};

class GXTelephonyServiceProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXTelephonyService::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the service; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void fetchIsCellAvailableWithReply(std::function<void(bool)> reply) = 0;
  virtual void fetchActiveOrHeldWithReply(std::function<void(bool)> reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXTelephonyServiceClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXTelephonyServiceAdapter : public GXNotifierServiceAdapter, public virtual GXTelephonyServiceProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  // Creates the process's GXTelephonyServiceSimulated on first use.
  void beginService() override;
  void endService() override;
  GXTelephonyService* adaptee() const { return static_cast<GXTelephonyService*>(notifier()); }

  void doAsync(Block block) override;
  void doAsyncWithReply(Block block, std::function<void()> reply) override;
  bool syncgetDoSync(Block block) override;
  void fetchIsCellAvailableWithReply(std::function<void(bool)> reply) override;
  void fetchActiveOrHeldWithReply(std::function<void(bool)> reply) override;
};

namespace GXTelephonyService_Type {
class Client : public GXTelephonyService::Client {
 public:
  using GXTelephonyService::Client::Client;
  // Bound to the vended "GXTelephonyService" and registered at once for
  // Connected, Disconnected and Reset.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
  // The same, bound to `service` directly (a listener in the service's silo).
  static std::unique_ptr<Client> createForService(GXTelephonyService* service, Callback callback, void* context,
                                                  std::shared_ptr<GXSilo> silo);
};
}  // namespace GXTelephonyService_Type
