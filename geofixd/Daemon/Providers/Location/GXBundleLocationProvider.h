// GXBundleLocationProvider: a location provider bound to an application
// bundle identifier and/or a bundle path, for services of the daemon that
// need fixes under an identity of their own, with that identity's
// authorization. It obtains them the way an application does, through the
// location client library (plat::locationclient) in this process, and
// republishes what the library delivers as its own notifications.
//
// Not a vended service: the owning service makes one in its own silo and
// attaches clients to the instance (GXBundleLocationProvider_Type::Client).
// Registrations decide the library's requests: Location, then LocationFine,
// then LocationCoarse ask for accuracy -1, 100 or 3000 with the smallest
// distance filter of those levels' clients; LocationFine and LocationCoarse
// stay registrations of their own. The passive levels use a second client
// (bystander 0x7FFFFFFE, leech 0x7FFFFFFF; spectators are served as
// bystanders with a warning) and WifiLocationBatched a third. Library events
// reach the provider's silo through a GXBundleLocationProviderContext, so
// events after destruction are dropped.
//
//   auto provider = std::make_unique<GXServiceLocationProvider>("TimeZone", silo);
//   auto client = GXBundleLocationProvider_Type::Client::create(provider.get(), callback, this, silo);
//   client->registerForNotification(GXLocationProvider_Type::kNotificationLocationCoarse, info);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"

namespace plat::locationclient {
class Client;
}
class GXBundleLocationProviderContext;

class GXBundleLocationProvider : public GXLocationProvider {
 public:
  // In `silo`; either identity may be absent (empty).
  GXBundleLocationProvider(const char* name, std::shared_ptr<GXSilo> silo, const std::string& bundleIdentifier,
                           const std::string& bundlePath);
  ~GXBundleLocationProvider() override;

  // The channel the library connects to (tests use their own daemon).
  static void setServiceNameForTesting(const std::string& name);

  bool registerForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotification(int32_t client, const Notification& notification, const RegInfo& info) override;
  bool unregisterForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

  // Forwarded to the library's location client (none without one).
  int32_t authorizationStatus();
  bool retrieveLocation(GXClientLocation& location);
  void markAsHavingReceivedLocation();
  void setProxyForRemoteClient(bool proxy);
  void requestAuthorization(int32_t status);
  void setShowLocationPrompt(bool show);

  // A library event, in the provider's silo; the Wi-Fi batch client's go
  // to handleBatchEvent. `records`: for a location event, the records of its
  // own message (taken when the library reported it, so that a newer message
  // the library holds by now does not stand in for it).
  void handleClientEvent(const std::shared_ptr<plat::locationclient::Client>& client, int32_t event,
                         const std::vector<uint8_t>& records);
  void handleBatchEvent(const std::shared_ptr<plat::locationclient::Client>& client, int32_t event,
                        const std::vector<uint8_t>& records);

  // What the library's location client was last asked for (tests): the
  // accuracy code and distance filter, none while stopped.
  struct Request {
    int32_t accuracy = 0;
    double distanceFilter = 0;
  };
  const std::optional<Request>& locationRequest() const { return fLocationRequest; }
  const std::optional<Request>& bystanderRequest() const { return fBystanderRequest; }
  const std::optional<Request>& wifiBatchRequest() const { return fWifiBatchRequest; }
  bool hasLocationClient() const { return fLocationClient != nullptr; }

 protected:
  void registerForAppropriateLocationAccuracy();
  void registerForWifiBatches();
  std::shared_ptr<plat::locationclient::Client> createClient(bool batches = false);
  std::string identity() const;
  double smallestDistanceFilter(std::initializer_list<Notification> notifications);
  bool hasClients(Notification notification);

  std::shared_ptr<plat::locationclient::Client> fLocationClient;
  std::shared_ptr<plat::locationclient::Client> fBystanderClient;
  std::shared_ptr<plat::locationclient::Client> fWifiBatchClient;
  std::optional<std::string> fBundlePath;
  std::optional<std::string> fBundleIdentifier;
  std::shared_ptr<GXBundleLocationProviderContext> fContext;
  std::optional<Request> fLocationRequest;
  std::optional<Request> fBystanderRequest;
  std::optional<Request> fWifiBatchRequest;
};

namespace GXBundleLocationProvider_Type {
class Client : public GXLocationProvider::Client {
 public:
  using GXLocationProvider::Client::Client;
  // A client attached to `provider` itself; `silo` is the provider's (its
  // owner's) silo, where clients of an instance are made and called.
  static std::unique_ptr<Client> create(GXBundleLocationProvider* provider, Callback callback, void* context,
                                        std::shared_ptr<GXSilo> silo);
};
}  // namespace GXBundleLocationProvider_Type
