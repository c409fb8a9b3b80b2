// GXTelephonyService: the daemon's gateway to the platform's telephony server.
// It keeps one connection to the server, republishes the server's
// notifications to its listeners, posts its own Connected / Disconnected /
// Reset notifications, and reads the cells around the device from the
// server's cell monitor into GXCell records.
//
// Lifecycle: the default constructor makes an unconnected service (used as a
// base by stand-ins and tests); start() connects and, while the server is
// away, retries once a second on a background thread until a connection
// object exists. The connection survives a server restart: the server reports
// invalidation (Disconnected is posted, transmit status becomes -1) and later
// readiness on the same connection (Connected is posted again). shutdown()
// (also run by the destructor) stops retrying and drops the connection
// without posting; a shut-down service does not start again.
//
// Thread safety: every member is guarded by one recursive mutex; listeners are
// called with that mutex held, on the thread that delivered the event, and
// must not block. Queries without a connection log
// "currently not connected to telephony service\n" and answer false.
//
// instance()/setInstance publish the daemon's service to the location code;
// the installed object must outlive its installation.
//
//   GXTelephonyService service;
//   service.addListener([](const std::string& name, plat::ValueRef) { ... });
//   service.start();
//   std::vector<GXCell> cells;
//   if (service.getServingCells(cells, true)) ...
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/value/Value.h"

namespace plat::telephony {
class TelephonyConnection;
class WakeAssertion;
}

class GXTelephonyService {
 public:
  // The notification names of the telephony server.
  static constexpr const char* kRegistrationStatusChangedNotification = "com.zarvo.telephony.registration-status";
  static constexpr const char* kCallStatusChangedNotification = "com.zarvo.telephony.call-status";
  // The service's own notifications.
  static constexpr const char* kConnectedNotification = "kGXTelephonyServiceConnectedNotification";
  static constexpr const char* kDisconnectedNotification = "kGXTelephonyServiceDisconnectedNotification";
  static constexpr const char* kResetNotification = "kGXTelephonyServiceResetNotification";
  // The daemon setting naming the recording the stand-in server replays.
  static constexpr const char* kRecordingSetting = "TelephonyRecording";

  using Listener = std::function<void(const std::string& name, const plat::ValueRef& info)>;

  // `hardwareType` selects the serving-cell method (4, 6, 9, 10, 13: direct).
  explicit GXTelephonyService(int hardwareType = 0);
  virtual ~GXTelephonyService();
  GXTelephonyService(const GXTelephonyService&) = delete;
  GXTelephonyService& operator=(const GXTelephonyService&) = delete;

  // Starts the stand-in server with the recording of kRecordingSetting.
  static bool startStandInServer();

  void start();
  void shutdown();
  bool isConnected() const;

  // Listeners hear the own notifications and the server notifications they
  // registered for with registerForNotification.
  int addListener(Listener listener);
  void removeListener(int id);
  // Sent to the server only while connected.
  bool registerForNotification(const std::string& name);
  // Baseband driver message; 0xe3ff8000 (modem reset) posts Reset.
  void handleBasebandMessage(uint32_t type);

  // Whether the device is registered on a cell.
  virtual bool getIsRegisteredOnCell();
  // `active`: a call is active or held; false when the server cannot be asked.
  virtual bool getActiveCall(bool& active);
  // Wake on serving-cell change: the wish survives a server restart; the
  // server's assertion is re-created when the server is ready again.
  bool enableWakeOnCellChange();
  bool disableWakeOnCellChange();
  bool isWakeOnCellChangeEnabled() const;
  // -1 unknown, 0 not transmitting, 1 transmitting on a dedicated channel.
  int getCellTransmitStatus() const;
  // The server's radio access technology, 10 when it cannot be read.
  int getCurrentRadioAccessTechnology();

  bool getServingCells(std::vector<GXCell>& cells, bool includeNeighbours);
  bool getServingCellsFromDictionary(std::vector<GXCell>& cells, bool includeNeighbours);
  bool getDetectedCells(std::vector<GXCell>& cells);
  bool getCellsCdma(std::vector<GXTelephonyService_Type::CdmaCell>& cells);
  bool getServingCdmaCell(GXTelephonyService_Type::CdmaCell& cell);

  static void derivedMccFromMonitorDict(const plat::Value& dictionary,
                                        GXTelephonyService_Type::DerivedMccVector& out);

  static GXTelephonyService* instance() { return slot().load(std::memory_order_acquire); }
  static void setInstance(GXTelephonyService* service) { slot().store(service, std::memory_order_release); }

  static bool queryIsRegisteredOnCell() {
    GXTelephonyService* service = instance();
    return service != nullptr && service->getIsRegisteredOnCell();
  }
  static bool queryActiveCall(bool& active) {
    active = false;
    GXTelephonyService* service = instance();
    return service != nullptr && service->getActiveCall(active);
  }

 private:
  static std::atomic<GXTelephonyService*>& slot() {
    static std::atomic<GXTelephonyService*> service{nullptr};
    return service;
  }

  bool ensureTelephony();
  bool setupTelephony();
  void onTelephonyReady();
  void onTelephonyInvalid(bool notify);
  void serverCallback(const std::string& name, const plat::ValueRef& info);
  void notifyClients(const std::string& name, const plat::ValueRef& info);
  bool notConnected() const;
  // Reads the monitor's cell array; false (WARNING) when it cannot be read.
  bool copyCellMonitor(plat::ValueRef& cells);
  bool collectCells(std::vector<GXCell>& cells, bool (*keep)(int32_t cellType, bool neighbours), bool neighbours);
  void retryLoop();

  // Lets a server callback already in flight find out that the service is gone.
  struct CallbackGuard {
    std::recursive_mutex mutex;
    GXTelephonyService* service = nullptr;
  };

  mutable std::recursive_mutex fMutex;
  std::shared_ptr<CallbackGuard> fGuard;
  std::atomic<bool> fShutDown{false};
  std::shared_ptr<plat::telephony::TelephonyConnection> fConnection;
  std::map<int, Listener> fListeners;
  std::vector<std::string> fServerNames;
  int fNextListener = 0;
  std::shared_ptr<plat::telephony::WakeAssertion> fWakeAssertion;
  bool fWakeOnCellChange = false;
  int fCellTransmitStatus = -1;
  int fHardwareType;
  std::mutex fRetryMutex;
  std::condition_variable fRetryWake;
  bool fRetrying = false;
  bool fStopRetry = false;
  std::thread fRetryThread;
};
