// GXTilesManagerServer: the app recommendation tiles (type 8) for other
// processes, over the named channel "com.zarvo.geofixd.GXTilesManagerClient",
// and for the suggested action manager in the daemon (fetchAppsForArea).
//
// Off unless the setting "EnableTilesManagerServer" is true: then beginService
// opens the channel's socket, follows the location controller's fixes
// (notification 5) to keep the availability bits of the device's
// surroundings, follows the authorization of the service "AppSavant", and
// posts the system-wide notification "com.zarvo.geofixd.GXTilesManagerClient"
// so that clients reconnect. With the default there is no socket.
//
// The wire: each request is a frame wanting a reply whose info is a
// dictionary ("requestType", "notificationType", "dataType", "lat", "lon",
// "radius"); the reply (same name as the request) always carries "rc". The
// server's own messages, the answer of a query's fetch and the availability
// notification, are frames named after the channel. Frames that want no
// reply are ignored. "lat", "lon" and "radius" are read as numbers of any
// width; a missing or non-number one reads as NaN.
//
// Checks (beyond the message rules):
// - A peer is served only when its kernel-given uid is root, the daemon's
//   own, or granted the entitlement "com.zarvo.geofixd.GXTilesManagerClient"
//   in the entitlement registry; every request of another peer, its
//   registrations included, gets "rc.not_authorized".
// - An unregistration drops the notification peer only when it is the
//   asking peer's own registration.
// - "lat"/"lon" that are not finite or out of range in a precache, and out of
//   range (infinite included) in a query, get "rc.error"; NaN in a query asks
//   for the server's own state. Unknown request and data types get
//   "rc.error".
//
// Threading: every piece of state lives on the server silo (its own serial
// queue, also the queue of every peer connection); fixes, authorization
// changes and timers hop to it. The tiles manager is asked synchronously in
// its own silo (GXTilesManagerService::doSync); downloads go through its
// proxy. The pending fetches age on a silo timer (5 s), so a fetch whose tile
// never comes is answered with the error domain
// "GXTilesManagerServerErrorDomain" (code 0) after 5 to 10 s.
//
//   GXTilesManagerServer::instance().beginService();   // daemon start-up
//   GXTilesManagerServer::instance().fetchAppsForArea(lat, lon, 500, true,
//       [](std::optional<std::vector<GXTilesManagerServerAppRecommendationResult>> apps, plat::ValueRef error) {});
//   GXTilesManagerServer::instance().shutdown();       // daemon cleanup
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerServerAppRecommendationResult.h"
#include "platform/value/Value.h"

class GXSilo;
class GXTimer;
class GXServiceLocationProvider;
namespace GXBundleLocationProvider_Type {
class Client;
}
namespace GXLocationController_Type {
class Client;
}
namespace plat::ipc {
class StreamConnection;
class StreamListener;
struct Frame;
}  // namespace plat::ipc
struct GXTilesManagerServerTilesClient;

class GXTilesManagerServer {
 public:
  static constexpr const char* kServiceName = "com.zarvo.geofixd.GXTilesManagerClient";
  static constexpr const char* kErrorDomain = "GXTilesManagerServerErrorDomain";
  static constexpr double kRequestTimeout = 5.0;

  using Results = std::vector<GXTilesManagerServerAppRecommendationResult>;
  // No list and an error value (plat::Kind::Error) when the fetch failed.
  using FetchReply = std::function<void(std::optional<Results> results, plat::ValueRef error)>;

  // One peer connection of the channel. `send` delivers a message the
  // server sends on its own (the fetch answer, the notification).
  struct Peer {
    bool served = false;
    pid_t pid = -1;
    std::function<void(const plat::ValueRef& message)> send;
    std::shared_ptr<plat::ipc::StreamConnection> connection;
  };

  // The daemon's one server (immortal: peers' tasks may still run at exit).
  static GXTilesManagerServer& instance();

  GXTilesManagerServer();
  virtual ~GXTilesManagerServer();
  GXTilesManagerServer(const GXTilesManagerServer&) = delete;
  GXTilesManagerServer& operator=(const GXTilesManagerServer&) = delete;

  void beginService();
  void setupConnection();
  void shutdown();
  void terminateConnection();

  // Whether a peer with this kernel-given identity is served.
  static bool isServedPeer(uid_t uid, const std::string& executable);

  // Asynchronous on the server silo; the reply runs there. A missing reply
  // is a broken invariant.
  void fetchAppsForArea(double latitude, double longitude, float radius, bool includeRegionalApps, FetchReply reply);

  // The rest runs on the server silo.
  bool isAuthorizedForLocationServices() const { return fAuthorizationStatus == 3; }
  Results getAppsForArea(double latitude, double longitude, float radius, bool includeRegionalApps);
  void checkAvailabilityStatus(bool force, const GXClientLocation& location);
  void sendAppAvailabilityChangedNotification();
  // One message of a peer: the reply to send (nullptr: none).
  plat::ValueRef handleIncomingMessage(const std::shared_ptr<Peer>& peer, const plat::ValueRef& message,
                                       bool canReply);
  // The peer went away.
  void releasePeer(const std::shared_ptr<Peer>& peer);
  void onTileWasDownloadedNotification(int32_t notification, uint32_t tileType);
  void onRequestTimer();

  std::shared_ptr<GXSilo> silo() const { return fSilo; }
  bool isEnabled() const { return fEnabled; }
  bool hasListener() const { return fListener != nullptr; }
  uint32_t availability() const { return fAvailability; }
  const GXClientLocation& lastLocation() const { return fLastLocation; }
  std::shared_ptr<Peer> notificationPeer() const { return fNotificationPeer; }
  size_t pendingRequestCount() const { return fPendingRequests.size(); }
  // Tests: the authorization the "AppSavant" provider would report, and a
  // silo of the test's own (before beginService).
  void TEST_setAuthorizationStatus(int32_t status) { fAuthorizationStatus = status; }
  void TEST_setSilo(std::shared_ptr<GXSilo> silo) {
    fSilo = std::move(silo);
    fWeak.bindSilo(fSilo);
  }

 private:
  struct Request {
    double lat = 0;
    double lon = 0;
    float radiusMeters = 0;
    bool includeRegionalApps = false;
    FetchReply handler;
    double timestamp = 0;
  };
  struct RawTile {
    bool available = false;
    bool missingOnServer = false;
  };

  void ensureSilo();
  void fetchInSilo(double latitude, double longitude, float radius, bool includeRegionalApps, FetchReply reply);
  // Listens for the tiles manager's downloads (once).
  void followTileDownloads();
  RawTile lookUpAppTile(double latitude, double longitude);
  void requestAppTileDownload(double latitude, double longitude);
  void armRequestTimer();
  void handleQuery(const std::shared_ptr<Peer>& peer, const plat::ValueRef& message, const plat::ValueRef& reply);
  void handlePrecache(const plat::ValueRef& message, const plat::ValueRef& reply);
  void acceptConnection(std::shared_ptr<plat::ipc::StreamConnection> connection);
  void onPeerFrame(const std::shared_ptr<Peer>& peer, const plat::ipc::Frame& frame);
  void onLocation(const GXClientLocation& location);
  void readAuthorizationStatus();

  std::shared_ptr<GXSilo> fSilo;
  bool fEnabled = false;
  bool fShutDown = false;
  std::shared_ptr<plat::ipc::StreamListener> fListener;
  std::unique_ptr<GXServiceLocationProvider> fAuthorizationProvider;
  std::unique_ptr<GXBundleLocationProvider_Type::Client> fAuthorizationClient;
  int32_t fAuthorizationStatus = 0;
  std::shared_ptr<Peer> fNotificationPeer;
  std::vector<std::shared_ptr<Peer>> fPeers;
  GXClientLocation fLastLocation;
  uint32_t fAvailability = 0;
  std::unique_ptr<GXTilesManagerServerTilesClient> fTilesClient;
  std::deque<Request> fPendingRequests;
  std::shared_ptr<GXTimer> fRequestTimer;
  std::unique_ptr<GXLocationController_Type::Client> fLocationClient;
  // Tasks hopping to the silo run only while the server lives; bound when
  // the silo is made (ensureSilo).
  GXWeakFactory<GXTilesManagerServer> fWeak{this};
};
