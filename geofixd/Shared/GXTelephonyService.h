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
//   socket) and are forwarded synchronously into the silo; so are the
//   baseband controller's messages (main run loop) and handleBasebandMessage
//   called from outside. Requests to the server are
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
//   "currently not connected to telephony service\n" and answer false; a
//   request the server fails (or has no answer for) writes an ERROR record
//   naming it and answers false. The cell-tracking operations rely on the silo
//   alone (no mutex, no not-connected record).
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
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/value/Value.h"

class GXTimer;

namespace plat::telephony {
class BasebandController;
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
  // A new carrier's settings are in place.
  static constexpr const char* kCarrierBundleChangedNotification = "com.zarvo.telephony.carrier-bundle";
  static constexpr const char* kNewServingNetworkNotification = "com.zarvo.telephony.serving-network";
  static constexpr const char* kOperatorNameChangedNotification = "com.zarvo.telephony.operator-name";
  // A cell of the tracking list was seen (data: MCC, MNC, LAC, CI).
  static constexpr const char* kCellTrackedNotification = "com.zarvo.telephony.cell-tracked";
  // The cell monitor was refreshed (its cells may be read again).
  static constexpr const char* kCellMonitorUpdateNotification = "telephony.cell-monitor-update";
  // The service's own notifications.
  static constexpr const char* kConnectedNotification = "kGXTelephonyServiceConnectedNotification";
  static constexpr const char* kDisconnectedNotification = "kGXTelephonyServiceDisconnectedNotification";
  static constexpr const char* kResetNotification = "kGXTelephonyServiceResetNotification";
  // The server's registration status values.
  static constexpr const char* kStatusRegisteredHome = "RegisteredHome";
  static constexpr const char* kStatusRegisteredRoaming = "RegisteredRoaming";
  static constexpr const char* kStatusNotRegistered = "NotRegistered";
  static constexpr const char* kStatusSearching = "Searching";
  static constexpr const char* kStatusDenied = "Denied";
  static constexpr const char* kStatusEmergencyOnly = "EmergencyOnly";
  // The entry of the registration information that reads 1 in camp-only mode.
  static constexpr const char* kCampOnlyKey = "CampOnly";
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
  // Codes 4 to 7 (home, roaming, emergency only, camping only).
  virtual bool getIsRegisteredOnCell();
  // 0 unknown, 1 not registered, 2 searching, 3 denied, 4 home, 5 roaming,
  // 6 emergency only, 7 camping only.
  int getRegistrationStatusCode();
  bool getCampOnlyState();
  // The server's registration information, or null.
  plat::ValueRef getRegistrationInfoDictionary();
  bool setCampOnlyMode(bool enabled);
  // The code queries: the leading decimal integer of the server's text (0
  // when it has none); `out` is untouched on failure.
  virtual bool getServingMcc(int32_t& mcc);
  virtual bool getLastKnownServingMcc(int32_t& mcc);
  virtual bool getServingMnc(int32_t& mnc);
  bool getSubscriberMcc(int32_t& mcc);
  bool getLastKnownSubscriberMcc(int32_t& mcc);
  bool getSubscriberMnc(int32_t& mnc);
  virtual bool getServingCellLacCi(int32_t& lac, int32_t& ci);
  // MCC, MNC, then LAC and cell id, stopping at the first failure.
  bool getServingCellIdentity(GXTelephonyService_Type::Cell& cell);
  // Text queries.
  bool getImsi(std::string& out);
  bool getPhoneNumber(std::string& out);
  bool getServingOperator(std::string& out);
  bool getServingOperatorAbbreviated(std::string& out);
  bool getServingProvider(std::string& out);
  bool getServingProviderFromCarrierBundle(std::string& out);
  // The server's registration technology string.
  bool getRadioAccessTechnology(std::string& technology);
  bool getAllowedRadioAccessTechnology(int32_t& rat);
  // The platform's data indicator string; false when there is none.
  bool getDataAccessTechnology(std::string& indicator);
  GXTelephonyService_Type::DataAccessTechnology getDataAccessTechnology();
  bool getSimStatus(std::string& status);
  bool getSignalStrength(int32_t& strength);
  bool getEmergencyCallStatus(bool& enabled);
  // Asks the server to fetch the network time (mode 2 when `force`, else 1).
  bool refreshNetworkTime(bool force);
  // Uplink frequency and bandwidth as the server gives them (Hz).
  bool getUplinkFreqencyInfo(float& frequency, float& bandwidth);
  bool resetModem(const std::string& reason);
  // A registration technology string of the server as a technology number.
  static int32_t fromRadioAccessTechnology(const std::string& technology);

  // Cell tracking for region monitoring (in the silo; false without a
  // connection).
  static bool isCellTrackingSupported();
  bool enableCellTracking();
  bool disableCellTracking();
  bool getCellTrackingStatus(bool& enabled);
  bool createTrackingArray(const std::vector<GXCell>& cells, plat::ValueRef& out);
  bool modifyTrackingList(const std::vector<GXCell>& cells, bool add);
  bool addCellsForTracking(const std::vector<GXCell>& cells) { return modifyTrackingList(cells, true); }
  bool removeCellsForTracking(const std::vector<GXCell>& cells) { return modifyTrackingList(cells, false); }
  bool getTrackedCells(std::vector<GXCell>& cells);
  bool getNumCellsTracked(unsigned& count);
  bool getCellTrackingLimit(unsigned& limit);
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
  // The mapped registration technology, 10 when it cannot be read.
  int getCurrentRadioAccessTechnology();
  // Asks the server to dump the baseband state; also done for every
  // process-local "com.zarvo.geofixd.DumpDiagnostics".
  bool dumpLog(const std::string& reason);

  // Asks the server to refresh its cell monitor; the cells arrive later with
  // kCellMonitorUpdateNotification. False without a connection or when the
  // server refuses.
  bool refreshCellMonitor();
  bool getServingCells(std::vector<GXCell>& cells, bool includeNeighbours);
  bool getServingCellsFromDictionary(std::vector<GXCell>& cells, bool includeNeighbours);
  bool getDetectedCells(std::vector<GXCell>& cells);
  bool getCellsCdma(std::vector<GXTelephonyService_Type::CdmaCell>& cells);
  bool getServingCdmaCell(GXTelephonyService_Type::CdmaCell& cell);

  static void derivedMccFromMonitorDict(const plat::Value& dictionary,
                                        GXTelephonyService_Type::DerivedMccVector& out);
  // The server's cell-monitor array (outside data: what is no cell is
  // logged and skipped). The cells `keep` takes, appended in the server's
  // order; the derived MCCs of the array reach the CDMA cells collected.
  static void cellsFromMonitor(const plat::Value& monitor, bool (*keep)(int32_t cellType, bool neighbours),
                               bool neighbours, std::vector<GXCell>& cells);
  // Every dictionary the CDMA reader takes, appended in the server's order;
  // the derived MCCs reach the CDMA 1x cells.
  static void cdmaCellsFromMonitor(const plat::Value& monitor, std::vector<GXTelephonyService_Type::CdmaCell>& cells);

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
  // Periodic temperature reports on or off; a refusal is logged.
  void setTemperatureReports(bool on);
  bool hasClientsFor(const char* name) const;
  void serverConnectionCallback(const std::string& name, const plat::ValueRef& info);
  bool notConnected() const;
  // One server request: its reply, or null after an ERROR record naming
  // `what` (WARNING with `warnOnly`).
  plat::ValueRef ask(const char* request, const plat::ValueRef& info, const char* what, bool warnOnly = false);
  plat::ValueRef askValue(const char* key, const char* what, bool warnOnly = false);
  bool copyText(const char* key, std::string& out);
  bool copyCode(const char* key, int32_t& out);
  bool setCellTracking(bool enabled);
  bool copyCellMonitor(plat::ValueRef& cells);
  bool collectCells(std::vector<GXCell>& cells, bool (*keep)(int32_t cellType, bool neighbours), bool neighbours);

  // Lets server callbacks find the service until it shuts down; written and
  // read only inside the silo.
  struct CallbackGuard {
    GXTelephonyService* service = nullptr;
    std::weak_ptr<GXSilo> silo;
  };

  void registerBasebandNotifications();

  std::shared_ptr<GXTimer> fRetryTimer;
  std::shared_ptr<CallbackGuard> fGuard;
  // The baseband controller's messages (a modem reset posts Reset).
  std::shared_ptr<plat::telephony::BasebandController> fBaseband;
  std::shared_ptr<plat::telephony::WakeAssertion> fWakeAssertion;
  bool fWakeOnCellChange = false;
  int fCellTransmitStatus = -1;
  std::shared_ptr<plat::telephony::TelephonyConnection> fConnection;
  int fHardwareType = 0;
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

class GXTelephonyServiceAdapter
    : public GXServiceAdapter<GXTelephonyServiceAdapter, GXNotifierServiceAdapter, GXTelephonyServiceProtocol> {
 public:
  static constexpr const char* kSiloName = "GXTelephonyServiceSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  // Makes the adapter's own GXTelephonyServiceSimulated (destroyed in the
  // silo when the service is retired).
  void beginService() override;
  GXTelephonyService* adaptee() const { return static_cast<GXTelephonyService*>(notifier()); }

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
