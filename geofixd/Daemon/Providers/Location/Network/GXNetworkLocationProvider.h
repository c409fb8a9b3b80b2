// GXNetworkLocationProvider: the network location service. It produces no
// fixes: it keeps what the daemon knows about where cells and access points
// are (a server cache and a local cache per radio technology, the Wi-Fi
// cache), asks the network location server for what the caches lack,
// stores the answers and publishes the progress of every request.
//
// A vended notifier service ("GXNetworkLocationProvider", silo
// "GXNetworkLocationProviderSilo"). Everything runs in that silo under the
// notifier's recursive lock; other silos come in through doSync. The requester
// is called only from the silo, and its transfers report there too, so the
// service never waits on the main run loop nor the main loop on it.
//
// Queries: queryLocations drops what the caches answered within 28800 s or
// what was asked within 3600 s, records the rest as pending and sends one
// request; without a server URL, in private mode or with location services
// off nothing is recorded or sent (and without a server no retry timer is
// armed for what lookups queue). Answers are stored under keys with their
// channel fields cleared; LTE cells and access points not asked for are
// dropped while protected data is unavailable (location requests only).
// A failed location request is retried over the whole pending set: 8^n to
// 2 x 8^n s after the n-th failure (10 s fixed with "IsExponentialRetryTimer"
// false), at most 5 failures and 5400 s into a sequence; the failure that
// makes the fifth publishes Error, not Retry, and arms nothing.
//
//   GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
//     if (p) tag = p->queryLocations({}, {}, {}, {}, macs, true, false, false);
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequester.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"
#include "geofixd/Shared/GXDistanceCalc.h"

class GXCellEncryptedVodeduzuZatabase;
class GXCdmaCellEncryptedVodeduzuZatabase;
class GXLteCellEncryptedVodeduzuZatabase;
class GXNetworkLocationRequesterQLS;
class GXPowerAssertion;
class GXPersistentTimer;
class GXTimer;
class GXNotifierClientBase;

class GXNetworkLocationProvider
    : public GXNotifier<GXNetworkLocationProvider_Type::Notification, GXNetworkLocationProvider_Type::NotificationData,
                        char, char> {
 public:
  static constexpr const char* kServiceName = "GXNetworkLocationProvider";
  using Block = std::function<void(GXNetworkLocationProvider*)>;
  using Cell = GXTelephonyService_Type::Cell;
  using ScdmaCell = GXTelephonyService_Type::ScdmaCell;
  using CdmaCell = GXTelephonyService_Type::CdmaCell;
  using LteCell = GXTelephonyService_Type::LteCell;

  enum BestMatchLevel : int32_t {
    kBestMatchNone = 0,
    kBestMatchCoarse = 1,
    kBestMatchArea = 2,
    kBestMatchCell = 3,
  };

  // Told about the server's Wi-Fi answers as they arrive (not owned).
  class ServerResponseListener {
   public:
    virtual ~ServerResponseListener() = default;
    virtual void reset() = 0;
    virtual void beginSeries() = 0;
    virtual void endSeries() = 0;
    virtual void macAddressResolved(const std::string& mac, const GXNetworkLocationRequester::WifiResponse& response,
                                    bool fromNearbyQuery) = 0;
  };

  static constexpr double kMinAgeBeforeRequery = 28800;
  static constexpr double kMinTimeInQueue = 3600;
  static constexpr int kRetryLimit = 5;
  static constexpr double kRetryWindow = 5400;
  static constexpr double kResetGuard = 60;
  static constexpr double kReachabilityRestart = 900;
  static constexpr size_t kTrimSize = 60;
  static constexpr double kServerTimeUncertainty = 15;

  // The running service's provider (its adapter owns it), or null while the
  // service is not running.
  static GXNetworkLocationProvider* instanceForSilo(const std::shared_ptr<GXSilo>& silo);
  // Runs the block with the vended service in its silo and waits (null when
  // the service is not available). Never from inside the silo.
  static void doSync(const Block& block);

  explicit GXNetworkLocationProvider(std::shared_ptr<GXSilo> silo);
  ~GXNetworkLocationProvider() override;

  std::string notificationName(const GXNetworkLocationProvider_Type::Notification& n) override;
  bool registerForNotificationInternal(const GXNetworkLocationProvider_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXNetworkLocationProvider_Type::Notification&) override {
    return true;
  }

  // ---- queries ----
  int32_t queryLocations(const std::vector<Cell>& cells, const std::vector<ScdmaCell>& scdmaCells,
                         const std::vector<CdmaCell>& cdmaCells, const std::vector<LteCell>& lteCells,
                         const std::vector<std::string>& macs, bool useCache, bool piggybackNearbyWifis,
                         bool piggybackNearbyCells);
  int32_t queryLocations(const std::vector<GXCell>& cells, const std::vector<std::string>& macs, bool useCache);
  int32_t query(const std::vector<Cell>& cells, const std::vector<ScdmaCell>& scdmaCells,
                const std::vector<CdmaCell>& cdmaCells, const std::vector<LteCell>& lteCells,
                const std::vector<std::string>& macs);
  void requeryLocations();
  // Whether the cell was asked of the server within the last kMinTimeInQueue
  // seconds, has not been answered yet and an answer can still come: a
  // location request is out or the retry timer is armed.
  bool isQueryPending(const GXCell& cell);
  int32_t queryNearbys(const GXTypeLocation& location);
  bool isBroadConnection();
  void updateReferenceTime();
  void setPrivateMode(bool on);
  void resetRetryCounters(const char* reason);

  // ---- lookups and local stores ----
  bool getLocation_GSM(const Cell& cell, GXTypeLocation& location);
  bool getLocation_SCDMA(const ScdmaCell& cell, GXTypeLocation& location);
  bool getLocation_CDMA(const CdmaCell& cell, GXTypeLocation& location);
  bool getLocation_LTE(const LteCell& cell, GXTypeLocation& location);
  bool getLocation_CELL(const GXCell& cell, GXTypeLocation& location);
  BestMatchLevel getBestMatchLocation(const GXCell& cell, GXTypeLocation& location);
  BestMatchLevel getBestMatchLocation_GSM(const Cell& cell, GXTypeLocation& location);
  BestMatchLevel getBestMatchLocation_SCDMA(const ScdmaCell& cell, GXTypeLocation& location);
  BestMatchLevel getBestMatchLocation_CDMA(const CdmaCell& cell, GXTypeLocation& location);
  BestMatchLevel getBestMatchLocation_LTE(const LteCell& cell, GXTypeLocation& location);
  bool setLocation_GSM(const Cell& cell, const GXTypeLocation& location);
  bool setLocation_SCDMA(const ScdmaCell& cell, const GXTypeLocation& location);
  bool setLocation_CDMA(const CdmaCell& cell, const GXTypeLocation& location);
  bool setLocation_LTE(const LteCell& cell, const GXTypeLocation& location);
  bool getCellByUarfcnPsc(double latitude, double longitude, double maxDistance, int32_t uarfcn, int32_t psc,
                          Cell& cell, GXTypeLocation& location);
  static void applyDerivedMcc(CdmaCell& cell);
  // Base stations with the PN offset around a place, from the server cache.
  using CdmaCellLocationSet = std::list<std::pair<CdmaCell, GXTypeLocation>>;
  void getCellsForPNOffset(double latitude, double longitude, double radius, int32_t pnOffset,
                           CdmaCellLocationSet& cells);
  // Area look-ups are not served: the map comes back empty.
  void getNearbyLacs(const GXTypeLocation& location, double radius, std::map<GXCell, GXTypeLocation>& cells);
  void getNearbyCellsForLac(const GXTypeLocation& location, double radius, const GXCell& lacCell,
                            std::map<GXCell, GXTypeLocation>& cells);

  // ---- clearing, data protection, metrics, listeners ----
  void clearQlsDatabaseEntries();
  void clearDatabaseEntriesByAge(double age);
  void handleDataProtectionStatusChanged(int32_t availability, const GXTypeLocation& location);
  // Drops the Wi-Fi tables of the older class A file, once per process once
  // it succeeds.
  void migrateQlsTables();
  void copyLocationToLockedCache(const GXTypeLocation& location);
  bool resetBoundingBoxes();
  void getMetric(GXDaemonStats_Type::LocationNetworkQueries& record);
  bool addServerResponseListener(ServerResponseListener* listener);
  bool removeServerResponseListener(ServerResponseListener* listener);
  bool hasServerResponseListener(ServerResponseListener* listener);

  // ---- answers (the requester's listener) and retries ----
  void onLocationRequesterCellLocationSeries(bool begin, int32_t type, int32_t tag);
  void onLocationRequesterCellLocation(const Cell& cell, const GXTypeLocation& location, int32_t type, int32_t tag);
  void onLocationRequesterCellLocationUnknown(const Cell& cell, int32_t type, int32_t tag);
  void onLocationRequesterScdmaCellLocation(const ScdmaCell& cell, const GXTypeLocation& location, int32_t type,
                                            int32_t tag);
  void onLocationRequesterScdmaCellLocationUnknown(const ScdmaCell& cell, int32_t type, int32_t tag);
  void onLocationRequesterCdmaCellLocation(const CdmaCell& cell, const GXTypeLocation& location, int32_t type,
                                           int32_t tag);
  void onLocationRequesterCdmaCellLocationUnknown(const CdmaCell& cell, int32_t type, int32_t tag);
  void onLocationRequesterLteCellLocation(const LteCell& cell, const GXTypeLocation& location, int32_t type,
                                          int32_t tag);
  void onLocationRequesterLteCellLocationUnknown(const LteCell& cell, int32_t type, int32_t tag);
  void onLocationRequesterWifiLocationSeries(bool begin, int32_t type, int32_t tag);
  void onLocationRequesterWifiLocation(const std::string& mac, const GXNetworkLocationRequester::WifiResponse& r,
                                       int32_t type, int32_t tag);
  void onLocationRequesterWifiLocationUnknown(const std::string& mac,
                                              const GXNetworkLocationRequester::WifiResponse& r, int32_t type,
                                              int32_t tag);
  void onLocationRequesterResponse(double roundTripTime, const GXNetworkLocationRequester::ResponseHeaders& headers,
                                   int32_t type, int32_t tag);
  void onLocationRequesterLocationError(int32_t type, int32_t tag);
  void onLocationRequesterNearbyError(int32_t type, int32_t tag);
  void onLocationRequesterFinished(int32_t type, int32_t tag);
  // True unless both are usable locations that differ; a difference is
  // reported and leads to a dump of the in-memory database after the series.
  bool _debug_verifyLocations(const GXTypeLocation& a, const GXTypeLocation& b);
  void trimPendingQueries();
  void scheduleRetryTimer(const char* reason);
  void cancelRetryTimer(const char* reason);
  bool isRetryTimerNeeded();
  void onRetryTimer();
  void onStatusNotification(int32_t notification, int32_t previous, int32_t current);
  void onManagerNotification(int32_t notification, int32_t locationServicesState);
  // The paired device's connection state; only logged.
  void onCompanionNotification(int32_t notification, bool connected);

  // ---- state, for diagnostics and tests ----
  int32_t queryRetries() const { return fQueryRetries; }
  bool hasRetryTimer() const { return fRetryTimer != nullptr; }
  double retryInterval() const { return fRetryInterval; }
  bool verifyMismatch() const { return fVerifyMismatch; }
  bool isPrivateMode() const { return fPrivateMode; }
  int32_t powerAssertionCount() const;
  size_t pendingWifiCount() const { return fPendingWifis.size(); }
  // The pending maps' sizes as the retry lines give them: Wi-Fi, GSM/UMTS,
  // TD-SCDMA, CDMA, LTE.
  std::string pendingMapSizes() const;
  size_t pendingCellCount() const {
    return fPendingGsmCells.size() + fPendingScdmaCells.size() + fPendingCdmaCells.size() + fPendingLteCells.size();
  }
  GXNetworkLocationRequesterQLS* requester() const { return fLocationRequester.get(); }

  // Cell key orders: the identity fields of the record's technology.
  struct CellLess {
    bool operator()(const Cell& a, const Cell& b) const;
  };
  struct CdmaLess {
    bool operator()(const CdmaCell& a, const CdmaCell& b) const;
  };
  struct LteLess {
    bool operator()(const LteCell& a, const LteCell& b) const;
  };

 private:
  template <typename Record, typename Less>
  using PendingMap = std::map<Record, double, Less>;

  GXCellEncryptedVodeduzuZatabase& gsmLocal();
  GXCellEncryptedVodeduzuZatabase& gsmServer();
  GXCellEncryptedVodeduzuZatabase& scdmaLocal();
  GXCellEncryptedVodeduzuZatabase& scdmaServer();
  GXCdmaCellEncryptedVodeduzuZatabase& cdmaLocal();
  GXCdmaCellEncryptedVodeduzuZatabase& cdmaServer();
  GXLteCellEncryptedVodeduzuZatabase& lteLocal();
  GXLteCellEncryptedVodeduzuZatabase& lteServer();
  bool hasTechnology(uint32_t bit) const;
  template <typename F>
  void forEachPresentCache(F f);
  void publish(GXNetworkLocationProvider_Type::Notification n, int32_t tag, int32_t wifis = 0, int32_t cells = 0);
  int32_t readReachability();
  // The "LOCATION" records of a stored cell answer.
  void logLocatedCell(const Cell& key, const GXTypeLocation& location, GXCellEncryptedVodeduzuZatabase& table);
  static void logUnknownCell(const char* area, int32_t mcc, int32_t mnc, int32_t lac, int32_t ci);
  void dumpIfMismatched();

  // The records of one technology that the cache check lets through; each
  // gets its pending time set to t.
  template <typename Record, typename Key, typename Less, typename Db>
  std::vector<Record> keysToAsk(const char* what, const std::vector<Record>& records, Db& server,
                                PendingMap<Key, Less>& pending, bool useCache, double t);
  template <typename Record, typename Less, typename Db>
  // Without a pending map (a CDMA cell on a channel), a local-only cell is
  // not queued.
  bool lookup(const char* what, const Record& cell, Db& local, Db& server, PendingMap<Record, Less>* pending,
              bool ageRule, GXTypeLocation& location);
  template <typename Record, typename Db, typename Less>
  void storeAnswer(const Record& key, const GXTypeLocation* location, Db& server, PendingMap<Record, Less>& pending,
                   int32_t tag, bool publishIt);

  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<GXNotifierClientBase> fDaemonStatusClient;
  std::unique_ptr<GXNotifierClientBase> fClientManagerClient;
  std::unique_ptr<GXNotifierClientBase> fCompanionClient;
  bool fCompanionConnected = false;
  std::unique_ptr<GXNotifierClientBase> fDataProtectionClient;
  bool fDataProtectionEnabled = false;
  std::unique_ptr<GXCellEncryptedVodeduzuZatabase> fGsmLocal;
  std::unique_ptr<GXCellEncryptedVodeduzuZatabase> fGsmServer;
  PendingMap<Cell, CellLess> fPendingGsmCells;
  std::unique_ptr<GXCellEncryptedVodeduzuZatabase> fScdmaLocal;
  std::unique_ptr<GXCellEncryptedVodeduzuZatabase> fScdmaServer;
  PendingMap<Cell, CellLess> fPendingScdmaCells;
  std::unique_ptr<GXCdmaCellEncryptedVodeduzuZatabase> fCdmaLocal;
  std::unique_ptr<GXCdmaCellEncryptedVodeduzuZatabase> fCdmaServer;
  PendingMap<CdmaCell, CdmaLess> fPendingCdmaCells;
  std::unique_ptr<GXLteCellEncryptedVodeduzuZatabase> fLteLocal;
  std::unique_ptr<GXLteCellEncryptedVodeduzuZatabase> fLteServer;
  PendingMap<LteCell, LteLess> fPendingLteCells;
  int32_t fQueryRetries = 0;
  double fRetrySequenceStart = 0;
  double fLastRetryTimestamp = 0;
  double fLastRetryReset = 0;
  int32_t fCellsStored = 0;
  int32_t fWifisStored = 0;
  std::map<std::string, double> fPendingWifis;
  std::unique_ptr<GXNetworkLocationRequesterQLS> fLocationRequester;
  bool fPrivateMode = false;
  bool fTransactionsEnabled = true;
  bool fIsIgnoreServerWifiUpdates = false;
  bool fIsUseEVDOTransmittedLocations = false;
  std::unique_ptr<GXPowerAssertion> fPowerAssertion;
  std::shared_ptr<GXTimer> fRetryTimer;
  double fRetryInterval = -1;
  int32_t fRequeryTag = -1;
  // Tags of the location requests sent and neither finished nor failed.
  std::set<int32_t> fLocationRequestsOut;
  bool fIsExponentialRetryTimer = true;
  std::unique_ptr<GXPersistentTimer> fPurgeTimer;
  double fPurgeThreshold = 518400;
  double fPurgeInterval = 18000;
  double fServerRefreshInterval = 28800;
  bool fDebugSQLQueries = false;
  bool fVerifyMismatch = false;
  int32_t fCellsQueried = 0;
  int32_t fWifisQueried = 0;
  int32_t fLocationsQueried = 0;
  int32_t fTotalRequests = 0;
  int32_t fTotalRequestsSuccessful = 0;
  std::set<ServerResponseListener*> fServerResponseListeners;
  int32_t fReachability = 0;
  GXDistanceCalc fDistanceCalc;
  bool fWifiTransaction = false;
  bool fCellTransaction = false;
};

namespace GXNetworkLocationProvider_Type {
class Client : public GXNetworkLocationProvider::Client {
 public:
  using GXNetworkLocationProvider::Client::Client;
  // A client of the vended service whose callback runs in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXNetworkLocationProvider_Type

class GXNetworkLocationProviderProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXNetworkLocationProvider::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXNetworkLocationProviderClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
