/*
 * Answers where a cell or Wi-Fi access point is, from cached positions, and asks a location server
 * for what the caches lack. A query notes its keys with the time in pending maps and goes out
 * through the requester; answers return through the listener, are stored, leave the maps and are
 * published. Keys still pending after a failure or an incomplete answer are sent again by a single
 * retry timer, bounded by a count and a time window. Lookups weigh a locally learned copy against
 * the server's and can widen a key until something matches. A recursive mutex guards this state;
 * the access-point store has its own.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <random>
#include <tuple>
#include <type_traits>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXLteCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequesterQLS.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXMacAddress.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXPowerAssertion.h"
#include "platform/clock/Clock.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/timeservice/TimeService.h"


namespace {

using NLP = GXNetworkLocationProvider;
using Requester = GXNetworkLocationRequester;

constexpr const char* kCat = "Generic";
// These four are single bits tested against the mask of GXPlatformInfo::getProviders(). They
// decide which caches forEachPresentCache and resetBoundingBoxes touch.
constexpr uint32_t kTechGsm = 0x400;
constexpr uint32_t kTechScdma = 0x800000;
constexpr uint32_t kTechCdma = 0x800;
constexpr uint32_t kTechLte = 0x40000;
// In metres. A local and a server position closer than this count as the same place, and then the
// server's copy is the one kept; lookup and storeLocal must use the same value, or one would store
// what the other throws away.
constexpr double kAgreementDistance = 5000;
// Three days in seconds (3 * 86400). Beyond this age a GSM or TD-SCDMA local copy gives way to a
// server copy even when the two lie far apart.
constexpr double kLocalAgeLimit = 259200;
// Written as the accuracy of every local copy in place of the caller's own. It lies just above
// kAgreementDistance and is not negative, so lookup takes the row as a usable position.
constexpr double kLocalAccuracy = 5005;
constexpr double kSectorAccuracy = 49999;

double now() { return plat::Clock::referenceNow(); }

bool locationServicesEnabled() { return GXCommonGetLocationServicesState() == kGXLocationServicesEnabled; }

// The first pair that differs decides, as in a dictionary. With {310, 310}, {410, 260} the first
// pair is equal and 410 < 260 is false, so the answer is false. Equal keys give false both ways,
// which std::map needs to see them as one key.
template <typename T>
bool lexLess(std::initializer_list<std::pair<T, T>> fields) {
  for (const auto& [a, b] : fields) {
    if (a != b) return a < b;
  }
  return false;
}

// A key as the server cache stores it: channel and signal fields cleared.
GXTelephonyService_Type::Cell serverKey(GXTelephonyService_Type::Cell c) {
  // Works on a copy taken by value, so the caller's record keeps its channel and signal fields. -1
  // is the cleared value that the widening steps use too.
  c.UARFCN = c.PSC = c.RSCP = c.ECN0 = -1;
  return c;
}
GXTelephonyService_Type::CdmaCell serverKey(GXTelephonyService_Type::CdmaCell c) {
  // ZONEID stays, because it takes part in CdmaLess: clearing it here would keep an answer from
  // finding its pending entry.
  c.BANDCLASS = c.CHANNEL = c.PNOFFSET = -1;
  c.RSCP = c.ECN0 = -1;
  return c;
}
GXTelephonyService_Type::LteCell serverKey(GXTelephonyService_Type::LteCell c) {
  c.UARFCN = c.PID = c.RSRP = c.RSRQ = c.BANDINFO = -1;
  return c;
}

// The client carries the provider as a bare pointer, so it must be gone before the provider is.
// The destructor sees to that by resetting it explicitly.
std::unique_ptr<GXNotifierClientBase> makeStatusClient(NLP* self, const std::shared_ptr<GXSilo>& silo) {
  auto client = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
         void* context) {
        // Other kinds of notification are dropped before the reachability fields of the data are
        // read.
        if (n != GXDaemonStatus_Type::kNotificationReachability) return;
        static_cast<NLP*>(context)->onStatusNotification(n, d.reachabilityChange.previous,
                                                         d.reachabilityChange.current);
      },
      self, silo);
  client->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
  return client;
}

// Both kinds of notification go on to the same handler together with the services state. The
// handler looks at that state only for the status kind, not for a reset.
std::unique_ptr<GXNotifierClientBase> makeManagerClient(NLP* self, const std::shared_ptr<GXSilo>& silo) {
  auto client = std::make_unique<GXClientManagerSubscriber>(
      GXClientManagerSubscriber::kService, silo,
      [](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
         void* context) { static_cast<NLP*>(context)->onManagerNotification(n, d.locationServicesState); },
      self);
  client->registerForNotification(GXClientManager_Type::kNotificationReset);
  client->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  return client;
}

std::unique_ptr<GXNotifierClientBase> makeCompanionClient(NLP* self, const std::shared_ptr<GXSilo>& silo) {
  auto client = GXCompanionNotifier_Type::Client::create(
      [](int32_t, const GXCompanionNotifier_Type::Notification& n, const GXCompanionNotifier_Type::NotificationData& d,
         void* context) { static_cast<NLP*>(context)->onCompanionNotification(n, d.connected); },
      self, silo);
  client->registerForNotification(GXCompanionNotifier_Type::kNotificationConnectionUpdate);
  return client;
}

// This handler gets no notification kind, so the filter has to stand here; without it the
// availability and last location would be read from some other notification.
std::unique_ptr<GXNotifierClientBase> makeProtectionClient(NLP* self, const std::shared_ptr<GXSilo>& silo) {
  auto client = GXDataProtectionManager_Type::Client::create(
      [](int32_t, const GXDataProtectionManager_Type::Notification& n,
         const GXDataProtectionManager_Type::NotificationData& d, void* context) {
        if (n != GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability) return;
        static_cast<NLP*>(context)->handleDataProtectionStatusChanged(d.availability, d.lastLocation);
      },
      self, silo);
  client->registerForNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);
  return client;
}

// The listener record: every callback lands in the service, in its silo.
Requester::Listener listenerFor(NLP* self, const std::shared_ptr<GXSilo>& silo) {
  // Each entry only casts the context back to the provider and passes its arguments on, so the
  // locking and all decisions stay in the onLocationRequester methods. An entry left unset here
  // would lose that event without a word.
  Requester::Listener l;
  l.context = self;
  l.silo = silo;
  l.cellLocationSeries = [](Requester*, bool b, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterCellLocationSeries(b, type, tag);
  };
  l.cellLocation = [](Requester*, const NLP::Cell& cell, const GXTypeLocation& loc, int32_t type, int32_t tag,
                      void* c) { static_cast<NLP*>(c)->onLocationRequesterCellLocation(cell, loc, type, tag); };
  l.cellLocationUnknown = [](Requester*, const NLP::Cell& cell, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterCellLocationUnknown(cell, type, tag);
  };
  l.scdmaCellLocation = [](Requester*, const NLP::ScdmaCell& cell, const GXTypeLocation& loc, int32_t type,
                           int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterScdmaCellLocation(cell, loc, type, tag);
  };
  l.scdmaCellLocationUnknown = [](Requester*, const NLP::ScdmaCell& cell, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterScdmaCellLocationUnknown(cell, type, tag);
  };
  l.wifiLocationSeries = [](Requester*, bool b, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterWifiLocationSeries(b, type, tag);
  };
  l.wifiLocation = [](Requester*, const std::string& mac, const Requester::WifiResponse& r, int32_t type,
                      int32_t tag, void* c) { static_cast<NLP*>(c)->onLocationRequesterWifiLocation(mac, r, type, tag); };
  l.wifiLocationUnknown = [](Requester*, const std::string& mac, const Requester::WifiResponse& r, int32_t type,
                             int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterWifiLocationUnknown(mac, r, type, tag);
  };
  l.responseReceived = [](Requester*, double rtt, const Requester::ResponseHeaders& h, int32_t type, int32_t tag,
                          void* c) { static_cast<NLP*>(c)->onLocationRequesterResponse(rtt, h, type, tag); };
  l.locationError = [](Requester*, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterLocationError(type, tag);
  };
  l.nearbyError = [](Requester*, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterNearbyError(type, tag);
  };
  l.requestFinished = [](Requester*, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterFinished(type, tag);
  };
  l.cdmaCellLocation = [](Requester*, const NLP::CdmaCell& cell, const GXTypeLocation& loc, int32_t type,
                          int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterCdmaCellLocation(cell, loc, type, tag);
  };
  l.cdmaCellLocationUnknown = [](Requester*, const NLP::CdmaCell& cell, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterCdmaCellLocationUnknown(cell, type, tag);
  };
  l.lteCellLocation = [](Requester*, const NLP::LteCell& cell, const GXTypeLocation& loc, int32_t type, int32_t tag,
                         void* c) { static_cast<NLP*>(c)->onLocationRequesterLteCellLocation(cell, loc, type, tag); };
  l.lteCellLocationUnknown = [](Requester*, const NLP::LteCell& cell, int32_t type, int32_t tag, void* c) {
    static_cast<NLP*>(c)->onLocationRequesterLteCellLocationUnknown(cell, type, tag);
  };
  return l;
}

// The access-point store is shared with the Wi-Fi provider's and the tiles
// manager's silos: each use holds the store's mutex, to the end of the full
// expression that made the handle.
class LockedWifiCache {
 public:
  // The guard lives as long as this handle. In wifiCache()->save(entry) the temporary handle dies
  // at the semicolon, so the mutex covers the whole call; two statements in a row are two separate
  // locks, and another silo may get in between them.
  LockedWifiCache() : guard_(GXWifiAccessPointLocationRepository::databaseMutex()) {}
  GXWifiAccessPointLocationRepository* operator->() const { return &GXWifiAccessPointLocationRepository::instance(); }

 private:
  GXMutexGuard guard_;
};
// The braces build the handle directly in the caller's temporary, so the mutex is taken once and
// the guard is not copied or moved.
LockedWifiCache wifiCache() { return {}; }

// One registered power event under "geofixd", when that log is on.
void powerEvent(std::initializer_list<std::pair<const char*, size_t>> values) {
  // Values travel as size_t and are cut back to int here. A refused query's tag of -1 becomes a
  // huge size_t on the way and arrives as -1 again.
  if (!GXPowerEventLogIsEnabled()) return;
  GXNameValuePair event;
  for (const auto& [key, value] : values) event.set(key, static_cast<int>(value));
  GXPowerEventLogRegisteredEvent(event, "geofixd");
}

// Set once the old class A Wi-Fi tables are gone; only touched in the silo.
bool gQlsTablesMigrated = false;

// The older protection-class-1 file that held the Wi-Fi tables.
std::string classADatabasePath() {
  GXSqliteDatabase::SqliteProperties properties;
  properties.protectionType = GXSqliteDatabase::kProtectionComplete;
  properties.persistenceType = GXSqliteDatabase::kPersistenceCache;
  return GXSqliteDatabase::getPathAndFilename(properties);
}

}  // namespace

// ---- key orders ----

bool NLP::CellLess::operator()(const Cell& a, const Cell& b) const {
  // The channel and signal fields take no part. A pending cell that was asked with its UARFCN is
  // therefore found by the server's answer, whose key has UARFCN -1; if they were compared,
  // answered cells would stay pending and be asked again.
  return lexLess<int32_t>({{a.MCC, b.MCC}, {a.MNC, b.MNC}, {a.LAC, b.LAC}, {a.CI, b.CI}});
}
bool NLP::CdmaLess::operator()(const CdmaCell& a, const CdmaCell& b) const {
  // The record's own order: the channel fields, which an answer does not
  // carry back, take no part, so an answer finds the cell it answers.
  // MNC and the sector id are not carried back either (a CDMA tower of the
  // server has neither), so they take no part.
  return std::tie(a.MCC, a.SID, a.NID, a.BSID, a.ZONEID) < std::tie(b.MCC, b.SID, b.NID, b.BSID, b.ZONEID);
}
bool NLP::LteLess::operator()(const LteCell& a, const LteCell& b) const {
  // The same rule as for CellLess: UARFCN, PID and the signal fields are left out, so that an
  // answer cleared by serverKey matches the cell as it was asked.
  return lexLess<int32_t>({{a.MCC, b.MCC}, {a.MNC, b.MNC}, {a.TAC, b.TAC}, {a.CI, b.CI}});
}

// ---- construction ----

GXNetworkLocationProvider* GXNetworkLocationProvider::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  // Gives null when no instance exists. When there is one, the caller must be using the provider's
  // own silo, which the assertion checks.
  GXNetworkLocationProvider* instance = GXServiceInstance<GXNetworkLocationProvider>::get();
  GXASSERT(instance == nullptr || instance->fSilo == silo);
  return instance;
}

// The block runs with null when the service has no proxy, so a block must test its argument before
// using it.
void GXNetworkLocationProvider::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) {
    block(nullptr);
    return;
  }
  proxy->syncget(&GXNetworkLocationProviderProtocol::syncgetDoSync, block);
}

// The base class gets its copy of the silo before the parameter is moved into fSilo, since bases
// are initialised first. Below, the requester is made before the notification clients, because
// onStatusNotification calls it.
GXNetworkLocationProvider::GXNetworkLocationProvider(std::shared_ptr<GXSilo> silo)
    : GXNotifier(kServiceName, silo), fSilo(std::move(silo)) {
  // Nearly every public method takes this mutex and then calls others that take it too, so it has
  // to be recursive.
  GXMutexGuard guard(fMutex);
  bool privateMode = false;
  if (GXDaemonCache::instance()->get("PrivateMode", privateMode, -1)) fPrivateMode = privateMode;
  fPowerAssertion = std::make_unique<GXPowerAssertion>("NetworkProvider", 0, 300);
  // The listener carries the provider's address and silo. It must exist before the hasServer test
  // and the reachability hint further down.
  fLocationRequester = std::make_unique<GXNetworkLocationRequesterQLS>(listenerFor(this, fSilo), fSilo);

  auto settings = GXDaemonSettings::instance();
  bool disableTransactions = false;
  settings->get("DisableTransactions", disableTransactions, -1);
  // The setting is worded as a switch-off. If it is absent the flag stays false, and answers are
  // stored inside transactions.
  fTransactionsEnabled = !disableTransactions;
  settings->get("IgnoreServerWifiUpdates", fIsIgnoreServerWifiUpdates, -1);
  settings->get("UseEVDOTransmittedLocations", fIsUseEVDOTransmittedLocations, -1);
  settings->get("IsExponentialRetryTimer", fIsExponentialRetryTimer, -1);
  GXLOG(kCat, kGXLogStatus, "NETWORK: fIsIgnoreServerWifiUpdates = %d\n", fIsIgnoreServerWifiUpdates);
  GXLOG(kCat, kGXLogStatus, "NETWORK: fIsUseEVDOTransmittedLocations = %d\n", fIsUseEVDOTransmittedLocations);
  GXLOG(kCat, kGXLogStatus, "NETWORK: fIsExponentialRetryTimer, %d\n", fIsExponentialRetryTimer);
  if (!fLocationRequester->hasServer()) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: no location server set (ZarvoLocationServer); no server queries\n");
  }

  fDaemonStatusClient = makeStatusClient(this, fSilo);
  // Read after the client has registered. In the other order a change between the reading and the
  // registration would be neither read nor reported.
  fReachability = readReachability();
  fLocationRequester->setReachabilityHint(fReachability);
  fClientManagerClient = makeManagerClient(this, fSilo);
  fCompanionClient = makeCompanionClient(this, fSilo);
  fDataProtectionClient = makeProtectionClient(this, fSilo);
  // Stands when no data protection manager answers: the provider then starts as if the data were
  // available. With a manager, every value other than kDataAvailable counts as protected.
  int32_t availability = GXDataProtectionManager_Type::kDataAvailable;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
    if (m) availability = m->getDataAvailability();
  });
  fDataProtectionEnabled = availability != GXDataProtectionManager_Type::kDataAvailable;
  GXCompanionNotifier::doSync([&](GXCompanionNotifier* n) { fCompanionConnected = n && n->isConnected(); });
  GXLOG(kCat, kGXLogStatus, "NETWORK: companion connected, %d\n", fCompanionConnected);

  // Delay in seconds from start to the first purge; the setting read below can replace it. Later
  // purges follow fPurgeInterval.
  double firstPurge = 180;
  settings->get("NetworkLocationPurgeThreshold", fPurgeThreshold, -1);
  settings->get("NetworkLocationPurgeInterval", fPurgeInterval, -1);
  settings->get("NetworkLocationFirstPurge", firstPurge, -1);
  settings->get("NetworkLocationServerRefreshInterval", fServerRefreshInterval, -1);
  GXLOG(kCat, kGXLogStatus, "fServerRefreshInterval, %.1lf\n", fServerRefreshInterval);
  settings->get("NetworkVodeduzuZebugSQLQueries", fDebugSQLQueries, -1);
  GXLOG(kCat, kGXLogStatus, "fDebugSQLQueries, %d\n", fDebugSQLQueries);
  const double first = now() + firstPurge;
  GXLOG(kCat, kGXLogStatus, "Scheduling purge for %.3f and checking every %.3fs for older than %.3fs\n", first,
        fPurgeInterval, fPurgeThreshold);
  // The handler reads fPurgeThreshold when it fires, not now. It asserts the provider's silo, as
  // the purge works on the caches and pending maps.
  fPurgeTimer = std::make_unique<GXPersistentTimer>(
      "NetworkLocationPurgeTimer",
      [](GXPersistentTimer&, void* context) {
        auto* self = static_cast<NLP*>(context);
        self->fSilo->assertInside();
        self->clearDatabaseEntriesByAge(self->fPurgeThreshold);
      },
      this, fSilo, false, first, fPurgeInterval, 0.9);
}

// The timers and clients can call back into this object through a bare pointer. They are stopped
// first, while the members those callbacks would use still exist.
GXNetworkLocationProvider::~GXNetworkLocationProvider() {
  if (fRetryTimer) fRetryTimer->invalidate();
  if (fPurgeTimer) fPurgeTimer->invalidate();
  fDaemonStatusClient.reset();
  fClientManagerClient.reset();
  fCompanionClient.reset();
  fDataProtectionClient.reset();
}

std::string GXNetworkLocationProvider::notificationName(const GXNetworkLocationProvider_Type::Notification& n) {
  return std::to_string(static_cast<int32_t>(n));
}

// Asks the daemon status afresh and reports "unavailable" when there is none. It does not touch
// fReachability; callers that want the member renewed assign it themselves.
int32_t GXNetworkLocationProvider::readReachability() {
  int32_t r = GXDaemonStatus_Type::kReachabilityUnavailable;
  GXDaemonStatus::doSync([&](GXDaemonStatus* s) {
    if (s) r = s->getReachability();
  });
  return r;
}

// ---- caches ----

#define GX_NLP_CACHE(Accessor, Type, Member, Table)       \
  Type& GXNetworkLocationProvider::Accessor() {           \
    if (!Member) Member = std::make_unique<Type>(Table, true); \
    return *Member;                                       \
  }
// Each accessor makes its database on first use and hands out the same one from then on, so a
// technology that nobody asks about costs nothing. The local tables hold what setLocation_
// learned, the others what the server answered. GSM and TD-SCDMA share a class and differ only in
// the table name.
GX_NLP_CACHE(gsmLocal, GXCellEncryptedVodeduzuZatabase, fGsmLocal, "CellLocationLocal")
GX_NLP_CACHE(gsmServer, GXCellEncryptedVodeduzuZatabase, fGsmServer, "CellLocation")
GX_NLP_CACHE(scdmaLocal, GXCellEncryptedVodeduzuZatabase, fScdmaLocal, "ScdmaCellLocationLocal")
GX_NLP_CACHE(scdmaServer, GXCellEncryptedVodeduzuZatabase, fScdmaServer, "ScdmaCellLocation")
GX_NLP_CACHE(cdmaLocal, GXCdmaCellEncryptedVodeduzuZatabase, fCdmaLocal, "CdmaCellLocationLocal")
GX_NLP_CACHE(cdmaServer, GXCdmaCellEncryptedVodeduzuZatabase, fCdmaServer, "CdmaCellLocation")
GX_NLP_CACHE(lteLocal, GXLteCellEncryptedVodeduzuZatabase, fLteLocal, "LteCellLocationLocal")
GX_NLP_CACHE(lteServer, GXLteCellEncryptedVodeduzuZatabase, fLteServer, "LteCellLocation")
#undef GX_NLP_CACHE

bool GXNetworkLocationProvider::hasTechnology(uint32_t bit) const {
  return (GXPlatformInfo::instance().getProviders() & bit) != 0;
}

// The caches are of three different classes, hence a generic callable instead of a list. The
// accessor is called inside the test, so databases of technologies the platform lacks are not
// created by a sweep.
template <typename F>
void GXNetworkLocationProvider::forEachPresentCache(F f) {
  if (hasTechnology(kTechGsm)) {
    f(gsmServer());
    f(gsmLocal());
  }
  if (hasTechnology(kTechScdma)) {
    f(scdmaServer());
    f(scdmaLocal());
  }
  if (hasTechnology(kTechCdma)) {
    f(cdmaServer());
    f(cdmaLocal());
  }
  if (hasTechnology(kTechLte)) {
    f(lteServer());
    f(lteLocal());
  }
}

void GXNetworkLocationProvider::publish(GXNetworkLocationProvider_Type::Notification n, int32_t tag, int32_t wifis,
                                        int32_t cells) {
  // The counts matter for the "finished" notifications; the calls for single answers and errors
  // leave them at their defaults.
  GXNetworkLocationProvider_Type::NotificationData data;
  data.tag = tag;
  data.wifiCount = wifis;
  data.cellCount = cells;
  notifyClientsWithData(n, data, false, -1, false);
}

// ---- queries ----

void GXNetworkLocationProvider::setPrivateMode(bool on) {
  // Stops new queries, requeries and nearby queries, which test the flag. What is pending stays
  // pending, and an answer already under way is still stored. The saved "PrivateMode" value read
  // by the constructor is not written here.
  GXMutexGuard guard(fMutex);
  fPrivateMode = on;
}

// MCC is part of the CDMA key, so queries, lookups, stores and isQueryPending must all pass
// through here or they would speak of different cells. With derivedMcc {310, 311} the key gets 310
// and the second is only logged; with an empty list the record's own MCC stands.
void GXNetworkLocationProvider::applyDerivedMcc(CdmaCell& cell) {
  if (cell.derivedMcc.empty()) return;
  cell.MCC = cell.derivedMcc.front();
  if (cell.derivedMcc.size() >= 2) {
    GXLOG(kCat, kGXLogWarning, "ignoring second MCC %d %d\n", cell.derivedMcc[0], cell.derivedMcc[1]);
  }
}

namespace {

// Whether a time stamped at `then` is less than `window` seconds before `t`.
// A stamp ahead of `t` (the clock set back since) is not recent: it would
// otherwise hold for as long as the clock went back.
bool within(double t, double then, double window) {
  // The upper bound is exclusive. With a window of 100 and t = 1000, a stamp of 901 is recent, 900
  // is not, and 1010 is not either because its age is -10.
  const double age = t - then;
  return age >= 0 && age < window;
}

// Whether the cache check keeps a key from being asked again; logs why.
template <typename Map, typename Key>
bool recentlyKnown(const char* what, const std::string& text, bool serverHas, const GXTypeLocation& server,
                   Map& pending, const Key& key, double t) {
  // Accuracy is not looked at on purpose of this test: a stored "unknown" row carries a fresh time
  // too, so a cell the server does not know is also left alone until kMinAgeBeforeRequery has
  // passed.
  if (serverHas && within(t, server.timestamp, NLP::kMinAgeBeforeRequery)) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: %s, %s, last updated %.3f ago (%.3fs minimum), not re-querying\n", what,
          text.c_str(), t - server.timestamp, NLP::kMinAgeBeforeRequery);
    return true;
  }
  // Reached when the server cache has nothing recent. An entry older than kMinTimeInQueue does not
  // hold the key back, since its request may have been lost; the caller then asks again and renews
  // the time.
  auto it = pending.find(key);
  if (it != pending.end() && within(t, it->second, NLP::kMinTimeInQueue)) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: %s, %s, last queried %.3f ago (%.3fs minimum), not re-querying\n", what,
          text.c_str(), t - it->second, NLP::kMinTimeInQueue);
    return true;
  }
  return false;
}

// A size equal to the limit passes: 300 entries stay, 301 are all dropped. Dropped keys are no
// longer retried, and while data protection is on an LTE answer for one of them is ignored as not
// requested.
template <typename Map>
void dropIfOver(Map& map, size_t limit, const char* what, double t) {
  if (map.size() <= limit) return;
  GXLOG(kCat, kGXLogWarning, "CELL_LOC: %ld pending %s cells, clearing\n", static_cast<long>(map.size()), what);
  for (const auto& [cell, then] : map) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: pending %s cell, %s, from, %.3f, %.3f, ago)\n", what, cell.toString().c_str(),
          then, t - then);
  }
  map.clear();
}

}  // namespace

// Returns the records worth asking and marks each of them pending at t. Record may be wider than
// Key: TD-SCDMA asks with its full record but is tracked by the plain Cell part. With useCache a
// duplicate in the list is dropped, because its first copy was just stamped t and has age 0;
// without useCache both copies are asked.
template <typename Record, typename Key, typename Less, typename Db>
std::vector<Record> GXNetworkLocationProvider::keysToAsk(const char* what, const std::vector<Record>& records, Db& server,
                                                         PendingMap<Key, Less>& pending, bool useCache, double t) {
  std::vector<Record> ask;
  for (const Record& record : records) {
    // Binds to the base part of a TD-SCDMA record without copying; for the other technologies it
    // is the record itself.
    const Key& key = record;
    if (useCache) {
      GXTypeLocation known;
      // The server table holds keys with the channel fields cleared, so the lookup has to clear
      // them as well. The pending map needs no such step, as its order ignores those fields.
      const bool has = server.getLocation(serverKey(key), known);
      if (recentlyKnown(what, record.toString(), has, known, pending, key, t)) continue;
    }
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: %s, %s, re-querying\n", what, record.toString().c_str());
    // Noted before anything is sent. If query() then refuses for want of reachability, the key is
    // still here for the retry that follows when the network returns.
    pending[key] = t;
    ask.push_back(record);
  }
  return ask;
}

// Sorts mixed cells into one list per technology and asks without nearby results. A cell whose
// radio type fits none of the four branches is left out silently.
int32_t GXNetworkLocationProvider::queryLocations(const std::vector<GXCell>& cells,
                                                  const std::vector<std::string>& macs, bool useCache) {
  std::vector<Cell> gsm;
  std::vector<ScdmaCell> scdma;
  std::vector<CdmaCell> cdma;
  std::vector<LteCell> lte;
  for (const GXCell& c : cells) {
    const int32_t rat = c.getRat();
    if (GXTelephonyService_Type::isGsmFamily(rat)) {
      gsm.push_back(c.gsmCell());
    } else if (GXTelephonyService_Type::isCdma(rat)) {
      cdma.push_back(c.cdmaCell());
    } else if (rat == GXTelephonyService_Type::kRatLTE) {
      lte.push_back(c.lteCell());
    } else if (rat == GXTelephonyService_Type::kRatSCDMA) {
      scdma.push_back(c.scdmaCell());
    }
  }
  return queryLocations(gsm, scdma, cdma, lte, macs, useCache, false, false);
}

int32_t GXNetworkLocationProvider::queryLocations(const std::vector<Cell>& cells,
                                                  const std::vector<ScdmaCell>& scdmaCells,
                                                  const std::vector<CdmaCell>& cdmaCells,
                                                  const std::vector<LteCell>& lteCells,
                                                  const std::vector<std::string>& macs, bool useCache,
                                                  bool piggybackNearbyWifis, bool piggybackNearbyCells) {
  // Returns the request's tag, or -1 when nothing was sent: no server, private mode, services off,
  // everything recent enough, or a refusal in query(). The first three are tested before anything
  // is marked pending, so they leave no keys behind for a later retry.
  GXMutexGuard guard(fMutex);
  GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Unified query",
                       [&](GX::Log::JSON::object_ostream& record) {
                         record.write("gsmCellCount", cells.size(), "scdmaCellCount", scdmaCells.size(),
                                      "cdmaCellCount", cdmaCells.size(), "macAddresses", macs,
                                      "piggybackNearbyWifis", piggybackNearbyWifis, "piggybackNearbyCells",
                                      piggybackNearbyCells);
                       });
  if (!fLocationRequester->hasServer()) {
    // Nothing is recorded: with no server there is nothing to retry either.
    GXLOG(kCat, kGXLogInfo, "no location server set; not querying\n");
    return -1;
  }
  if (fPrivateMode) {
    GXLOG(kCat, kGXLogStatus, "in private location mode; not querying for unknown cdmaCells or unknown wifis\n");
    return -1;
  }
  if (!locationServicesEnabled()) {
    GXLOG(kCat, kGXLogStatus, "Location Services disabled, not querying location\n");
    return -1;
  }
  const double t = now();
  // The derived MCC is applied before the keys are made, so that the cache lookup, the pending
  // entry and the request agree on it.
  std::vector<CdmaCell> derived = cdmaCells;
  for (CdmaCell& c : derived) applyDerivedMcc(c);
  const std::vector<CdmaCell> cdma = keysToAsk("cdma cell", derived, cdmaServer(), fPendingCdmaCells, useCache, t);
  const std::vector<Cell> gsm = keysToAsk("gsm cell", cells, gsmServer(), fPendingGsmCells, useCache, t);
  const std::vector<ScdmaCell> scdma =
      keysToAsk("scdma cell", scdmaCells, scdmaServer(), fPendingScdmaCells, useCache, t);
  const std::vector<LteCell> lte = keysToAsk("lte cell", lteCells, lteServer(), fPendingLteCells, useCache, t);
  std::vector<std::string> wifis;
  // With this setting no address is recorded or asked, not even with useCache false. Cells go out
  // as before.
  if (fIsIgnoreServerWifiUpdates) {
    GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Ignoring QLS server queries.",
                         [](GX::Log::JSON::object_ostream&) {});
  } else {
    for (const std::string& mac : macs) {
      // An address that cannot be parsed could be neither looked up nor stored when answered, so
      // it is dropped before it gets into the pending map.
      const auto parsed = transit::GXMacAddress::tryFromColonSeparatedString(mac);
      if (mac.empty() || !parsed.ok) {
        GXLOG(kCat, kGXLogWarning, "dropping mac address that does not parse, %s\n", GXLogBounded(mac).c_str());
        continue;
      }
      if (useCache) {
        auto found = wifiCache()->findByMacAddress(parsed.address);
        if (found && within(t, found->getLocation().timestamp, kMinAgeBeforeRequery)) {
          GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                               "Will not query QLS, timestamp is too recent.",
                               [&](GX::Log::JSON::object_ostream& record) {
                                 record.write("age", t - found->getLocation().timestamp, "minAgeBeforeRequery",
                                              kMinAgeBeforeRequery, "mac", mac);
                               });
          continue;
        }
        // The pending map is keyed by the text as given, not by the parsed address. An answer
        // therefore clears the entry only if it brings the address in the same spelling.
        auto it = fPendingWifis.find(mac);
        if (it != fPendingWifis.end() && within(t, it->second, kMinTimeInQueue)) {
          GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                               "Will not query QLS, because mac is already in the queue.",
                               [&](GX::Log::JSON::object_ostream& record) {
                                 record.write("timeSpentInQueue", t - it->second, "minAgeBeforeRequery",
                                              kMinTimeInQueue, "mac", mac);
                               });
          continue;
        }
      }
      GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Adding mac address to queue to query QLS.",
                           [&](GX::Log::JSON::object_ostream& record) { record.write("mac", mac); });
      fPendingWifis[mac] = t;
      wifis.push_back(mac);
    }
  }

  // Stays -1 when the filters above left nothing to ask; no empty request is sent.
  int32_t result = -1;
  if (!gsm.empty() || !scdma.empty() || !cdma.empty() || !lte.empty() || !wifis.empty()) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: query gsm cells, %lu\n", static_cast<unsigned long>(gsm.size()));
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: query scdma cells, %lu\n", static_cast<unsigned long>(scdma.size()));
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: query cdma cells, %lu\n", static_cast<unsigned long>(cdma.size()));
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: query lte cells, %lu\n", static_cast<unsigned long>(lte.size()));
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: query wifi cells, %lu\n", static_cast<unsigned long>(wifis.size()));
    // These counters feed getMetric and are raised before query() decides, so keys that it refuses
    // for lack of reachability are counted too.
    fCellsQueried += static_cast<int32_t>(gsm.size() + scdma.size() + cdma.size() + lte.size());
    fWifisQueried += static_cast<int32_t>(wifis.size());
    // Without piggybacking the requester is told 0 surrounding cells but 1 surrounding access
    // point; 0 and 1 are also the values put back after the call.
    const int32_t nearbyCells = piggybackNearbyCells ? 100 : 0;
    const int32_t nearbyWifis = piggybackNearbyWifis ? 100 : 1;
    // Only logged: the time-out is chosen again when the request is sent.
    const bool broad = isBroadConnection();
    GXLOG(kCat, kGXLogStatus,
          "WIFI_LOC: isPiggybackNearby, %d, %d, isBroadConnection, %d, nearbyWifis, %d, nearbyCells, %d\n",
          piggybackNearbyWifis, piggybackNearbyCells, broad, nearbyWifis, nearbyCells);
    // The requester keeps these settings between calls, and requeryLocations sends without setting
    // them. They must be put back right after query(), or later retries would ask for a hundred
    // neighbours as well.
    fLocationRequester->fNumberOfSurroundingCells = nearbyCells;
    fLocationRequester->fNumberOfSurroundingWifis = nearbyWifis;
    result = query(gsm, scdma, cdma, lte, wifis);
    fLocationRequester->fNumberOfSurroundingCells = 0;
    fLocationRequester->fNumberOfSurroundingWifis = 1;
  }
  // The limits are applied after sending, so the keys just asked are in the request even if their
  // map is emptied here. Access points may reach 600, cells 300 per technology.
  const double end = now();
  if (fPendingWifis.size() > 600) {
    GXLOG(kCat, kGXLogWarning, "%ld pending wifis, clearing\n", static_cast<long>(fPendingWifis.size()));
    for (const auto& [mac, then] : fPendingWifis) {
      GXLOG(kCat, kGXLogStatus, "pending %s from %.3f (%.3fs ago)\n", GXLogBounded(mac).c_str(), then, end - then);
    }
    fPendingWifis.clear();
  }
  dropIfOver(fPendingGsmCells, 300, "gsm", end);
  dropIfOver(fPendingScdmaCells, 300, "scdma", end);
  dropIfOver(fPendingCdmaCells, 300, "cdma", end);
  dropIfOver(fPendingLteCells, 300, "lte", end);
  return result;
}

// Sends one request for all lists and returns its tag. It does not test private mode:
// queryLocations and requeryLocations do that before they call. It also does not mark keys as
// pending, which has to have happened already.
int32_t GXNetworkLocationProvider::query(const std::vector<Cell>& cells, const std::vector<ScdmaCell>& scdmaCells,
                                         const std::vector<CdmaCell>& cdmaCells, const std::vector<LteCell>& lteCells,
                                         const std::vector<std::string>& macs) {
  GXMutexGuard guard(fMutex);
  if (!fLocationRequester->hasServer()) {
    // Refused before the power assertion: no answer or failure would come to
    // release it.
    GXLOG(kCat, kGXLogInfo, "no location server set; not querying\n");
    return -1;
  }
  if (!locationServicesEnabled()) {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, not querying location\n");
    return -1;
  }
  // The keys stay in the pending maps. When reachability returns, onStatusNotification can arm the
  // retry timer that sends them.
  if (fReachability == 0) {
    GXLOG(kCat, kGXLogWarning, "NETWORK: can't query, no reachability, %d\n", fReachability);
    return -1;
  }
  // Taken only after the refusals above. onLocationRequesterFinished or
  // onLocationRequesterLocationError releases it when the request ends.
  fPowerAssertion->takePowerAssertion("query");
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: gsmCells, %lu, %lu, lteCells, %lu, cdmaCells, %lu\n",
        static_cast<unsigned long>(cells.size()), static_cast<unsigned long>(scdmaCells.size()),
        static_cast<unsigned long>(lteCells.size()), static_cast<unsigned long>(cdmaCells.size()));
  // While data is protected, LTE and Wi-Fi answers that were not asked for are ignored on arrival,
  // so asking for neighbours would be wasted. This overrides what queryLocations has just set.
  if (fDataProtectionEnabled) {
    GXLOG(kCat, kGXLogStatus, "data protection currently enabled - don't request surroundings\n");
    fLocationRequester->fNumberOfSurroundingCells = 0;
    fLocationRequester->fNumberOfSurroundingWifis = 1;
  }
  // A slow or unknown connection gets the longer time-out. The connection is looked at anew here,
  // because a retry comes this way without passing queryLocations.
  const int32_t timeout = isBroadConnection() ? 16 : 40;
  GXLOG(kCat, kGXLogStatus, "query, broadDataConnection, %d, timeout, %d\n", timeout == 16, timeout);
  ++fTotalRequests;
  const int32_t tag = fLocationRequester->unifiedQuery(cells, scdmaCells, cdmaCells, lteCells, macs, timeout);
  // isQueryPending reads this set to tell whether an answer can still come. The finished and error
  // handlers take the tag out again.
  if (tag >= 0) fLocationRequestsOut.insert(tag);
  GXLogStatusAndNotice(kCat, __PRETTY_FUNCTION__, "NETWORK: query, cells, %lu, %lu, %lu, %lu, wifis, %lu\n",
                       static_cast<unsigned long>(cells.size()), static_cast<unsigned long>(scdmaCells.size()),
                       static_cast<unsigned long>(cdmaCells.size()), static_cast<unsigned long>(lteCells.size()),
                       static_cast<unsigned long>(macs.size()));
  powerEvent({{"queryLoc", static_cast<size_t>(fQueryRetries)},
              {"tag", static_cast<size_t>(tag)},
              {"p1", cells.size()},
              {"p2", cdmaCells.size()},
              {"p3", lteCells.size()},
              {"p4", macs.size()},
              {"p5", scdmaCells.size()}});
  if (fDataProtectionEnabled) {
    fLocationRequester->fNumberOfSurroundingCells = 0;
    fLocationRequester->fNumberOfSurroundingWifis = 0;
  }
  return tag;
}

// True only if the cell was asked less than kMinTimeInQueue ago and a request is out or a retry is
// armed. A key that lookup merely queued is stamped as already that old, so it is not reported.
bool GXNetworkLocationProvider::isQueryPending(const GXCell& cell) {
  GXMutexGuard guard(fMutex);
  if (!cell.isValid()) return false;
  // A key the last answer left out, or one whose retries are over, stays in
  // its map, but nothing will answer it until it is asked again.
  if (fLocationRequestsOut.empty() && !fRetryTimer) return false;
  const double t = now();
  auto recent = [t](const auto& pending, const auto& key) {
    auto it = pending.find(key);
    return it != pending.end() && within(t, it->second, kMinTimeInQueue);
  };
  const int32_t rat = cell.getRat();
  if (GXTelephonyService_Type::isCdma(rat)) {
    // The pending map holds CDMA keys with the derived MCC in place; without this step a cell that
    // has one would not be found.
    CdmaCell key = cell.cdmaCell();
    applyDerivedMcc(key);
    return recent(fPendingCdmaCells, key);
  }
  if (GXTelephonyService_Type::isGsmFamily(rat)) return recent(fPendingGsmCells, cell.gsmCell());
  if (rat == GXTelephonyService_Type::kRatSCDMA)
    return recent(fPendingScdmaCells, static_cast<const Cell&>(cell.scdmaCell()));
  if (rat == GXTelephonyService_Type::kRatLTE) return recent(fPendingLteCells, cell.lteCell());
  return false;
}

// Sends the whole content of the pending maps as one request, whatever the age of the entries and
// without a look at the caches. This is also how keys queued by a lookup get to the server. The
// entries keep their old times, so a requery does not make them look freshly asked.
void GXNetworkLocationProvider::requeryLocations() {
  GXMutexGuard guard(fMutex);
  GXLogStatusAndNotice(kCat, __PRETTY_FUNCTION__,
                       "NETWORK: requery, %lu, %lu, %lu, %lu, %lu, items, fQueryRetries, %d, fLastRetryTimestamp, %.1lf\n",
                       static_cast<unsigned long>(fPendingGsmCells.size()),
                       static_cast<unsigned long>(fPendingScdmaCells.size()),
                       static_cast<unsigned long>(fPendingCdmaCells.size()),
                       static_cast<unsigned long>(fPendingLteCells.size()),
                       static_cast<unsigned long>(fPendingWifis.size()), fQueryRetries, fLastRetryTimestamp);
  if (fPrivateMode) {
    GXLOG(kCat, kGXLogWarning, "NETWORK: in private location mode; not querying for unknown cells or unknown wifis\n");
    return;
  }
  if (!locationServicesEnabled()) {
    GXLOG(kCat, kGXLogWarning, "NETWORK: Location Services disabled, not querying location\n");
    return;
  }
  powerEvent({{"requeryLocations", static_cast<size_t>(fQueryRetries)},
              {"p1", fPendingGsmCells.size()},
              {"p2", fPendingCdmaCells.size()},
              {"p3", fPendingLteCells.size()},
              {"p4", fPendingWifis.size()},
              {"p5", fPendingScdmaCells.size()}});
  std::vector<Cell> gsm;
  for (const auto& [k, v] : fPendingGsmCells) gsm.push_back(k);
  std::vector<ScdmaCell> scdma;
  // The map keeps just the Cell part. The record is rebuilt around it, and any field of its own
  // has its default value.
  for (const auto& [k, v] : fPendingScdmaCells) {
    ScdmaCell c;
    static_cast<Cell&>(c) = k;
    scdma.push_back(c);
  }
  std::vector<CdmaCell> cdma;
  for (const auto& [k, v] : fPendingCdmaCells) cdma.push_back(k);
  std::vector<LteCell> lte;
  for (const auto& [k, v] : fPendingLteCells) lte.push_back(k);
  std::vector<std::string> wifis;
  for (const auto& [k, v] : fPendingWifis) wifis.push_back(k);
  if (!gsm.empty() || !scdma.empty() || !cdma.empty() || !lte.empty() || !wifis.empty()) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: re-querying cells, %lu, %lu, %lu, %lu, wifis, %lu, retry count, %d\n",
          static_cast<unsigned long>(gsm.size()), static_cast<unsigned long>(scdma.size()),
          static_cast<unsigned long>(cdma.size()), static_cast<unsigned long>(lte.size()),
          static_cast<unsigned long>(wifis.size()), fQueryRetries);
    // If query() refuses, the tag is -1, which isRetryTimerNeeded reads as "no requery out", so a
    // later timer is not blocked by a request that was never sent.
    fRequeryTag = query(gsm, scdma, cdma, lte, wifis);
  }
  // Set even when nothing was pending. onStatusNotification measures from here whether a return of
  // the network deserves a fresh series of retries.
  fLastRetryTimestamp = now();
}

// Asks what lies around a place. No keys become pending and the tag is not put into
// fLocationRequestsOut, so isQueryPending takes no notice of it, and a failure goes to
// onLocationRequesterNearbyError, which does not retry.
int32_t GXNetworkLocationProvider::queryNearbys(const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  if (!fLocationRequester->hasServer()) return -1;
  if (fPrivateMode) {
    GXLOG(kCat, kGXLogWarning, "in private location mode; not querying for unknown cells or unknown wifis\n");
    return -1;
  }
  if (!locationServicesEnabled()) {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, not querying location\n");
    return -1;
  }
  if (fReachability == 0) {
    GXLOG(kCat, kGXLogWarning, "NETWORK: can't query, no reachability, %d\n", fReachability);
    return -1;
  }
  ++fLocationsQueried;
  ++fTotalRequests;
  fPowerAssertion->takePowerAssertion("queryNearbys");
  const int32_t tag = fLocationRequester->queryLocation(location, -1, -1);
  // A request the requester refused (a place off the globe, no nearby
  // server) gets no answer nor failure that would release the assertion.
  if (tag < 0) fPowerAssertion->releasePowerAssertion();
  return tag;
}

// Large reachability is broad at once; small reachability is broad only with a data technology
// above 2.5G; the rest is not. If telephony is not running, the technology stays "unknown". The
// reading is fresh and leaves fReachability as it was.
bool GXNetworkLocationProvider::isBroadConnection() {
  GXMutexGuard guard(fMutex);
  const int32_t r = readReachability();
  int32_t t = GXTelephonyService_Type::kDataAccessTechnologyUnknown;
  bool broad = false;
  if (r == GXDaemonStatus_Type::kReachabilityLarge) {
    broad = true;
  } else if (r == GXDaemonStatus_Type::kReachabilitySmall) {
    // A telephony service that is not up counts as unknown; it is not
    // started from here.
    if (GXServiceVendor::isServiceRunning("GXTelephonyService")) {
      GXTelephonyService::doSync([&t](GXTelephonyService* s) {
        if (s) t = s->getDataAccessTechnology();
      });
    }
    broad = t > GXTelephonyService_Type::kDataAccessTechnology25G;
  }
  GXLOG(kCat, kGXLogStatus, "isBroadConnection, reachability, %d, %d, dataAccessTech, %d, %d, isBroadConnection, %d\n",
        r, 2, t, 2, broad);
  return broad;
}

// What matters is the response, not the cell: onLocationRequesterResponse takes the server's time
// from its headers. The request carries a single default CDMA cell, and useCache is false so that
// a recent answer for that same empty key cannot hold it back.
void GXNetworkLocationProvider::updateReferenceTime() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "Querying for timestamp purposes\n");
  CdmaCell cell;
  queryLocations({}, {}, {cell}, {}, {}, false, false, false);
}

// ---- lookups ----

namespace {

// The lines of a lookup and of a local store, in each technology's own
// wording. GSM/UMTS and TD-SCDMA share a record; `what` tells them apart.
bool isScdma(const char* what) { return std::string_view(what) == "scdma"; }

// Overloads on the record type let the single lookup template log in each technology's wording.
// The distance is in metres.
void logUsingLocal(const GXTelephonyService_Type::Cell& c, const GXTypeLocation& l, const GXTypeLocation& s,
                   double d) {
  GXLOG(kCat, kGXLogStatus,
        "cell %03d %03d 0x%x 0x%x is local <%+.8f,%+.8f> remote <%+.8f,%+.8f> %.2fm apart - using local\n", c.MCC,
        c.MNC, static_cast<unsigned>(c.LAC), static_cast<unsigned>(c.CI), l.coordinate.latitude,
        l.coordinate.longitude, s.coordinate.latitude, s.coordinate.longitude, d);
}
void logUsingLocal(const GXTelephonyService_Type::CdmaCell& c, const GXTypeLocation& l, const GXTypeLocation& s,
                   double d) {
  GXLOG(kCat, kGXLogStatus,
        "CELL_LOC: cell %03d %03d 0%03d %03d %03d is local <%+.8f,%+.8f> remote <%+.8f,%+.8f> %.2fm apart - using "
        "local\n",
        c.MCC, c.MNC, c.SID, c.NID, c.BSID, l.coordinate.latitude, l.coordinate.longitude, s.coordinate.latitude,
        s.coordinate.longitude, d);
}
void logUsingLocal(const GXTelephonyService_Type::LteCell& c, const GXTypeLocation& l, const GXTypeLocation& s,
                   double d) {
  GXLOG(kCat, kGXLogStatus,
        "CELL_LOC: cell, [%s], is local <%+.8f,%+.8f> remote <%+.8f,%+.8f> %.2fm apart - using local\n",
        c.toString().c_str(), l.coordinate.latitude, l.coordinate.longitude, s.coordinate.latitude,
        s.coordinate.longitude, d);
}

// CDMA and LTE say first that the local copy was found.
void logFoundLocal(const GXTelephonyService_Type::Cell&, const GXTypeLocation&) {}
// For a plain Cell the empty overload above is the better match, as a non-template function beats
// a template on an equal fit. So this one logs for CDMA and LTE, and GSM and TD-SCDMA stay quiet.
template <typename Record>
void logFoundLocal(const Record& c, const GXTypeLocation& l) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: found in DB (%s) loc (%lf %lf) acc (%lf)\n", c.toString().c_str(),
        l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy);
}

void logQueued(const GXTelephonyService_Type::Cell& c) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: cell, %s, has local, but no remote - querying\n", c.toString().c_str());
}
void logQueued(const GXTelephonyService_Type::CdmaCell& c) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: cell, %s, has local, but no remote -  pending query\n", c.toString().c_str());
}
void logQueued(const GXTelephonyService_Type::LteCell& c) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: cell, %s, has local, but no remote -  querying\n", c.toString().c_str());
}

// The record type alone cannot tell GSM from TD-SCDMA, since both arrive as Cell, so `what` picks
// the wording here.
void logFound(const char* what, const GXTelephonyService_Type::Cell& c, bool found, bool server,
              const GXTypeLocation& l) {
  if (isScdma(what)) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: scdma, found, %d, server, %d, cell, %s, location, %s\n", found, server,
          c.toString().c_str(), GXTypeLocationDescription(l).c_str());
  } else {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: found, %d, server, %d, cell, %s, location, %s\n", found, server,
          c.toString().c_str(), GXTypeLocationDescription(l).c_str());
  }
}
void logFound(const char*, const GXTelephonyService_Type::CdmaCell& c, bool found, bool server,
              const GXTypeLocation& l) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: found, %d, server, %d, cell, %s, location, %s\n", found, server,
        c.toString().c_str(), GXTypeLocationDescription(l).c_str());
}
void logFound(const char*, const GXTelephonyService_Type::LteCell& c, bool found, bool server,
              const GXTypeLocation& l) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: found, %d, server, %d, mac, %s, location, %s\n", found, server,
        c.toString().c_str(), GXTypeLocationDescription(l).c_str());
}

}  // namespace

// The common lookup of all four technologies. A usable local copy is weighed against the server's;
// without one the server's answer stands alone. It is not a pure read: it can delete a local row
// and add a pending key. A cell missing from both tables is not queued here, so asking for it is
// the caller's part.
template <typename Record, typename Less, typename Db>
bool GXNetworkLocationProvider::lookup(const char* what, const Record& cell, Db& local, Db& server,
                                       PendingMap<Record, Less>* pending, bool ageRule, GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  if (fDebugSQLQueries) {
    // The GSM family's lines say "cell".
    const char* label = std::string_view(what) == "gsm" ? "cell" : what;
    GXLOG(kCat, kGXLogStatus, "getLocation, %s, %s, db, %s, table, %s,localdb\n", label, cell.toString().c_str(),
          local.databaseLabel(), local.tableName().c_str());
    GXLOG(kCat, kGXLogStatus, "getLocation, %s, %s, db, %s, table, %s,celldb\n", label, cell.toString().c_str(),
          server.databaseLabel(), server.tableName().c_str());
  }
  // Cleared first, so that a miss in both tables does not leave the caller with the position of an
  // earlier call.
  location = GXTypeLocation();
  bool result = false;
  bool fromServer = false;
  GXTypeLocation localCopy;
  // A row with negative accuracy is no position. Such a local row is passed over, and the server
  // table is tried as if the row were not there.
  if (local.getLocation(cell, localCopy) && localCopy.horizontalAccuracy >= 0) {
    logFoundLocal(cell, localCopy);
    location = localCopy;
    GXTypeLocation serverCopy;
    if (server.getLocation(cell, serverCopy) && serverCopy.horizontalAccuracy >= 0) {
      const double d = fDistanceCalc.calculateDistance(localCopy, serverCopy);
      // Near copies mean the server has confirmed the place, so the local row is no longer needed.
      // Take copies 8000 m apart and a local one four days old (345600 s): with ageRule the server
      // wins and the row is deleted, without it the local copy stays. At two days old the local
      // copy wins either way.
      if (d < kAgreementDistance || (ageRule && localCopy.timestamp < now() - kLocalAgeLimit)) {
        local.clearLocation(cell);
        location = serverCopy;
      } else {
        logUsingLocal(cell, localCopy, serverCopy, d);
      }
    } else if (pending != nullptr) {
      // The new entry is stamped a full kMinTimeInQueue in the past. So it counts as waiting for
      // the next requery, yet does not stop queryLocations from asking for the cell at once.
      logQueued(cell);
      (*pending)[cell] = now() - kMinTimeInQueue;
    } else {
      GXLOG(kCat, kGXLogStatus,
            "CELL_LOC: cell, %s, has local, but no remote - not querying, server doesn't server these\n",
            cell.toString().c_str());
    }
    result = true;
  } else if (server.getLocation(cell, location)) {
    // A server row can say that the cell is unknown. Then fromServer is true but the result is
    // false, and location carries that row rather than the cleared value.
    fromServer = true;
    result = location.horizontalAccuracy >= 0;
  }
  logFound(what, cell, result, fromServer, location);
  return result;
}

bool GXNetworkLocationProvider::getLocation_GSM(const Cell& cell, GXTypeLocation& location) {
  // GSM and TD-SCDMA pass true for the age rule, while LTE and CDMA pass false: their local copies
  // lose only to a server copy that is near.
  return lookup("gsm", cell, gsmLocal(), gsmServer(), &fPendingGsmCells, true, location);
}

bool GXNetworkLocationProvider::getLocation_SCDMA(const ScdmaCell& cell, GXTypeLocation& location) {
  // Passing the Cell part makes this the same template instance as for GSM; the tables and the
  // pending map keep the two technologies apart.
  return lookup("scdma", static_cast<const Cell&>(cell), scdmaLocal(), scdmaServer(), &fPendingScdmaCells, true,
                location);
}

bool GXNetworkLocationProvider::getLocation_LTE(const LteCell& cell, GXTypeLocation& location) {
  return lookup("lteCell", cell, lteLocal(), lteServer(), &fPendingLteCells, false, location);
}

bool GXNetworkLocationProvider::getLocation_CDMA(const CdmaCell& given, GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  // Works on a copy because the MCC may be replaced. The local and server tables are both searched
  // with the derived value, as they were written with it.
  CdmaCell cell = given;
  applyDerivedMcc(cell);
  // Only cells the server serves (no band class and channel) are queued.
  const bool served = cell.BANDCLASS < 0 && cell.CHANNEL < 0;
  return lookup("cdmaCell", cell, cdmaLocal(), cdmaServer(), served ? &fPendingCdmaCells : nullptr, false, location);
}

// Chooses the lookup by radio type. An invalid cell returns before anything is written, so
// location keeps the caller's value; a valid cell of an unsupported type gets a cleared location
// and an error line.
bool GXNetworkLocationProvider::getLocation_CELL(const GXCell& cell, GXTypeLocation& location) {
  if (!cell.isValid()) return false;
  const int32_t rat = cell.getRat();
  if (GXTelephonyService_Type::isCdma(rat)) return getLocation_CDMA(cell.cdmaCell(), location);
  if (GXTelephonyService_Type::isGsmFamily(rat)) return getLocation_GSM(cell.gsmCell(), location);
  if (rat == GXTelephonyService_Type::kRatLTE) return getLocation_LTE(cell.lteCell(), location);
  if (rat == GXTelephonyService_Type::kRatSCDMA) return getLocation_SCDMA(cell.scdmaCell(), location);
  location = GXTypeLocation();
  GXLOG_ERROR("CELL_LOC: failed get location for, %s\n", cell.toString().c_str());
  return false;
}

// Like getLocation_CELL but widening the key until something matches. The level says how far it
// had to go, and location is cleared at the start, so with kBestMatchNone it holds no position.
GXNetworkLocationProvider::BestMatchLevel GXNetworkLocationProvider::getBestMatchLocation(const GXCell& cell,
                                                                                        GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  location = GXTypeLocation();
  BestMatchLevel level = kBestMatchNone;
  if (cell.isValid()) {
    const int32_t rat = cell.getRat();
    if (GXTelephonyService_Type::isCdma(rat)) {
      level = getBestMatchLocation_CDMA(cell.cdmaCell(), location);
    } else if (GXTelephonyService_Type::isGsmFamily(rat)) {
      level = getBestMatchLocation_GSM(cell.gsmCell(), location);
    } else if (rat == GXTelephonyService_Type::kRatLTE) {
      level = getBestMatchLocation_LTE(cell.lteCell(), location);
    } else if (rat == GXTelephonyService_Type::kRatSCDMA) {
      level = getBestMatchLocation_SCDMA(cell.scdmaCell(), location);
    }
  }
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: best match cell, %s, bestMatch, %d\n", cell.toString().c_str(), level);
  return level;
}

namespace {

// Widening steps over a copy of the key: each one changes the copy and says
// what a hit at that step is worth.
template <typename Record>
struct Step {
  // Changes add up, since one copy passes through all steps. The original is handed along for a
  // step that has to put a field back.
  void (*change)(Record&, const Record& original);
  NLP::BestMatchLevel level;
  // The CDMA steps' own names ("match 8" ...); the others count from 0.
  const char* cdmaName = nullptr;
};

// GSM/UMTS, TD-SCDMA and LTE name their steps "full match 0", "match 1" ...
// and end with "NO MATCH" (a WARNING for LTE); CDMA logs its own end.
template <typename Record, typename Lookup>
NLP::BestMatchLevel widen(const char* name, const Record& cell, const std::vector<Step<Record>>& steps, Lookup lookup,
                          GXTypeLocation& location, int noMatchLevel = kGXLogStatus) {
  // The first step whose key is found wins, so steps must run from narrow to wide. For a cell with
  // LAC 7 and CI 99 where only the area row (LAC 7, CI -1) is stored, steps 0 and 1 miss, step 2
  // clears CI and hits, and the result is kBestMatchArea. Each try is a full lookup with its side
  // effects, so a widened key can itself be queued for the server.
  Record copy = cell;
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].change(copy, cell);
    if (lookup(copy, location)) {
      if (steps[i].cdmaName != nullptr) {
        GXLOG(kCat, kGXLogStatus, "CELL_LOC: match %s (%s)\n", steps[i].cdmaName, cell.toString().c_str());
      } else if (i == 0) {
        GXLOG(kCat, kGXLogStatus, "CELL_LOC: %s full match 0, %s, %s\n", name, cell.toString().c_str(),
              GXTypeLocationDescription(location).c_str());
      } else {
        GXLOG(kCat, kGXLogStatus, "CELL_LOC: %s match %zu, %s, %s\n", name, i, cell.toString().c_str(),
              GXTypeLocationDescription(location).c_str());
      }
      return steps[i].level;
    }
  }
  // CDMA steps carry names and are left out here, as their caller may still fall back on the
  // sector's transmitted position before it reports that there was no match.
  if (steps.empty() || steps[0].cdmaName == nullptr) {
    GXLOG(kCat, noMatchLevel, "CELL_LOC: %s NO MATCH, %s\n", name, cell.toString().c_str());
  }
  return NLP::kBestMatchNone;
}

// A template because Cell and ScdmaCell need steps of their own type though the fields are the
// same. The last step leaves only MCC of the four key fields, which is a match by country and
// therefore coarse.
template <typename Record>
std::vector<Step<Record>> gsmSteps() {
  return {{[](Record&, const Record&) {}, NLP::kBestMatchCell, nullptr},
          {[](Record& c, const Record&) { c.UARFCN = c.PSC = -1; }, NLP::kBestMatchCell, nullptr},
          {[](Record& c, const Record&) { c.CI = -1; }, NLP::kBestMatchArea, nullptr},
          {[](Record& c, const Record&) { c.LAC = -1; }, NLP::kBestMatchCoarse, nullptr},
          {[](Record& c, const Record&) { c.MNC = -1; }, NLP::kBestMatchCoarse, nullptr}};
}

}  // namespace

NLP::BestMatchLevel GXNetworkLocationProvider::getBestMatchLocation_GSM(const Cell& cell, GXTypeLocation& location) {
  // Goes through getLocation_GSM for each step, so the rules for local and server copies hold for
  // the widened keys as well.
  return widen<Cell>("GSM", cell, gsmSteps<Cell>(),
                     [this](const Cell& c, GXTypeLocation& l) { return getLocation_GSM(c, l); }, location);
}

NLP::BestMatchLevel GXNetworkLocationProvider::getBestMatchLocation_SCDMA(const ScdmaCell& cell,
                                                                         GXTypeLocation& location) {
  return widen<ScdmaCell>("SCDMA", cell, gsmSteps<ScdmaCell>(),
                          [this](const ScdmaCell& c, GXTypeLocation& l) { return getLocation_SCDMA(c, l); }, location);
}

NLP::BestMatchLevel GXNetworkLocationProvider::getBestMatchLocation_LTE(const LteCell& cell, GXTypeLocation& location) {
  // The same ladder as for GSM with TAC in the place of LAC: exact, without channel, tracking
  // area, network, country. A miss is logged as a warning for this technology.
  const std::vector<Step<LteCell>> steps = {
      {[](LteCell&, const LteCell&) {}, kBestMatchCell, nullptr},
      {[](LteCell& c, const LteCell&) { c.UARFCN = c.PID = -1; }, kBestMatchCell, nullptr},
      {[](LteCell& c, const LteCell&) { c.CI = -1; }, kBestMatchArea, nullptr},
      {[](LteCell& c, const LteCell&) { c.TAC = -1; }, kBestMatchCoarse, nullptr},
      {[](LteCell& c, const LteCell&) { c.MNC = -1; }, kBestMatchCoarse, nullptr}};
  return widen<LteCell>(
      "LTE", cell, steps, [this](const LteCell& c, GXTypeLocation& l) { return getLocation_LTE(c, l); }, location,
      kGXLogWarning);
}

NLP::BestMatchLevel GXNetworkLocationProvider::getBestMatchLocation_CDMA(const CdmaCell& given,
                                                                        GXTypeLocation& location) {
  // The steps work on the copy with the derived MCC, while the sector position and the final log
  // lines use the record as given.
  CdmaCell cell = given;
  applyDerivedMcc(cell);
  // From step 5.1 on the key has neither band class nor channel, and getLocation_CDMA treats it as
  // one the server serves. A local hit without a server copy is then queued, which does not happen
  // in step 8 for a cell that has its channel.
  const std::vector<Step<CdmaCell>> steps = {
      {[](CdmaCell&, const CdmaCell&) {}, kBestMatchCell, "8"},
      {[](CdmaCell& c, const CdmaCell&) { c.BANDCLASS = c.CHANNEL = -1; }, kBestMatchCell, "5.1"},
      {[](CdmaCell& c, const CdmaCell&) { c.PNOFFSET = -1; }, kBestMatchCell, "7"},
      {[](CdmaCell& c, const CdmaCell&) { c.ZONEID = -1; }, kBestMatchCell, "4.1"},
      {[](CdmaCell& c, const CdmaCell& o) {
         // Step 4.1 had dropped the zone but kept the base station. This one brings the zone back
         // and drops the station instead, so the search goes on by zone; the steps after it give
         // up zone, NID and SID in turn. With the station gone, a hit is no better than coarse.
         c.ZONEID = o.ZONEID;
         c.BSID = -1;
       },
       kBestMatchCoarse, "4.2"},
      {[](CdmaCell& c, const CdmaCell&) { c.ZONEID = -1; }, kBestMatchCoarse, "3"},
      {[](CdmaCell& c, const CdmaCell&) { c.NID = -1; }, kBestMatchCoarse, "2"},
      {[](CdmaCell& c, const CdmaCell&) { c.SID = -1; }, kBestMatchCoarse, "1"}};
  const BestMatchLevel level = widen<CdmaCell>(
      "CDMA", cell, steps, [this](const CdmaCell& c, GXTypeLocation& l) { return getLocation_CDMA(c, l); }, location);
  if (level != kBestMatchNone) return level;
  // Used when no cached key matched, the setting allows it and the cell sent a usable sector
  // position. The result is made up on the spot and not stored. Its accuracy is the fixed, very
  // wide kSectorAccuracy rather than the sector's own, and its time is now.
  if (fIsUseEVDOTransmittedLocations && given.sectorLocation.horizontalAccuracy >= 0) {
    location = GXTypeLocation();
    location.coordinate = given.sectorLocation.coordinate;
    location.horizontalAccuracy = kSectorAccuracy;
    location.timestamp = now();
    location.confidence = 60;
    location.type = kGXLocationTypeLAC;
    location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: match sector location, %s, location, %s\n", given.toString().c_str(),
          GXTypeLocationDescription(location).c_str());
    return kBestMatchCoarse;
  }
  if (!fIsUseEVDOTransmittedLocations) GXLOG(kCat, kGXLogStatus, "CELL_LOC: avoid using transmitted locations\n");
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: NO MATCH (%s)\n", given.toString().c_str());
  return kBestMatchNone;
}

namespace {

void logNotStored(const char* what, const GXTelephonyService_Type::Cell& c, const GXTypeLocation& given,
                  const GXTypeLocation& server, double d) {
  GXLOG(kCat, kGXLogStatus,
        "%s %03d %03d 0x%x 0x%x is local <%+.8f,%+.8f> remote <%+.8f,%+.8f> only %.2fm apart - not storing locally\n",
        isScdma(what) ? "scdma cell" : "cell", c.MCC, c.MNC, static_cast<unsigned>(c.LAC), static_cast<unsigned>(c.CI),
        given.coordinate.latitude, given.coordinate.longitude, server.coordinate.latitude, server.coordinate.longitude,
        d);
}
// The overloads differ because the CDMA and LTE records print themselves, while the GSM family
// writes out its key fields.
void logNotStored(const char*, const GXTelephonyService_Type::CdmaCell& c, const GXTypeLocation& given,
                  const GXTypeLocation& server, double d) {
  GXLOG(kCat, kGXLogStatus,
        "CELL_LOC: cell (%s) is local <%+.8f,%+.8f> remote <%+.8f,%+.8f> only %.2fm apart - not storing locally\n",
        c.toString().c_str(), given.coordinate.latitude, given.coordinate.longitude, server.coordinate.latitude,
        server.coordinate.longitude, d);
}
void logNotStored(const char*, const GXTelephonyService_Type::LteCell& c, const GXTypeLocation& given,
                  const GXTypeLocation&, double d) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: distance, %.1lf, not storing locally, %s, location, %s\n", d,
        c.toString().c_str(), GXTypeLocationDescription(given).c_str());
}

// `d` is -1 when the server has no usable copy.
void logStoring(const char* what, const GXTelephonyService_Type::Cell& c, const GXTypeLocation& given, double) {
  GXLOG(kCat, kGXLogStatus, "%s %03d %03d 0x%x 0x%x is local at <%+.8f,%+.8f>\n", isScdma(what) ? "scdma cell" : "cell",
        c.MCC, c.MNC, static_cast<unsigned>(c.LAC), static_cast<unsigned>(c.CI), given.coordinate.latitude,
        given.coordinate.longitude);
}
void logStoring(const char*, const GXTelephonyService_Type::CdmaCell& c, const GXTypeLocation& given, double) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: cell (%s) is local at <%+.8f,%+.8f>\n", c.toString().c_str(),
        given.coordinate.latitude, given.coordinate.longitude);
}
void logStoring(const char*, const GXTelephonyService_Type::LteCell& c, const GXTypeLocation& given, double d) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: distance, %.1lf, override local location, %s, location, %s\n", d,
        c.toString().c_str(), GXTypeLocationDescription(given).c_str());
}

// True means "handled", not "stored": the server already agreeing and location services being off
// both return true. False comes only from a failed write to the local table.
template <typename Record, typename Db>
bool storeLocal(const char* what, GXDistanceCalc& calc, const Record& cell, const GXTypeLocation& given, Db& local,
                Db& server) {
  GXTypeLocation serverCopy;
  double d = -1;
  if (server.getLocation(cell, serverCopy) && serverCopy.horizontalAccuracy >= 0) {
    d = calc.calculateDistance(serverCopy, given);
    // Example: 1200 m from the server's position, the local row is deleted and nothing is written;
    // at 7000 m the given place is stored. Exactly 5000 m counts as apart, as in lookup. The
    // deletion takes place even when location services are off.
    if (d < kAgreementDistance) {
      local.clearLocation(cell);
      logNotStored(what, cell, given, serverCopy, d);
      return true;
    }
  }
  logStoring(what, cell, given, d);
  if (!locationServicesEnabled()) {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, not storing location entry\n");
    return true;
  }
  // Built anew so that only position, time and reference frame are taken over; the remaining
  // fields keep their defaults. The accuracy is the fixed local one, so a reader cannot tell how
  // good the original was.
  GXTypeLocation record;
  record.coordinate = given.coordinate;
  record.timestamp = given.timestamp;
  record.referenceFrame = given.referenceFrame;
  record.horizontalAccuracy = kLocalAccuracy;
  return local.setLocation(cell, record);
}

}  // namespace

// The setters write to the local table only. The server tables are filled by storeAnswer, and
// keeping the two apart is what allows lookup to compare them.
bool GXNetworkLocationProvider::setLocation_GSM(const Cell& cell, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  return storeLocal("gsm", fDistanceCalc, cell, location, gsmLocal(), gsmServer());
}
bool GXNetworkLocationProvider::setLocation_SCDMA(const ScdmaCell& cell, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  return storeLocal("scdma", fDistanceCalc, static_cast<const Cell&>(cell), location, scdmaLocal(),
                    scdmaServer());
}
bool GXNetworkLocationProvider::setLocation_CDMA(const CdmaCell& given, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  // The row must carry the derived MCC, since getLocation_CDMA searches with it.
  CdmaCell cell = given;
  applyDerivedMcc(cell);
  return storeLocal("cdmaCell", fDistanceCalc, cell, location, cdmaLocal(), cdmaServer());
}
bool GXNetworkLocationProvider::setLocation_LTE(const LteCell& cell, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  return storeLocal("lteCell", fDistanceCalc, cell, location, lteLocal(), lteServer());
}

bool GXNetworkLocationProvider::getCellByUarfcnPsc(double latitude, double longitude, double maxDistance,
                                                   int32_t uarfcn, int32_t psc, Cell& cell, GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  // Asks the server cache alone; cells known only locally are not considered, and nothing is
  // queried when there is no match.
  return gsmServer().getCellByUarfcnPsc(latitude, longitude, maxDistance, uarfcn, psc, cell, location);
}

void GXNetworkLocationProvider::getCellsForPNOffset(double latitude, double longitude, double radius,
                                                    int32_t pnOffset, CdmaCellLocationSet& cells) {
  GXMutexGuard guard(fMutex);
  cdmaServer().getCellsForPNOffset(latitude, longitude, radius, pnOffset, cells);
}

void GXNetworkLocationProvider::getNearbyLacs(const GXTypeLocation&, double, std::map<GXCell, GXTypeLocation>& cells) {
  GXLOG_ERROR("CELL_LOC: un-used function\n");
  cells.clear();
}

void GXNetworkLocationProvider::getNearbyCellsForLac(const GXTypeLocation&, double, const GXCell&,
                                                     std::map<GXCell, GXTypeLocation>& cells) {
  GXLOG_ERROR("CELL_LOC: un-used function\n");
  cells.clear();
}

// ---- clearing, data protection, metrics, listeners ----

void GXNetworkLocationProvider::clearQlsDatabaseEntries() {
  // Empties the server and local tables of the technologies present, the access-point store and
  // all pending maps. With the maps empty, an armed retry finds nothing to send.
  GXMutexGuard guard(fMutex);
  auto transaction = plat::ProcessTransaction::create("clearQlsDatabaseEntries");
  forEachPresentCache([](auto& cache) { cache.clearLocations(); });
  wifiCache()->clearLocations();
  fPendingGsmCells.clear();
  fPendingScdmaCells.clear();
  fPendingCdmaCells.clear();
  fPendingLteCells.clear();
  fPendingWifis.clear();
}

void GXNetworkLocationProvider::clearDatabaseEntriesByAge(double age) {
  // Runs from the purge timer, and applies the same age to the tables and to the pending maps.
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "Purging entries older than %.2fs.\n", age);
  forEachPresentCache([age](auto& cache) { cache.clearLocationsByAge(age); });
  wifiCache()->clearLocationsByAge(age);
  const double t = now();
  auto purge = [&](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      // The absolute value also removes entries stamped in the future after the clock was set
      // back. With age 100 and t = 1000, stamps of 900 and of 1150 both go (100 and 150), and 950
      // stays.
      const double entryAge = std::fabs(t - it->second);
      GXLOG(kCat, kGXLogStatus, "NETWORK: cleaning, curEntryAge, %.1lf, ageThreshold, %.1lf\n", entryAge, age);
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      it = entryAge >= age ? map.erase(it) : std::next(it);
    }
  };
  purge(fPendingGsmCells);
  purge(fPendingScdmaCells);
  purge(fPendingCdmaCells);
  purge(fPendingLteCells);
  purge(fPendingWifis);
}

void GXNetworkLocationProvider::handleDataProtectionStatusChanged(int32_t availability,
                                                                  const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  // Any state other than "available" counts as protected. The flag also decides whether neighbours
  // are asked for and whether unrequested LTE and Wi-Fi answers are kept.
  fDataProtectionEnabled = availability != GXDataProtectionManager_Type::kDataAvailable;
  GXLOG(kCat, kGXLogStatus, "Data protection is now %s\n", fDataProtectionEnabled ? "enabled" : "disabled");
  // Each cache is told the last location before it is switched, so it already has the place when
  // setCacheEnabled runs. Keep the two sweeps in this order.
  wifiCache()->setLastLocation(location);
  wifiCache()->setCacheEnabled(fDataProtectionEnabled);
  forEachPresentCache([&](auto& cache) { cache.setLastLocation(location); });
  forEachPresentCache([&](auto& cache) { cache.setCacheEnabled(fDataProtectionEnabled); });
  // The old file belongs to the complete protection class, so its tables are dropped only once
  // data is reported available.
  if (!fDataProtectionEnabled) migrateQlsTables();
}

void GXNetworkLocationProvider::migrateQlsTables() {
  // Done once per process. The flag is set only after the drop has succeeded, so later reports of
  // available data return here at once.
  if (gQlsTablesMigrated) return;
  GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                       "Dropping old wifi QLS tables from class A database.",
                       [](GX::Log::JSON::object_ostream&) {});
  try {
    wifiCache()->dropTablesFromClassADatabase(classADatabasePath());
  } catch (const GXNoSqliteConnectionError& error) {
    // Left clear: the next report of available data tries again.
    GX::Log::writeRecord("QLS", kGXLogError, __PRETTY_FUNCTION__, 0,
                         "Failed to drop old wifi QLS tables from class A database.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("error", error.what()); });
    return;
  }
  gQlsTablesMigrated = true;
  GX::Log::writeRecord("QLS", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                       "Dropped old wifi QLS tables from class A database.",
                       [](GX::Log::JSON::object_ostream&) {});
}

void GXNetworkLocationProvider::copyLocationToLockedCache(const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  const auto line = [&](const char* phase) {
    GXLOG(kCat, kGXLogStatus,
          "DB: transferDataToCacheNow, %s, location, %.8lf, %.8lf, unc, %.1lf, fDataProtectionEnabled, %d\n", phase,
          location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
          fDataProtectionEnabled);
  };
  line("start");
  // Copies only while the data is available; with protection on, the call does nothing but write
  // its two log lines.
  if (!fDataProtectionEnabled) wifiCache()->copyVodeduzuZataToLockedCacheNow(location, nullptr);
  line("end");
}

bool GXNetworkLocationProvider::resetBoundingBoxes() {
  GXMutexGuard guard(fMutex);
  // Just the server tables are treated below. The local tables are not touched by this call.
  const uint32_t mask = GXPlatformInfo::instance().getProviders();
  GXLOG(kCat, kGXLogStatus, "resetBoundingBoxes for 0x%x\n", mask);
  bool result = true;
  // Stops at the first cell cache that fails; the Wi-Fi boxes are reset
  // in every case.
  if (result && hasTechnology(kTechGsm)) result = gsmServer().resetBoundingBoxes();
  if (result && hasTechnology(kTechScdma)) result = scdmaServer().resetBoundingBoxes();
  if (result && hasTechnology(kTechCdma)) result = cdmaServer().resetBoundingBoxes();
  if (result && hasTechnology(kTechLte)) result = lteServer().resetBoundingBoxes();
  // Run on a line of its own, because in "result && ..." a failed cell cache would make the &&
  // skip this call.
  const bool wifi = wifiCache()->resetBoundingBoxes();
  return result && wifi;
}

// Reading resets the counters, so each call reports what happened since the last one. A second
// reader would take counts away from the first.
void GXNetworkLocationProvider::getMetric(GXDaemonStats_Type::LocationNetworkQueries& record) {
  GXMutexGuard guard(fMutex);
  record.cellsQueried = fCellsQueried;
  record.wifisQueried = fWifisQueried;
  record.locationsQueried = fLocationsQueried;
  record.totalRequests = fTotalRequests;
  record.totalRequestsSuccessful = fTotalRequestsSuccessful;
  GXLOG(kCat, kGXLogStatus,
        "NETWORK: stats: cellsQueried, %d, wifisQueried, %d, locationsQueried, %d, totalRequests, %d, "
        "totalRequestsSuccessful, %d\n",
        fCellsQueried, fWifisQueried, fLocationsQueried, fTotalRequests, fTotalRequestsSuccessful);
  fCellsQueried = fWifisQueried = fLocationsQueried = fTotalRequests = fTotalRequestsSuccessful = 0;
}

// The set holds bare pointers that the Wi-Fi handlers call, so a listener must be removed before
// it is destroyed. Adding one twice has no further effect. Listeners are called from loops over
// this set and under the provider's mutex; because the mutex is recursive it would not stop a
// callback from changing the set under the loop, so callbacks must not add or remove listeners.
bool GXNetworkLocationProvider::addServerResponseListener(ServerResponseListener* listener) {
  GXMutexGuard guard(fMutex);
  fServerResponseListeners.insert(listener);
  return true;
}

bool GXNetworkLocationProvider::removeServerResponseListener(ServerResponseListener* listener) {
  GXMutexGuard guard(fMutex);
  fServerResponseListeners.erase(listener);
  return true;
}

bool GXNetworkLocationProvider::hasServerResponseListener(ServerResponseListener* listener) {
  GXMutexGuard guard(fMutex);
  return fServerResponseListeners.count(listener) != 0;
}

// A reset clears the caches whatever the state. A status notification clears them for every state
// except 1. The clearing includes local rows and pending keys, so nothing is retried afterwards.
void GXNetworkLocationProvider::onManagerNotification(int32_t notification, int32_t locationServicesState) {
  GXMutexGuard guard(fMutex);
  if (notification == GXClientManager_Type::kNotificationReset) {
    GXLOG(kCat, kGXLogWarning, "Location Services reset, clearing all local cache\n");
    clearQlsDatabaseEntries();
  } else if (notification == GXClientManager_Type::kNotificationLocationServicesStatus &&
             locationServicesState != 1) {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, clearing all local cache\n");
    clearQlsDatabaseEntries();
  }
}

void GXNetworkLocationProvider::onCompanionNotification(int32_t notification, bool connected) {
  GXLOG(kCat, kGXLogStatus, "NETWORK: companion notification, %d\n", notification);
  GXMutexGuard guard(fMutex);
  if (notification == GXCompanionNotifier_Type::kNotificationConnectionUpdate) {
    fCompanionConnected = connected;
    GXLOG(kCat, kGXLogStatus, "NETWORK: companion connected, %d\n", fCompanionConnected);
  } else {
    GXLOG(kCat, kGXLogWarning, "NETWORK: unhandled companion notification, %d\n", notification);
  }
}

// ---- answers ----

void GXNetworkLocationProvider::onLocationRequesterCellLocationSeries(bool begin, int32_t, int32_t) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: start sequence, This, %p\n", static_cast<void*>(this));
  GXMutexGuard guard(fMutex);
  if (begin) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: beginning cell database %s\n", fTransactionsEnabled ? "transaction" : "series");
    // A second begin before the end changes nothing: neither the lock nor the transactions nest.
    // All four server tables take part, without asking which technologies the platform has.
    if (fTransactionsEnabled && !fCellTransaction) {
      // The lock is held one more level until the end of the series.
      fMutex.lock();
      fCellTransaction = true;
      gsmServer().beginTransaction();
      scdmaServer().beginTransaction();
      cdmaServer().beginTransaction();
      lteServer().beginTransaction();
    }
    return;
  }
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: ending cell database %s (%lu cells still pending)\n",
        fTransactionsEnabled ? "transaction" : "series", static_cast<unsigned long>(pendingCellCount()));
  // Tests the state and not the setting, so that the extra lock level is released exactly when a
  // begin took it. The unlock comes after the four transactions are closed; the guard of this call
  // still holds its own level.
  if (fCellTransaction) {
    gsmServer().endTransaction();
    scdmaServer().endTransaction();
    cdmaServer().endTransaction();
    lteServer().endTransaction();
    fCellTransaction = false;
    fMutex.unlock();
  }
  // After the transactions have ended, so that a mismatch noted while storing is dumped outside
  // them.
  dumpIfMismatched();
}

// The common end of every cell answer. A null location means the server does not know the cell. In
// that case an empty location is written, so that the cell is remembered as asked.
template <typename Record, typename Db, typename Less>
void GXNetworkLocationProvider::storeAnswer(const Record& key, const GXTypeLocation* location, Db& server,
                                            PendingMap<Record, Less>& pending, int32_t tag, bool publishIt) {
  if (locationServicesEnabled()) {
    if (location != nullptr) {
      // Only rows actually written count; the total is reported when the request finishes.
      if (server.setLocation(key, *location)) ++fCellsStored;
      // Reads the row just written back and compares it, for debugging. LTE is left out at compile
      // time.
      if constexpr (!std::is_same_v<Record, LteCell>) {
        if (fDebugSQLQueries) {
          GXTypeLocation readBack;
          server.getLocation(key, readBack);
          _debug_verifyLocations(*location, readBack);
        }
      }
    } else {
      GXTypeLocation unknown;
      // The time is what gives this row its use: recentlyKnown sees it and keeps the cell from
      // being asked again until kMinAgeBeforeRequery has passed. Such rows are not counted as
      // stored.
      unknown.timestamp = now();
      server.setLocation(key, unknown);
    }
  } else {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, not storing location entry\n");
  }
  // The key goes even when nothing was stored, because the server has answered and a retry would
  // bring the same. Erasing a key that was never pending, such as a neighbour, does no harm.
  pending.erase(key);
  if (publishIt) publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseCell, tag);
}

void GXNetworkLocationProvider::onLocationRequesterCellLocation(const Cell& cell, const GXTypeLocation& location,
                                                                int32_t, int32_t tag) {
  GXMutexGuard guard(fMutex);
  // The answer's channel and signal fields are cleared so that the row is written under the key
  // that keysToAsk looks up.
  const Cell key = serverKey(cell);
  // Logged before storing, so the count in the line is the number of rows stored before this one.
  logLocatedCell(key, location, gsmServer());
  storeAnswer(key, &location, gsmServer(), fPendingGsmCells, tag, true);
}

void GXNetworkLocationProvider::logLocatedCell(const Cell& key, const GXTypeLocation& location,
                                               GXCellEncryptedVodeduzuZatabase& table) {
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MCC,%03d,MNC,%03d,LAC,0x%x,CI,0x%x,Confidence,%d,Count,%d,lock,%d,"
        "table,%s,db,%s\n",
        "Network-Cell", 1, location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
        key.MCC, key.MNC, key.LAC, key.CI, location.confidence, fCellsStored, -1, table.tableName().c_str(),
        table.databaseLabel());
}

void GXNetworkLocationProvider::logUnknownCell(const char* area, int32_t mcc, int32_t mnc, int32_t lac, int32_t ci) {
  // Position 0, 0 with accuracy -1 and "Pos,0" marks an answer without a place; located cells log
  // "Pos,1".
  GXLOG("LOCATION", kGXLogStatus, "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MCC,%03d,MNC,%03d,%s,0x%x,CI,0x%x,\n",
        "Network-Cell", 0, 0.0, 0.0, -1.0, mcc, mnc, area, static_cast<unsigned>(lac), static_cast<unsigned>(ci));
}

void GXNetworkLocationProvider::onLocationRequesterCellLocationUnknown(const Cell& cell, int32_t, int32_t tag) {
  GXMutexGuard guard(fMutex);
  const Cell key = serverKey(cell);
  logUnknownCell("LAC", key.MCC, key.MNC, key.LAC, key.CI);
  // The last argument keeps quiet: clients get no notification for a single unknown cell, only the
  // one for the finished request.
  storeAnswer(key, nullptr, gsmServer(), fPendingGsmCells, tag, false);
}

void GXNetworkLocationProvider::onLocationRequesterScdmaCellLocation(const ScdmaCell& cell,
                                                                     const GXTypeLocation& location, int32_t,
                                                                     int32_t tag) {
  GXMutexGuard guard(fMutex);
  // Reduced to the Cell part, which is the key type of both the table and the pending map for
  // TD-SCDMA.
  const Cell key = serverKey(static_cast<const Cell&>(cell));
  logLocatedCell(key, location, scdmaServer());
  storeAnswer(key, &location, scdmaServer(), fPendingScdmaCells, tag, true);
}

void GXNetworkLocationProvider::onLocationRequesterScdmaCellLocationUnknown(const ScdmaCell& cell, int32_t,
                                                                            int32_t tag) {
  GXMutexGuard guard(fMutex);
  const Cell key = serverKey(static_cast<const Cell&>(cell));
  logUnknownCell("LAC", key.MCC, key.MNC, key.LAC, key.CI);
  storeAnswer(key, nullptr, scdmaServer(), fPendingScdmaCells, tag, false);
}

void GXNetworkLocationProvider::onLocationRequesterCdmaCellLocation(const CdmaCell& cell,
                                                                    const GXTypeLocation& location, int32_t,
                                                                    int32_t tag) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: server response cell(%s) loc (%lf %lf) acc(%lf)\n", cell.toString().c_str(),
        location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy);
  // The line above shows the answer as it came, the record below the key under which it is stored.
  const CdmaCell key = serverKey(cell);
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MCC,%03d,MNC,%03d,SID,%03d,NID,%03d,BSID,%03d,Confidence,%d,"
        "Count,%d,lock,%d,table,%s,db,%s\n",
        "Network-Cell", 1, location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
        key.MCC, key.MNC, key.SID, key.NID, key.BSID, location.confidence, fCellsStored, -1,
        cdmaServer().tableName().c_str(), cdmaServer().databaseLabel());
  storeAnswer(key, &location, cdmaServer(), fPendingCdmaCells, tag, true);
}

void GXNetworkLocationProvider::onLocationRequesterCdmaCellLocationUnknown(const CdmaCell& cell, int32_t,
                                                                           int32_t tag) {
  GXMutexGuard guard(fMutex);
  const CdmaCell key = serverKey(cell);
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MCC,%03d,MNC,%03d,SID,%03d,NID,%03d,BSID,%03d\n", "Network-Cell", 0,
        0.0, 0.0, -1.0, key.MCC, key.MNC, key.SID, key.NID, key.BSID);
  storeAnswer(key, nullptr, cdmaServer(), fPendingCdmaCells, tag, false);
}

void GXNetworkLocationProvider::onLocationRequesterLteCellLocation(const LteCell& cell, const GXTypeLocation& location,
                                                                   int32_t type, int32_t tag) {
  GXMutexGuard guard(fMutex);
  const LteCell key = serverKey(cell);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: server response lte cell, %s, location, %s\n", key.toString().c_str(),
        GXTypeLocationDescription(location).c_str());
  // The record comes first: an answer dropped below still says what the server told.
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MCC,%03d,MNC,%03d,TAC,0x%x,CI,0x%x,Confidence,%d,Count,%d,lock,%d,"
        "table,%s,db,%s\n",
        "Network-Cell", 1, location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
        key.MCC, key.MNC, static_cast<unsigned>(key.TAC), static_cast<unsigned>(key.CI), location.confidence,
        fCellsStored, -1, lteServer().tableName().c_str(), lteServer().databaseLabel());
  // While data is protected, an LTE answer is kept only if it was asked for: its key is pending or
  // the request was a nearby one. Otherwise it is neither stored nor published. GSM, TD-SCDMA and
  // CDMA have no such test; Wi-Fi has one of its own.
  if (type != GXNetworkLocationRequester::kRequestTypeNearby && fDataProtectionEnabled &&
      fPendingLteCells.find(key) == fPendingLteCells.end()) {
    GXLOG(kCat, kGXLogWarning,
          "Ignoring LTE cell %s because it was not explicitly requested and data protection is enabled\n",
          key.toString().c_str());
    return;
  }
  GXLOG(kCat, kGXLogStatus, "NETWORK: pending, known, before, %lu, cell, %s\n",
        static_cast<unsigned long>(fPendingLteCells.size()), key.toString().c_str());
  storeAnswer(key, &location, lteServer(), fPendingLteCells, tag, true);
  GXLOG(kCat, kGXLogStatus, "NETWORK: pending, known, after, %lu, cell, %s\n",
        static_cast<unsigned long>(fPendingLteCells.size()), key.toString().c_str());
}

void GXNetworkLocationProvider::onLocationRequesterLteCellLocationUnknown(const LteCell& cell, int32_t, int32_t tag) {
  GXMutexGuard guard(fMutex);
  const LteCell key = serverKey(cell);
  logUnknownCell("TAC", key.MCC, key.MNC, key.TAC, key.CI);
  GXLOG(kCat, kGXLogStatus, "NETWORK: pending, unknown, before, %lu, cell, %s\n",
        static_cast<unsigned long>(fPendingLteCells.size()), key.toString().c_str());
  storeAnswer(key, nullptr, lteServer(), fPendingLteCells, tag, false);
  GXLOG(kCat, kGXLogStatus, "NETWORK: pending, unknown, after, %lu, cell, %s\n",
        static_cast<unsigned long>(fPendingLteCells.size()), key.toString().c_str());
}

// Brackets the access-point answers of one response. The store's mutex is held from begin to end,
// and since each wifiCache() call in between locks it again, it must be recursive.
void GXNetworkLocationProvider::onLocationRequesterWifiLocationSeries(bool begin, int32_t, int32_t) {
  GXMutexGuard guard(fMutex);
  if (begin) {
    GXLOG(kCat, kGXLogStatus, "beginning wifi database %s\n", fTransactionsEnabled ? "transaction" : "series");
    if (fTransactionsEnabled) {
      // The store stays locked for the series, which runs in this task.
      GXWifiAccessPointLocationRepository::databaseMutex().lock();
      try {
        wifiCache()->beginTransaction();
        // Set after beginTransaction has succeeded. If that throws, the flag stays clear and the
        // mutex is given back at once, so the end of the series will neither close a transaction
        // nor unlock a second time.
        fWifiTransaction = true;
      } catch (const GXNoSqliteConnectionError& e) {
        GXWifiAccessPointLocationRepository::databaseMutex().unlock();
        // The series goes on without a transaction.
        GXLOG(kCat, kGXLogWarning, "wifi series without transaction, %s\n", e.what());
      }
    }
    // Listeners hear of the series with or without a transaction. With one, they are called while
    // the store is locked.
    for (ServerResponseListener* l : fServerResponseListeners) l->beginSeries();
    return;
  }
  GXLOG(kCat, kGXLogStatus, "ending wifi database %s (%lu wifis still pending)\n",
        fTransactionsEnabled ? "transaction" : "series", static_cast<unsigned long>(fPendingWifis.size()));
  if (fWifiTransaction) {
    // A failure to close the transaction is logged and does not stop the rest: the unlock below
    // the handler runs in both cases, as otherwise the other silos would wait for the store
    // forever.
    fWifiTransaction = false;
    try {
      wifiCache()->endTransaction();
    } catch (const GXNoSqliteConnectionError& e) {
      GXLOG(kCat, kGXLogWarning, "wifi series end without transaction, %s\n", e.what());
    }
    GXWifiAccessPointLocationRepository::databaseMutex().unlock();
  }
  dumpIfMismatched();
  // Told last, after the transaction is closed and the series' lock on the store is given back.
  for (ServerResponseListener* l : fServerResponseListeners) l->endSeries();
}

void GXNetworkLocationProvider::onLocationRequesterWifiLocation(const std::string& mac,
                                                                const GXNetworkLocationRequester::WifiResponse& r,
                                                                int32_t type, int32_t tag) {
  GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0, "QLS Response returned.",
                       [&](GX::Log::JSON::object_ostream& record) { record.write("mac", mac, "location", r.location); });
  // Read once, so that the two tests below cannot see different states. They differ for a state
  // that is neither enabled nor disabled: listeners are then told of the answer, but it is not
  // stored.
  const int state = GXCommonGetLocationServicesState();
  GXMutexGuard guard(fMutex);
  const bool nearby = type == GXNetworkLocationRequester::kRequestTypeNearby;
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MAC,%s,Confidence,%d,Altitude,%.2f,VerticalAccuracy,%.2f,Count,%d,"
        "Score,%d,Channel,%d,Altitude,%.2lf,reach,%d,infoMask,%u,lock,%d,isNearbyQuery,%d\n",
        "Network-WiFi", 1, r.location.coordinate.latitude, r.location.coordinate.longitude,
        r.location.horizontalAccuracy, GXLogBounded(mac).c_str(), r.location.confidence, r.location.altitude,
        r.location.verticalAccuracy, fWifisStored, r.score, r.channel, r.location.altitude, r.reach, r.infoMask, -1,
        nearby);
  // Listeners come before the protection test, so they also hear of access points that are then
  // ignored and not stored.
  if (state != kGXLocationServicesDisabled) {
    for (ServerResponseListener* l : fServerResponseListeners) l->macAddressResolved(mac, r, nearby);
  }
  // Looked up after the listeners have run, so that nothing they do to the map can leave this
  // iterator stale. It is used once more at the end, and no step in between changes the map.
  auto pending = fPendingWifis.find(mac);
  // The Wi-Fi form of the LTE rule: with protection on, an answer counts only if its address is
  // pending or a nearby query was made. An ignored answer is not published.
  if (!nearby && fDataProtectionEnabled && pending == fPendingWifis.end()) {
    GXLOG(kCat, kGXLogWarning,
          "Ignoring WiFi AP %s because it was not explicitly requested and data protection is enabled\n",
          GXLogBounded(mac).c_str());
    return;
  }
  if (state == kGXLocationServicesEnabled) {
    const auto parsed = transit::GXMacAddress::tryFromColonSeparatedString(mac);
    if (!parsed.ok) {
      // The server's text, not ours: reported and skipped, never thrown.
      GXLOG_ERROR("wifi answer with a malformed mac, %s\n", parsed.error.c_str());
    } else if (wifiCache()->save(GXWifiVodeduzuZatabaseEntry(parsed.address, r.location, r.score, r.channel, r.reach,
                                                            static_cast<int32_t>(r.infoMask)))) {
      // Counts successful saves only. The sum is reported, and set back, when the request
      // finishes.
      ++fWifisStored;
    }
    if (parsed.ok && fDebugSQLQueries) {
      if (auto found = wifiCache()->findByMacAddress(parsed.address)) {
        _debug_verifyLocations(r.location, found->getLocation());
      } else {
        // Nothing to compare with (the insert failed): reported, not checked.
        GXLOG(kCat, kGXLogWarning, "read-back found no entry for %s\n", GXLogBounded(mac).c_str());
      }
    }
  } else {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, not storing location entry\n");
  }
  // The entry goes even if the address was malformed or the save failed, so such an answer does
  // not lead to a retry. Clients are notified in those cases as well.
  if (pending != fPendingWifis.end()) fPendingWifis.erase(pending);
  publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseWifi, tag);
}

void GXNetworkLocationProvider::onLocationRequesterWifiLocationUnknown(
    const std::string& mac, const GXNetworkLocationRequester::WifiResponse& r, int32_t, int32_t) {
  // Saved so that the access point is remembered as asked. Unlike storeAnswer, no time is set
  // here: the entry keeps the location the response brought, and its timestamp decides when
  // queryLocations asks again. Listeners and clients are not told, and nothing is counted.
  GXMutexGuard guard(fMutex);
  GXLOG("LOCATION", kGXLogStatus, "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,MAC,%s,infoMask,0x%x\n", "Network-WiFi",
        0, 0.0, 0.0, -1.0, GXLogBounded(mac).c_str(), r.infoMask);
  if (locationServicesEnabled()) {
    const auto parsed = transit::GXMacAddress::tryFromColonSeparatedString(mac);
    if (!parsed.ok) {
      GXLOG_ERROR("wifi answer with a malformed mac, %s\n", parsed.error.c_str());
    } else {
      wifiCache()->save(GXWifiVodeduzuZatabaseEntry(parsed.address, r.location, r.score, r.channel, r.reach,
                                                   static_cast<int32_t>(r.infoMask)));
    }
  } else {
    GXLOG(kCat, kGXLogWarning, "Location Services disabled, not storing location entry\n");
  }
  fPendingWifis.erase(mac);
}

void GXNetworkLocationProvider::onLocationRequesterResponse(double roundTripTime,
                                                            const GXNetworkLocationRequester::ResponseHeaders& headers,
                                                            int32_t, int32_t) {
  GXMutexGuard guard(fMutex);
  // Logged before the count is raised, so the line shows the number of earlier responses.
  GXLOG(kCat, kGXLogStatus, "NETWORK: stats: onLocationRequesterResponse, %d\n", fTotalRequestsSuccessful);
  ++fTotalRequestsSuccessful;
  // The server's clock counts only when TLS vouched for the server.
  double serverTime = 0;
  if (headers.peerVerified && headers.fields &&
      GXCommonGetTimeFromHttpHeaderAndRtt(headers.fields, roundTripTime, serverTime) == 1) {
    plat::timeservice::submitSourceTime(plat::timeservice::Source::kLocationServer, serverTime, kServerTimeUncertainty);
  }
}

// Ends a failed request in one of three ways: retries used up, retry armed, or no network. The
// stored-row counts are cleared at the end, so that rows of the failed request are not reported
// with the next one.
void GXNetworkLocationProvider::onLocationRequesterLocationError(int32_t, int32_t tag) {
  GXMutexGuard guard(fMutex);
  fReachability = readReachability();
  GXLogStatusAndNotice(kCat, __PRETTY_FUNCTION__,
                       "NETWORK: no response from server, reachability, %d, queryRetries, %d\n", fReachability,
                       fQueryRetries);
  powerEvent({{"queryFailed", static_cast<size_t>(tag)},
              {"p1", fPendingGsmCells.size()},
              {"p2", fPendingCdmaCells.size()},
              {"p3", fPendingLteCells.size()},
              {"p4", fPendingWifis.size()}});
  // Must come before scheduleRetryTimer: isRetryTimerNeeded refuses while fRequeryTag still names
  // a requery, and no further retry would be armed.
  if (tag == fRequeryTag) fRequeryTag = -1;
  fLocationRequestsOut.erase(tag);
  fPowerAssertion->releasePowerAssertion();
  // Reached when an earlier failure already brought the count to the limit. The pending keys are
  // cut down but not thrown away, so a later query's success or a return of the network can still
  // send them.
  if (fQueryRetries > kRetryLimit - 1) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: retry count %d exceeded %d - not retrying\n", fQueryRetries, kRetryLimit);
    trimPendingQueries();
    cancelRetryTimer("max.retries");
    publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseError, tag);
  } else if (fReachability != 0) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: retry query, %d, %d\n", fQueryRetries, kRetryLimit);
    // The first failure opens the window in which retries are allowed; later ones leave its start
    // alone.
    if (fQueryRetries == 0) fRetrySequenceStart = now();
    // Raised before the timer is armed, since the delay and the limit are both taken from the new
    // count. When the count gets to kRetryLimit here, isRetryTimerNeeded says no and clients are
    // told of an error instead of a retry.
    ++fQueryRetries;
    scheduleRetryTimer("retry.query");
    // The failure that reaches the limit arms nothing, so it says so.
    publish(fQueryRetries >= kRetryLimit ? GXNetworkLocationProvider_Type::kNotificationQueryResponseError
                                         : GXNetworkLocationProvider_Type::kNotificationQueryResponseRetry,
            tag);
  } else {
    GXLOG(kCat, kGXLogStatus, "NETWORK: data reachability is not available - not retrying\n");
    trimPendingQueries();
    // Putting the count at the limit keeps scheduleRetryTimer from arming until something sets it
    // back, such as a finished request or onStatusNotification after a long enough pause.
    fQueryRetries = kRetryLimit;
    cancelRetryTimer("no.data.reachability");
    publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseError, tag);
  }
  fCellsStored = 0;
  fWifisStored = 0;
}

// Nothing is pending for a nearby query, so there is nothing to retry. The release matches the
// assertion taken in queryNearbys.
void GXNetworkLocationProvider::onLocationRequesterNearbyError(int32_t, int32_t tag) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "NETWORK: query failed for nearbys - not retrying\n");
  fCellsStored = 0;
  fWifisStored = 0;
  publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseError, tag);
  fPowerAssertion->releasePowerAssertion();
}

void GXNetworkLocationProvider::onLocationRequesterFinished(int32_t, int32_t tag) {
  GXMutexGuard guard(fMutex);
  // Copies are kept because the members are set back between the notifications, and each of the
  // three is to carry both totals.
  const int32_t wifis = fWifisStored;
  const int32_t cells = fCellsStored;
  // Cleared before resetRetryCounters at the end, which can arm a timer only when no requery is
  // out.
  if (tag == fRequeryTag) fRequeryTag = -1;
  fLocationRequestsOut.erase(tag);
  GXLOG(kCat, kGXLogStatus, "NETWORK: query: finished, tag, %d, cells, %d, wifis, %d\n", tag, cells, wifis);
  // Done here as well as in resetRetryCounters, because that method returns early when it ran a
  // short time ago.
  fQueryRetries = 0;
  // Up to three notifications go out, the general one last. With 3 cells and no access points
  // stored, clients get "finished cells" and then "finished", both with counts 3 and 0.
  if (fCellsStored >= 1) {
    publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedCells, tag, wifis, cells);
    fCellsStored = 0;
  }
  if (fWifisStored >= 1) {
    publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedWifis, tag, wifis, cells);
    fWifisStored = 0;
  }
  publish(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinished, tag, wifis, cells);
  fPowerAssertion->releasePowerAssertion();
  // The answer may have left out some keys that were asked. This starts a new retry series for
  // whatever is still pending.
  resetRetryCounters("onLocationRequesterFinished");
}

int32_t GXNetworkLocationProvider::powerAssertionCount() const { return fPowerAssertion->refCount(); }

// ---- retries ----

bool GXNetworkLocationProvider::_debug_verifyLocations(const GXTypeLocation& a, const GXTypeLocation& b) {
  // A side without a position has nothing to compare. Written as a negated >=, the test also takes
  // a NaN accuracy as "no position".
  if (!(a.horizontalAccuracy >= 0) || !(b.horizontalAccuracy >= 0)) return true;
  // Exact comparison is meant: the value was just written and should be read back unchanged, so a
  // tolerance would hide what is being looked for.
  if (a.coordinate.latitude == b.coordinate.latitude && a.coordinate.longitude == b.coordinate.longitude &&
      a.horizontalAccuracy == b.horizontalAccuracy && a.timestamp == b.timestamp) {
    return true;
  }
  GXLOG_ERROR("mismatch, a, %s\n", GXTypeLocationDescription(a).c_str());
  GXLOG_ERROR("mismatch, b, %s\n", GXTypeLocationDescription(b).c_str());
  // Only noted here. The dump waits for dumpIfMismatched at the end of the series, and several
  // mismatches in a series lead to one dump.
  fVerifyMismatch = true;
  GXLogFlush();
  return false;
}

void GXNetworkLocationProvider::dumpIfMismatched() {
  if (!fVerifyMismatch) return;
  GXLOG(kCat, kGXLogStatus, "dumping in memory db...\n");
  GXDataProtectionManagerSyncGet([](GXDataProtectionManager* m) {
    if (m) m->dumpInMemoryDatabase();
  });
  fVerifyMismatch = false;
}

void GXNetworkLocationProvider::trimPendingQueries() {
  GXMutexGuard guard(fMutex);
  // Nothing to do when all five maps are below the limit. If one reaches it, all are passed
  // through the trim, which leaves the small ones as they are.
  if (fPendingGsmCells.size() < kTrimSize && fPendingScdmaCells.size() < kTrimSize &&
      fPendingCdmaCells.size() < kTrimSize && fPendingLteCells.size() < kTrimSize && fPendingWifis.size() < kTrimSize) {
    return;
  }
  GXLOG(kCat, kGXLogStatus, "trimming pending gsm, %lu, scdma, %lu, cdma, %lu, lte, %lu, wifis, %lu, to, %d\n",
        static_cast<unsigned long>(fPendingGsmCells.size()), static_cast<unsigned long>(fPendingScdmaCells.size()),
        static_cast<unsigned long>(fPendingCdmaCells.size()), static_cast<unsigned long>(fPendingLteCells.size()),
        static_cast<unsigned long>(fPendingWifis.size()), static_cast<int>(kTrimSize));
  auto trim = [](auto& map) {
    while (map.size() > kTrimSize) map.erase(map.begin());
  };
  // Entries go from the front of each map, which is key order and not age. A map of kTrimSize + 3
  // entries loses its three smallest keys.
  trim(fPendingGsmCells);
  trim(fPendingScdmaCells);
  trim(fPendingCdmaCells);
  trim(fPendingLteCells);
  trim(fPendingWifis);
}

std::string GXNetworkLocationProvider::pendingMapSizes() const {
  char text[128];
  // Wi-Fi comes first here, unlike in the other log lines. Five 64-bit sizes of up to 20 digits
  // and four separators of 2 make at most 108 characters, so the buffer holds them.
  std::snprintf(text, sizeof text, "%zu, %zu, %zu, %zu, %zu", fPendingWifis.size(), fPendingGsmCells.size(),
                fPendingScdmaCells.size(), fPendingCdmaCells.size(), fPendingLteCells.size());
  return text;
}

// A retry needs something pending, no requery on its way, a count below the limit, an open time
// window and a server. It only judges; scheduleRetryTimer acts on the result.
bool GXNetworkLocationProvider::isRetryTimerNeeded() {
  GXMutexGuard guard(fMutex);
  const bool pending = pendingCellCount() + fPendingWifis.size() > 0;
  // With the absolute value, a clock set far back closes the window too, instead of keeping it
  // open until the clock has caught up.
  const double since = std::fabs(now() - fRetrySequenceStart);
  // Without a server a requery could never be sent.
  const bool needed = pending && fRequeryTag == -1 && fQueryRetries < kRetryLimit && since <= kRetryWindow &&
                      fLocationRequester->hasServer();
  GXLOG(kCat, kGXLogStatus,
        "NETWORK: areQueryRetriesNeeded, fQueryRetries, %d, pending, %s, currentRetry, %d, "
        "sinceRetrySequenceStart, %.2lf, needed, %d\n",
        fQueryRetries, pendingMapSizes().c_str(), fRequeryTag, since, needed);
  return needed;
}

void GXNetworkLocationProvider::scheduleRetryTimer(const char* reason) {
  GXMutexGuard guard(fMutex);
  // One timer at a time. A second call leaves the first timer and its delay as they are, even if
  // the count has changed since.
  if (fRetryTimer) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: scheduleRetryTimer, retry timer already scheduled\n");
    return;
  }
  double interval = -1;
  const bool needed = isRetryTimerNeeded();
  if (needed) {
    // The plain setting waits 10 each time. The exponential one grows by a factor of 8 per
    // failure, times a random factor from 1 up to 2: a count of 0 gives 1 to 2, 1 gives 8 to 16, 2
    // gives 64 to 128. The random part keeps devices that failed together from coming back
    // together.
    interval = 10;
    if (fIsExponentialRetryTimer) {
      // One generator for the process, seeded at its first use; it is reached only with the
      // provider's mutex held.
      static std::mt19937_64 random{std::random_device{}()};
      std::uniform_real_distribution<double> r(0.0, 1.0);
      interval = std::pow(8.0, std::min(fQueryRetries, kRetryLimit)) * (1.0 + r(random));
    }
    // The timer fires in the service's silo, where alone the requester is called.
    fRetryTimer = fSilo->newTimer();
    // The handler holds a bare pointer to the provider, so the timer has to be invalidated before
    // the provider goes; the destructor and cancelRetryTimer do this.
    fRetryTimer->setHandler([this] { onRetryTimer(); });
    fRetryTimer->setNextFireAfterDelay(interval);
  } else {
    // No timer can exist at this point, because the method returned above if there was one. The
    // call only leaves its trace in the log.
    cancelRetryTimer("scheduleRetryTimer");
  }
  fRetryInterval = interval;
  GXLOG(kCat, kGXLogStatus,
        "NETWORK: scheduleRetryTimer, %s, %p, fQueryRetries, %d, pending, %s, timerInterval, %.1lf, "
        "isTimerNeeded, %d\n",
        reason, static_cast<void*>(this), fQueryRetries, pendingMapSizes().c_str(), interval, needed);
}

void GXNetworkLocationProvider::cancelRetryTimer(const char* reason) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "NETWORK: cancelRetryTimer, %s, %p, fQueryRetries, %d, pending, %s\n", reason,
        static_cast<void*>(this), fQueryRetries, pendingMapSizes().c_str());
  // Resetting the pointer is as important as stopping the timer: a non-null fRetryTimer means
  // "armed" to scheduleRetryTimer and isQueryPending.
  if (fRetryTimer) {
    fRetryTimer->invalidate();
    fRetryTimer.reset();
  } else {
    GXLOG(kCat, kGXLogStatus, "NETWORK: cancelRetryTimer, no retry timer\n");
  }
}

void GXNetworkLocationProvider::onRetryTimer() {
  GXMutexGuard guard(fMutex);
  // A firing that was already on its way when the timer was cancelled ends here without sending
  // anything.
  if (!fRetryTimer) return;
  // The spent timer is removed before the requery. If it stayed, the failure of that requery could
  // not arm the next one.
  cancelRetryTimer("onRetryTimer");
  GXLOG(kCat, kGXLogStatus, "NETWORK: onRetryTimer, %s, %p, fQueryRetries, %d, pending, %s\n",
        "onRetryTimer", static_cast<void*>(this), fQueryRetries, pendingMapSizes().c_str());
  requeryLocations();
}

void GXNetworkLocationProvider::resetRetryCounters(const char* reason) {
  GXMutexGuard guard(fMutex);
  // Answers may finish in quick succession, and without this guard each would open a new series.
  // Inside the guard time nothing is changed and no timer is armed.
  const double since = std::fabs(now() - fLastRetryReset);
  if (since < kResetGuard) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: resetRetryCounters, sinceLastReset, %.1lf\n", since);
    return;
  }
  // Four maps here: TD-SCDMA is not named, as in the failure's power event.
  GXLOG(kCat, kGXLogStatus,
        "NETWORK: resetRetryCounters, %s, %p, fQueryRetries, %d, pending, %lu, %lu, %lu, %lu, sinceLastReset, %.1lf\n",
        reason, static_cast<void*>(this), fQueryRetries, static_cast<unsigned long>(fPendingWifis.size()),
        static_cast<unsigned long>(fPendingGsmCells.size()), static_cast<unsigned long>(fPendingCdmaCells.size()),
        static_cast<unsigned long>(fPendingLteCells.size()), since);
  // The count and the window are renewed before the timer is asked for, because isRetryTimerNeeded
  // judges by both.
  fQueryRetries = 0;
  fRetrySequenceStart = fLastRetryReset = now();
  scheduleRetryTimer("resetRetryCounters");
}

void GXNetworkLocationProvider::onStatusNotification(int32_t notification, int32_t previous, int32_t current) {
  GXMutexGuard guard(fMutex);
  if (notification != GXDaemonStatus_Type::kNotificationReachability) return;
  GXLOG(kCat, kGXLogStatus, "NETWORK: onStatusNotification, kNotificationReachability, from, %d, to, %d\n", previous,
        current);
  // Stored for every reachability change, including a loss, since query() refuses while this is 0.
  // The retry logic below concerns only the step from no network to some network.
  fReachability = current;
  fLocationRequester->setReachabilityHint(current);
  if (current == 0 || previous != 0) return;
  const double since = std::fabs(now() - fLastRetryTimestamp);
  // If the last requery lies far enough back, the series starts anew with count 0 and a new
  // window. If not, the old series goes on within its count and window, so a connection that comes
  // and goes quickly cannot win endless retries.
  if (since >= kReachabilityRestart) {
    GXLOG(kCat, kGXLogStatus, "NETWORK: reset retry counter, fQueryRetries, %d, sinceLastRetry, %.1lf\n",
          fQueryRetries, since);
    fQueryRetries = 0;
    // Needed along with the count: with the old start, the window would probably be closed and no
    // timer would be armed.
    fRetrySequenceStart = now();
    scheduleRetryTimer("onStatusNotification");
  } else if (fQueryRetries <= kRetryLimit - 1) {
    scheduleRetryTimer("onStatusNotification");
  }
}

// ---- vending ----

namespace GXNetworkLocationProvider_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  // Ties the client to this provider's service name, so that a caller needs to give only its
  // callback, context and silo.
  return std::make_unique<Client>(GXNetworkLocationProvider::kServiceName, std::move(silo), std::move(callback),
                                  context);
}
}  // namespace GXNetworkLocationProvider_Type

const GXIntersiloProtocol& GXNetworkLocationProviderProtocol::protocol() {
  // Built on first use and deliberately not destroyed, so a silo that is still working while the
  // process exits does not find a dead object. The language makes the first initialisation happen
  // once even with several threads.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXNetworkLocationProviderProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXNetworkLocationProviderProtocol, doAsync)
          .GX_INTERSILO_OP(GXNetworkLocationProviderProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXNetworkLocationProviderProtocol, syncgetDoSync)
          .build());
  return p;
}

const GXIntersiloProtocol& GXNetworkLocationProviderClientProtocol::protocol() {
  // Adds no operations of its own: what clients receive is what the general notifier protocol
  // defines.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXNetworkLocationProviderClientProtocol")
          .adopts(GXNotifierServiceClientProtocol::protocol())
          .build());
  return p;
}
