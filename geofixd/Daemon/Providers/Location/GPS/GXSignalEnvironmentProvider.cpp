/*
 * Turns location fixes into signal environment notifications and keeps the grid file behind them
 * up to date. A client's registration starts the location feed; each fix is looked up in the grid,
 * may start a download, and is passed on when its type is known. The file updater reports back to
 * the same object, which hands a finished download to a queue for unpacking and checking. The grid
 * path links the two halves: the queue replaces the file and the next fix reads it. One mutex
 * guards the registration and retry state.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider.h"

#include <cmath>
#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentDataManager.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"

namespace SE = GXSignalEnvironmentProvider_Type;
namespace LP = GXLocationProvider_Type;

namespace {

#define SE_STATUS(...) GXLOG("Generic", kGXLogStatus, __VA_ARGS__)

constexpr const char* kDownloadName = "gxsef.bin.gz";
constexpr const char* kGridName = "gxsef.bin";
constexpr double kDownloadTimeout = 20.0;
constexpr double kUpdateRate = 3628800;      // 42 days
constexpr double kWifiUpdateRate = 3628799;
// Used as the modulus of the random draw, so the largest spread is one less.
constexpr uint32_t kExpirySpread = 86400;    // the spread is 0 ... 86,399 s

double now() { return GXCommonGetCurrentReferenceTime(); }

}  // namespace

// Falls back to the default when nothing is configured or the value fails the test. The prefix is
// tested before the last character, so an empty string is refused before back() is called on it.
// The ending slash matters because the constructor appends the file name directly.
std::string GXSignalEnvironmentProvider::baseUrl() {
  std::string url = kDefaultUrl;
  std::string configured;
  if (!GXDaemonSettings::instance()->get("SignalEnvironmentURL", configured, -1)) return url;
  // Only an https base: the grid steers the Wi-Fi scans and the filter.
  if (configured.rfind("https://", 0) != 0 || configured.back() != '/') {
    GXLOG_ERROR("GXSE,SignalEnvironmentURL,%s,is not an https base ending in /; using %s\n",
                GXLogBounded(configured).c_str(), url.c_str());
    return url;
  }
  return configured;
}

// The seed is the clock in milliseconds, made positive and reduced below 2^32 because converting a
// double outside the range of uint32_t is undefined. Setting the lowest bit keeps it from being 0.
// The updater is given a bare pointer to fDownload and both callbacks are given this, which sets
// the order of teardown in the destructor.
GXSignalEnvironmentProvider::GXSignalEnvironmentProvider(std::shared_ptr<GXSilo> silo)
    : GXNotifier(kServiceName, silo),
      fDownload(std::make_unique<GXFileDownloadHttp>(silo, nullptr, nullptr, true)),
      fFileUpdate(std::make_unique<GXFileUpdate>(silo, &GXSignalEnvironmentProvider::onFileUpdate, this,
                                                 fDownload.get())),
      fRandom(static_cast<uint32_t>(std::fmod(std::fabs(now()) * 1000.0, 4294967296.0)) | 1u) {
  const std::string cache = GXDaemonCache::getCacheDirectory();
  fUrl = baseUrl() + kDownloadName;
  fCompressedPath = cache + kDownloadName;
  fGridPath = cache + kGridName;
  // A program without the location controller (a tool, a test) feeds fixes itself.
  if (!GXServiceVendor::isServiceEnabled("GXLocationController")) return;
  fLocationClient = GXLocationController_Type::Client::create(
      [](int32_t, const LP::Notification& n, const LP::NotificationData& d, void* context) {
        if (n == LP::kNotificationLocationLeech)
          static_cast<GXSignalEnvironmentProvider*>(context)->onLocationNotification(d.location);
      },
      this, silo);
}

// The updater is stopped and destroyed before fDownload, whose bare pointer it was given. The
// location client goes while the object it calls back into still exists.
GXSignalEnvironmentProvider::~GXSignalEnvironmentProvider() {
  shutdown();
  fFileUpdate->stop();
  fFileUpdate.reset();
  fDownload.reset();
  fLocationClient.reset();
}

// Returns whether a provider was reached, not whether a block was run: an empty block still gives
// true. The lambda holds ran and block by reference, so it must finish before syncget returns.
bool GXSignalEnvironmentProvider::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return false;
  bool ran = false;
  proxy->syncget(&GXSignalEnvironmentProviderProtocol::syncgetDoSync,
                 Block([&](GXSignalEnvironmentProvider* provider) {
                   ran = true;
                   if (block) block(provider);
                 }));
  return ran;
}

void GXSignalEnvironmentProvider::shutdown() {
  GXMutexGuard guard(fMutex);
  GXNotifier::shutdown();
  // The flag is cleared after unregistering, so the call from the destructor does nothing more
  // here if shutdown has already run.
  if (fLocationRegistered && fLocationClient) {
    fLocationClient->unregisterForNotification(LP::kNotificationLocationLeech);
    fLocationRegistered = false;
  }
}

std::string GXSignalEnvironmentProvider::notificationName(const SE::Notification& notification) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

// The caller must hold fMutex. The flag keeps the location feed to a single registration however
// many times this is called. Without a location client the registration still succeeds, but no
// fixes arrive through this route.
bool GXSignalEnvironmentProvider::registerForNotificationInternal(const SE::Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  SE_STATUS("GXSE, Client registered for notification %d\n", static_cast<int>(notification));
  if (notification == SE::kNotificationSignalEnvironment && !fLocationRegistered && fLocationClient) {
    fLocationClient->registerForNotification(LP::kNotificationLocationLeech);
    fLocationRegistered = true;
  }
  return true;
}

bool GXSignalEnvironmentProvider::unregisterForNotificationInternal(const SE::Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  SE_STATUS("GXSE, Client unregistered for notification %d\n", static_cast<int>(notification));
  if (notification == SE::kNotificationSignalEnvironment && fLocationRegistered && fLocationClient) {
    fLocationClient->unregisterForNotification(LP::kNotificationLocationLeech);
    fLocationRegistered = false;
  }
  return true;
}

void GXSignalEnvironmentProvider::onLocationNotification(const GXClientLocation& location) {
  fSilo->assertInside();
  // downloadFileIfNeeded takes fMutex again on this thread, so the mutex must allow nested
  // locking.
  GXMutexGuard guard(fMutex);
  // Drawn anew for each fix, so requests for an expired file are spread over a day. At 43,200 s
  // past the bare expiry, about half of the draws are small enough to count the file as expired.
  const uint32_t spread = static_cast<uint32_t>(fRandom() % kExpirySpread);
  const SE::SignalEnvironmentType type = GXSignalEnvironmentDataManager::GetSignalEnvironment(
      location.coordinate.latitude, location.coordinate.longitude, fGridPath, fNeedsDownload, spread);
  // Comes before the type is tested because the two are independent: an expired grid both answers
  // and needs replacing, and a missing one gives no type but must still be fetched.
  downloadFileIfNeeded();
  if (type != SE::kSignalEnvUnavailable)
    notifyClientsWithData(SE::kNotificationSignalEnvironment, type, true, -1, false);
}

void GXSignalEnvironmentProvider::downloadFileIfNeeded() {
  GXMutexGuard guard(fMutex);
  if (!fNeedsDownload) return;
  const double t = now();
  // The absolute difference keeps a clock set far back from blocking attempts until it catches up.
  // The wait grows with the multiplier that failures raise.
  if (std::fabs(t - fLastAttemptTime) <= fRetryMultiplier * kRetryInterval) return;
  SE_STATUS("GXSE,download request,url,%s,storeTo,%s,retryInterval,%.1lf\n", fUrl.c_str(), fCompressedPath.c_str(),
            kRetryInterval);
  // Recorded before the updater is set up, so a refused source or rate also waits out the interval
  // instead of being tried again at each fix.
  fLastAttemptTime = t;
  if (!fFileUpdate->setUpdateSource(fUrl.c_str(), fCompressedPath.c_str(), kDownloadTimeout)) {
    SE_STATUS("GXSE,could not setUpdateSource AVL file updater\n");
    return;
  }
  if (!fFileUpdate->setUpdateRate(kUpdateRate, kWifiUpdateRate)) {
    SE_STATUS("GXSE,could not setUpdateRate AVl file updater\n");
    return;
  }
  fFileUpdate->setNextUpdateTime(t + kRetryInterval - 0.5);
}

// The updater takes a plain function, so the object comes back through the context given in the
// constructor.
void GXSignalEnvironmentProvider::onFileUpdate(GXFileUpdate* update, GXFileUpdate::UpdateStatus status,
                                               void* context) {
  static_cast<GXSignalEnvironmentProvider*>(context)->onSignalEnvironmentUpdated(update, status);
}

void GXSignalEnvironmentProvider::onSignalEnvironmentUpdated(GXFileUpdate* update, GXFileUpdate::UpdateStatus status) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  switch (status) {
    case GXFileUpdate::kUpdateStatusStarted:
      SE_STATUS("GXSE,download status,STARTED\n");
      // Moves the start of the wait from the request to the moment the download began.
      fLastAttemptTime = now();
      break;
    case GXFileUpdate::kUpdateStatusCompleted: {
      // A finished download ends the longer waits even if the file is later refused; the next
      // request then waits one plain interval.
      fRetryMultiplier = 1;
      const std::string downloaded = update->getUpdatePath();
      SE_STATUS("GXSE,downloaded,%s\n", downloaded.c_str());
      fLastAttemptTime = now();
      // A refused file is not installed: the next lookup still finds the
      // grid missing or expired and asks again.
      std::shared_ptr<plat::SerialQueue> queue = plat::SerialQueue::create("com.zarvo.geofixd.GXSEUnzipQueue");
      // Unpacking and the CRC run on the queue, so this callback can release the mutex without
      // waiting for them. The lambda holds copies of the paths and of fUnpacks but not this, so it
      // does not depend on the provider's members while it runs.
      queue->async([downloaded, target = fGridPath, unpacks = fUnpacks] {
        if (GXSignalEnvironmentDataManager::installGrid(downloaded, target))
          SE_STATUS("GXSE,decompressed,%s,to,%s\n", downloaded.c_str(), target.c_str());
        // Counts finished attempts, whether or not the grid was accepted.
        ++*unpacks;
      });
      break;
    }
    case GXFileUpdate::kUpdateStatusFailed:
      // From 1, failures in a row give 2, 3, 4, 5, then 15, 25 and so on. After the fifth the wait
      // is 15 intervals.
      fRetryMultiplier += fRetryMultiplier < 5 ? 1 : 10;
      SE_STATUS("GXSE,download request failed,%s,retryMultiplier,%d\n", update->getUpdatePath().c_str(),
                fRetryMultiplier);
      break;
    default:
      break;
  }
}

namespace GXSignalEnvironmentProvider_Type {
// Uses the same service name that the provider's constructor gives to GXNotifier, which is how the
// two are matched.
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXSignalEnvironmentProvider::kServiceName, std::move(silo), std::move(callback),
                                  context);
}
}  // namespace GXSignalEnvironmentProvider_Type
