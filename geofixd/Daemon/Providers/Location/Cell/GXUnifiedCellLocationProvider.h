// GXUnifiedCellLocationProvider: the location provider ("UnifiedCell") that
// turns the telephony service's cells into Cell and LAC fixes. Vended as
// "GXUnifiedCellLocationProvider" in the silo
// "GXUnifiedCellLocationProviderSilo", supported where the device table gives
// the cell provider (bit 0 of the providers).
//
// Each refresh runs GXUnifiedCellLocationProviderLogic::handleCellRefresh,
// which calls back through the ICellLocationProvider operations below: the
// current cells come from the telephony service (the serving cells while
// registered, else the detected ones), each cell is looked up in the network
// location service's caches and, below a full match, in the cell tiles of
// the vended "GXTilesManager" (level 0 while it does not exist); weak or
// stale cells are asked of the server, and the server's answer brings a new
// refresh. A refresh waits ("Querying") only while an answer is on its way: a
// cell answered unknown is not asked again, so the fix is cleared
// (LocationUnavailable). A published fix is the stored location as it is (no
// centroid).
//
// Events: the first and every further location-related registration
// (Location, LocationSpectator, LocationBystander) resets the service's retry
// counters, subscribes to daemon status, telephony and the network location
// service, arms the delayed propagation timer 30 s ahead and asks telephony
// for a cell-monitor refresh; each fix re-arms the timer at 300 s, so passive
// clients get a fix about every 300 s; a lost registration or a gone
// telephony server clears the fix at once; with location services off
// telephony events are ignored.
//
// Threads: everything runs in the provider's silo under its notifier lock
// (fMutex). Its calls into telephony, the network location service, the
// daemon status and the tiles manager are synchronous calls into their silos;
// none of those calls back into this silo synchronously. The refresh trigger
// (signalDpcSource) may be signalled from any thread: it posts one refresh
// into the silo (signals before it runs coalesce); nothing enters the silo
// synchronously from the main run loop. The persistent timer fires in the
// silo.
//
//   GXUnifiedCellLocationProvider::doSync([](GXUnifiedCellLocationProvider* p) {
//     if (p) p->refreshCellState(true);
//   });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXCellCentroidLocationCalculator.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXUnifiedCellLocationProviderLogic.h"
#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiClientManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXIntersiloProxy;
class GXNotifierClientBase;
class GXPersistentTimer;

class GXUnifiedCellLocationProvider : public GXLocationProvider,
                                      public GXUnifiedCellLocationProviderLogic::ICellLocationProvider {
 public:
  static constexpr const char* kServiceName = "GXUnifiedCellLocationProvider";
  using Block = std::function<void(GXUnifiedCellLocationProvider*)>;
  using BestMatchLevel = GXUnifiedCellLocationProviderLogic::BestMatchLevel;

  static constexpr double kPropagationInterval = 300;
  static constexpr double kFirstPropagation = 30;
  static constexpr double kRequeryAge = 28800;
  static constexpr double kPpmFreshAge = 10;
  static constexpr double kPpmRequestAge = 20;
  static constexpr int kPpmPeriod = 5;

  // The running service's provider (its adapter owns it), or null.
  static GXUnifiedCellLocationProvider* instanceForSilo(const std::shared_ptr<GXSilo>& silo);
  // Runs the block with the vended provider in its silo and waits (null when
  // it is not available). Never from inside the silo.
  static void doSync(const Block& block);

  explicit GXUnifiedCellLocationProvider(std::shared_ptr<GXSilo> silo);
  ~GXUnifiedCellLocationProvider() override;

  // ---- GXLocationProvider ----
  void shutdown() override;
  using GXLocationProvider::registerForNotification;
  bool registerForNotification(int32_t client, const Notification& notification, const RegInfo& info) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

  // ---- ICellLocationProvider ----
  void scheduleDelayedCellPropagation(double now) override;
  BestMatchLevel getCellFromNetworkLocationProvider(const GXCell& cell, GXTypeLocation& location) override;
  bool hasLocationClients() override;
  bool hasSpectatorClients() override;
  void notifyLocation(const GXLocationProvider_Type::NotificationData& data) override;
  bool isRefreshForced() override { return fForceRefresh; }
  bool isUseNetworkLocationProvider() override { return fIsUseNetworkLocationProvider; }
  void storeCellLocation(const GXCell& cell, const GXTypeLocation& location) override;
  void showCellUIDialog(const GXCell& cell, const GXTypeLocation& location, bool isKnown) override;
  BestMatchLevel getCellFromTilesManager(const GXCell& cell, GXTypeLocation& location) override;
  void clearCellLocation() override;
  bool queryCellLocations() override;
  bool getCurrentCells() override;

  // ---- centroid and PPM reports ----
  // Refines a cell fix with the centroid calculators; no event calls it.
  bool calculateCellCentroidLocation(const GXCell& cell, GXTypeLocation& location);
  void onPPMNotification(int32_t tag, GXQmiClientManager_Type::Notification notification,
                         const GXQmiClientManager_Type::GXQmiPpmReport& report);

  // ---- events ----
  void refreshCellState(bool force);
  bool isRegisteredOnNetwork();
  void onTelephonyNotification(const GXTelephonyService_Type::Notification& notification);
  void onStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& data);
  void onNetworkLocationNotification(int32_t notification);
  void onClientNotification(int32_t notification, int32_t locationServicesState);
  void onDelayedCellPropagationTimer(GXPersistentTimer* timer);
  // The refresh trigger: from any thread; runs onDpcSource in the silo.
  void signalDpcSource();
  void onDpcSource();

  // ---- state, for diagnostics and tests (in the silo) ----
  const GXCellVector& currentCells() const { return fCurrentCells; }
  const GXCell& cell() const { return fCell; }
  const GXTypeLocation& location() const { return fLocation; }
  bool isPpmSessionStarted() const { return fIsPpmSessionStarted; }
  GXCellCentroidLocationCalculator& centroidCalculator() { return fCellCentroidCalculator; }
  const std::string& cellUIText() const { return fCellUIText; }
  GXPersistentTimer* delayedCellPropagationTimer() const { return fDelayedCellPropagationTimer.get(); }
  // The next fire date the provider set last (reference time; never is the
  // largest double).
  double nextPropagationDate() const { return fNextPropagation; }

 private:
  // The refresh trigger's shared end: signalled from any thread, read and
  // cleared in the silo.
  struct DpcSource {
    std::atomic<bool> pending{false};
    GXUnifiedCellLocationProvider* provider = nullptr;  // in the silo only
    std::weak_ptr<GXSilo> silo;
  };

  bool hasLocationRelatedClients();
  void subscribe();
  void setNextPropagation(double date);

  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<GXNotifierClientBase> fDaemonStatusClient;
  std::unique_ptr<GXNotifierClientBase> fTelephonyClient;
  std::unique_ptr<GXNotifierClientBase> fNetworkLocationProviderClient;
  std::unique_ptr<GXNotifierClientBase> fClientManagerClient;
  bool fCellShowUIUnknownCell = false;
  std::string fCellUIText;
  // Made in the constructor and never replaced, so any thread may signal it.
  std::shared_ptr<DpcSource> fDpcSource;
  bool fForceRefresh = true;
  GXCell fCell;
  GXTypeLocation fLocation;
  GXCellVector fCurrentCells;
  bool fCellCentroidEnabled = false;
  bool fIsUseNetworkLocationProvider = true;
  bool fIsUseTilesManager = true;
  bool fIsPpmSessionStarted = false;
  std::unique_ptr<GXNotifierClientBase> fPpmClient;
  GXCellCentroidLocationCalculator fCellCentroidCalculator;
  std::unique_ptr<GXPersistentTimer> fDelayedCellPropagationTimer;
  double fNextPropagation = 0;
  double fLastPropagationFiring = -1;
  std::shared_ptr<GXIntersiloProxy> fTilesManager;
};

namespace GXUnifiedCellLocationProvider_Type {
class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  // Bound to the vended "GXUnifiedCellLocationProvider", called in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXUnifiedCellLocationProvider_Type

class GXUnifiedCellLocationProviderProtocol : public virtual GXLocationProviderProtocol {
 public:
  using Block = GXUnifiedCellLocationProvider::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the provider; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXUnifiedCellLocationProviderClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXUnifiedCellLocationProviderAdapter
    : public GXServiceAdapter<GXUnifiedCellLocationProviderAdapter, GXLocationProviderAdapter,
                              GXUnifiedCellLocationProviderProtocol> {
 public:
  static constexpr const char* kSiloName = "GXUnifiedCellLocationProviderSilo";
  // The device table's cell provider bit, read once.
  static bool isSupported();
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXUnifiedCellLocationProvider* adaptee() const;
};
