// GXSignalEnvironmentProvider: tells its clients whether the latest fix lies
// in rural, urban or dense urban surroundings, from the grid file "gxsef.bin"
// of the daemon cache (GXSignalEnvironmentDataManager), and keeps that file
// present and fresh. Vended as "GXSignalEnvironmentProvider" in the silo
// "GXSignalEnvironmentProviderSilo" (GXSignalEnvironmentProviderAdapter);
// started by the vendor on a consumer's first proxy request.
//
// While a client is registered for notification 0 the provider follows the
// location controller's fixes (notification 5), looks each one up (one open,
// header read, one byte, close) and publishes every known type (never 0).
// A missing, bad or expired grid asks the periodic file update for
// "<SignalEnvironmentURL>gxsef.bin.gz", at most every retryMultiplier x 21 s
// (1, 2, 3, 4, 5, 15, 25, ... after failures); a download is unpacked on a
// queue of its own and installed only once checked.
//
// "SignalEnvironmentURL" must be https and end in "/"; its default names a
// host that does not resolve, since the platform has no such server.
//
// Everything but the unpacking runs in the provider's silo, under the
// notifier's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Shared/GXFileUpdate.h"

class GXFileDownloadHttp;
namespace GXLocationController_Type {
class Client;
}

class GXSignalEnvironmentProvider
    : public GXNotifier<GXSignalEnvironmentProvider_Type::Notification,
                        GXSignalEnvironmentProvider_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXSignalEnvironmentProvider*)>;
  static constexpr const char* kServiceName = "GXSignalEnvironmentProvider";
  static constexpr const char* kDefaultUrl = "https://signal-environment.invalid/1/v1/";
  static constexpr double kRetryInterval = 21.0;

  explicit GXSignalEnvironmentProvider(std::shared_ptr<GXSilo> silo);
  ~GXSignalEnvironmentProvider() override;

  // Runs `block` in the provider's silo and waits; false, without running
  // it, when the service is not available.
  static bool doSync(const Block& block);

  void shutdown() override;
  std::string notificationName(const GXSignalEnvironmentProvider_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXSignalEnvironmentProvider_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXSignalEnvironmentProvider_Type::Notification& notification) override;

  void onLocationNotification(const GXClientLocation& location);
  void downloadFileIfNeeded();
  void onSignalEnvironmentUpdated(GXFileUpdate* update, GXFileUpdate::UpdateStatus status);

  // The expiry spread's generator (seeded from the clock).
  void seedForTesting(uint32_t seed) { fRandom.seed(seed); }
  bool needsDownload() const { return fNeedsDownload; }
  double lastAttemptTime() const { return fLastAttemptTime; }
  int32_t retryMultiplier() const { return fRetryMultiplier; }
  const std::string& url() const { return fUrl; }
  const std::string& gridPath() const { return fGridPath; }
  // Grids installed (or refused) since the start: the unpacking's own count.
  int32_t unpacksForTesting() const { return fUnpacks->load(); }
  GXFileUpdate& fileUpdate() { return *fFileUpdate; }

 private:
  static void onFileUpdate(GXFileUpdate* update, GXFileUpdate::UpdateStatus status, void* context);
  static std::string baseUrl();

  std::unique_ptr<GXLocationController_Type::Client> fLocationClient;
  std::unique_ptr<GXFileDownloadHttp> fDownload;
  std::unique_ptr<GXFileUpdate> fFileUpdate;
  std::string fUrl;
  std::string fCompressedPath;
  std::string fGridPath;
  bool fNeedsDownload = false;
  double fLastAttemptTime = 0;
  int32_t fRetryMultiplier = 1;
  bool fLocationRegistered = false;
  std::minstd_rand fRandom;
  std::shared_ptr<std::atomic<int32_t>> fUnpacks = std::make_shared<std::atomic<int32_t>>(0);
};

namespace GXSignalEnvironmentProvider_Type {
class Client : public GXSignalEnvironmentProvider::Client {
 public:
  using GXSignalEnvironmentProvider::Client::Client;
  // A client of the vended provider whose callback runs in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXSignalEnvironmentProvider_Type
