/*
 * Answers other processes that ask which apps suit a place, and tells one registered peer when
 * that availability changes. A request arrives as a frame, passes the peer and location
 * authorization checks and gets an immediate reply, while the apps found follow as a separate
 * message. If the app tile is not on the device, the lookup waits in a queue until a download
 * notice or the request timer ends it. Location fixes take a second path and are reduced to four
 * availability bits. The callbacks do their work in the server's silo, and posted blocks first
 * check that the server still exists.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerServer.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <unordered_map>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/notify/SystemNotificationCenter.h"

using plat::Value;
using plat::ValueRef;

// Made by followTileDownloads at the first lookup and kept until the server is destroyed, so its
// existence also says that the server already listens.
struct GXTilesManagerServerTilesClient {
  std::unique_ptr<GXTilesManagerService::Client> client;
};

namespace {

constexpr const char* kCat = "Generic";
constexpr const char* kClientIdentity = "com.zarvo.geofixd.bundle-/System/Library/LocationBundles/ZederiZaza.bundle";
constexpr const char* kNotificationAvailabilityChanged = "notification.app.availability.changed";
// Used when a query names a place but no radius.
constexpr double kDefaultQueryRadius = 40;
constexpr double kAvailabilityRadius = 40;

// A number of any width; NaN when absent or not a number.
double numberOf(const ValueRef& message, const char* key) {
  // The callers read NaN differently: a query without a position asks for the internal state,
  // while a precache without one is refused.
  ValueRef v = message->entry(key);
  double out = NAN;
  if (v && v->is(plat::Kind::Number)) v->numberAs(out);
  return out;
}

// A value that is missing and one that is not a string both give nullopt. Compared with a literal
// that is unequal, so such a request ends in the branch for unknown values.
std::optional<std::string> textOf(const ValueRef& message, const char* key) {
  ValueRef v = message->entry(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

// The text comes from the peer, so its length is bounded before it reaches the log.
std::string shown(const std::optional<std::string>& text) {
  return text ? GXLogBounded(*text) : std::string("(null)");
}

// The limits themselves are allowed. NaN fails these comparisons and so counts as out of range.
bool isLatLonInRange(double latitude, double longitude) {
  return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

void setText(const ValueRef& dict, const char* key, const std::string& text) {
  dict->setEntry(key, Value::string(text));
}

void setAvailabilityBits(const ValueRef& dict, uint32_t bits) {
  // Bit 0 belongs to age1 and bit 3 to age4. With bits 5 (binary 0101), age1 and age3 are true and
  // the other two are written as false, so a reader finds all four keys.
  static const char* const kKeys[] = {"availability.age1", "availability.age2", "availability.age3",
                                      "availability.age4"};
  for (uint32_t i = 0; i < 4; ++i) dict->setEntry(kKeys[i], Value::boolean((bits >> i) & 1u));
}

// The lowest set bit decides: 6 (binary 0110) gives 200, although the bit for 300 is set too. 0
// means that no bit was set, which getAppsForArea treats as an invalid record.
uint32_t ageRatingFromBits(uint32_t bits) {
  if (bits & 1u) return 100;
  if (bits & 2u) return 200;
  if (bits & 4u) return 300;
  if (bits & 8u) return 600;
  return 0;
}

GXTileFileDownloadDetails precacheDetails() {
  GXTileFileDownloadDetails details;
  details.cellIfCurrent = false;
  details.cellIfNotCurrent = false;
  details.redownload = false;
  details.timeout = -1;
  details.numNeighbors = -1;
  // The time of this call, which is why the details are built anew for each request.
  details.timestamp = GXCommonGetCurrentReferenceTime();
  details.decompress = true;
  return details;
}

// "Found N App(s)" and each app's id, age rating, radius and both ranks.
// Appended piece by piece: GCC 12's optimizer reports a false overlap
// (-Wrestrict) for chains of string concatenations here.
std::string foundText(const GXTilesManagerServer::Results& results) {
  // One app with id 7, rating 100, radius 50 and ranks 1 and 2 gives "Found 1
  // App(s),7,100,50,1,2"; no result at all gives "Found 0 App(s)".
  std::string text = "Found ";
  text += std::to_string(results.size());
  text += " App(s)";
  for (const auto& r : results) {
    for (uint32_t v : {r.zenoId, r.ageRating, r.effectiveRadiusMetersIfInstalled, r.heroAppRankInstalled,
                       r.heroAppRankUnInstalled}) {
      text += ',';
      text += std::to_string(v);
    }
  }
  return text;
}

ValueRef timedOutError() {
  return Value::error(GXTilesManagerServer::kErrorDomain, 0,
                      std::string("The operation couldn't be completed. (") + GXTilesManagerServer::kErrorDomain +
                          " error 0.)");
}

}  // namespace

GXTilesManagerServer& GXTilesManagerServer::instance() {
  // Allocated and not deleted, so no destructor runs at process exit while other threads may still
  // use the server.
  static GXTilesManagerServer& server = *new GXTilesManagerServer();
  return server;
}

GXTilesManagerServer::GXTilesManagerServer() = default;

GXTilesManagerServer::~GXTilesManagerServer() {
  // Comes first: blocks that are still queued then find their weak pointer empty and return before
  // they touch a member.
  fWeak.invalidate();
  auto teardown = [this] {
    if (fRequestTimer) fRequestTimer->invalidate();
    fRequestTimer.reset();
    fLocationClient.reset();
    // The client was created with a raw pointer to the provider, so it has to go first.
    fAuthorizationClient.reset();
    fAuthorizationProvider.reset();
    fTilesClient.reset();
    if (fListener) fListener->cancel();
    fListener.reset();
    for (const auto& peer : fPeers)
      if (peer->connection) peer->connection->cancel();
    fPeers.clear();
    fNotificationPeer.reset();
  };
  // The members belong to the silo, so they are released there. When the destructor already runs
  // inside it, a sync would wait for itself, hence the direct call.
  if (fSilo && !fSilo->isInside())
    fSilo->sync(teardown);
  else
    teardown();
}

void GXTilesManagerServer::ensureSilo() {
  // beginService, setupConnection and fetchAppsForArea can each be the first to need the silo;
  // later calls keep the one that exists.
  if (fSilo) return;
  fSilo = GXDispatchSilo::create(kServiceName);
  fWeak.bindSilo(fSilo);
}

void GXTilesManagerServer::beginService() {
  ensureSilo();
  auto alive = fWeak.weak();
  fSilo->async([this, alive] {
    // A second beginService keeps the timer that is there. If no timer could be made,
    // armRequestTimer tries again when the first request has to wait.
    if (!alive.get() || fRequestTimer) return;
    fRequestTimer = fSilo->newTimer();
    if (fRequestTimer) fRequestTimer->setHandler([this] { onRequestTimer(); });
  });
  setupConnection();
}

void GXTilesManagerServer::setupConnection() {
  bool enabled = false;
  GXDaemonSettings::instance()->get("EnableTilesManagerServer", enabled, -1);
  // Remembered for shutdown, which returns early when the channel was not enabled.
  fEnabled = enabled;
  GXLOG(kCat, kGXLogWarning, "TILE_SER: setupConnection, EnableTilesManagerServer, %d\n", enabled ? 1 : 0);
  if (!enabled) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: setupConnection, tiles server is disabled by default\n");
    return;
  }
  ensureSilo();
  // Synchronous, so the setup is finished when the caller gets control back. The listener also
  // serves as the mark that the setup was done, which keeps a second call from registering the
  // clients twice.
  fSilo->sync([this] {
    if (fListener) {
      GXLOG_ERROR("TILE_SER: setupConnection, already called\n");
      return;
    }
    // Lets a setup that follows a termination take locations again.
    fShutDown = false;
    // The listener delivers its events on a dispatch queue, which this kind of silo provides; with
    // another kind no listener is made.
    auto dispatch = std::dynamic_pointer_cast<GXDispatchSilo>(fSilo);
    auto alive = fWeak.weak();
    if (dispatch) {
      auto listener = plat::ipc::StreamListener::create(
          kServiceName, dispatch->queue(),
          [this, alive](std::shared_ptr<plat::ipc::StreamConnection> connection) {
            if (!alive.get()) return;
            acceptConnection(std::move(connection));
          },
          [](const std::string& why) {
            GXLOG_ERROR("TILE_SER: listener error, %s\n", GXLogBounded(why).c_str());
          });
      if (listener.ok()) {
        fListener = std::move(*listener);
      } else {
        GXLOG_ERROR("TILE_SER: setupConnection, could not listen, %s\n", listener.status().message().c_str());
      }
    }

    // Created before the client, which takes a raw pointer to it.
    fAuthorizationProvider = std::make_unique<GXServiceLocationProvider>("AppSavant", fSilo);
    fAuthorizationClient = GXBundleLocationProvider_Type::Client::create(
        fAuthorizationProvider.get(),
        [this, alive](int32_t, const GXLocationProvider_Type::Notification& notification,
                      const GXLocationProvider_Type::NotificationData&, void*) {
          // Copied out as a number, so the posted block does not hold a reference that belongs to
          // the callback.
          const int32_t number = static_cast<int32_t>(notification);
          fSilo->async([this, alive, number] {
            if (!alive.get()) return;
            readAuthorizationStatus();
            GXLOG(kCat, kGXLogStatus, "TILE_SER: onAppAvailabilityAuthorized, %d, authorizerd, %d\n", number,
                  isAuthorizedForLocationServices() ? 1 : 0);
          });
        },
        this, fSilo);
    fAuthorizationClient->registerForNotification(GXLocationProvider_Type::kNotificationServiceAuthorization);
    // Fetches the initial status. Without this read the server would know it only after the first
    // change notice.
    fSilo->async([this, alive] {
      if (alive.get()) readAuthorizationStatus();
    });

    fLocationClient = GXLocationController_Type::Client::create(
        [this, alive](int32_t, const GXLocationProvider_Type::Notification& notification,
                      const GXLocationProvider_Type::NotificationData& data, void*) {
          if (notification != GXLocationProvider_Type::kNotificationLocationLeech) {
            GXLOG_ERROR("TILE_SER: why am i receiving this notification: %d\n", static_cast<int>(notification));
            return;
          }
          // The block gets its own copy, because `data` is a reference into the notification being
          // delivered.
          const GXClientLocation location = data.location;
          fSilo->async([this, alive, location] {
            if (!alive.get()) return;
            onLocation(location);
          });
        },
        this, fSilo);
    fLocationClient->registerForNotification(GXLocationProvider_Type::kNotificationLocationLeech,
                                             GXLocationProvider_Type::RegInfo{});
    GXLOG(kCat, kGXLogStatus, "TILE_SER: posting, GXTILES_MANAGER_SHARED_NOTIFICATION_CLIENTS_RECONNECT\n");
    // Comes after the listener was created, so a client that reconnects at once on this post has
    // something to connect to.
    plat::SystemNotificationCenter::shared().post(kServiceName);
  });
}

void GXTilesManagerServer::readAuthorizationStatus() {
  // A block posted earlier can run after terminateConnection has dropped the provider; the last
  // known status then stays.
  if (fAuthorizationProvider) fAuthorizationStatus = fAuthorizationProvider->authorizationStatus();
}

void GXTilesManagerServer::onLocation(const GXClientLocation& location) {
  // A fix posted before the termination still arrives here afterwards. The weak pointer does not
  // stop it, since the server itself is alive, so this flag has to.
  if (fShutDown) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: onLocationNotification, ignoring location after shutdown\n");
    return;
  }
  checkAvailabilityStatus(false, location);
}

void GXTilesManagerServer::shutdown() {
  if (!fEnabled) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: shutdown, tiles server is disabled by default\n");
    return;
  }
  auto alive = fWeak.weak();
  // Queued ahead of the synchronous block in terminateConnection, so the timer is stopped before
  // the channel is taken down.
  fSilo->async([this, alive] {
    if (!alive.get()) return;
    if (fRequestTimer) fRequestTimer->invalidate();
  });
  terminateConnection();
}

void GXTilesManagerServer::terminateConnection() {
  if (!fSilo) {
    GXLOG_ERROR("TILE_SER: terminateConnection, already called\n");
    return;
  }
  fSilo->sync([this] {
    // No listener means there is nothing to take down, so a repeated call ends here.
    if (!fListener) {
      GXLOG_ERROR("TILE_SER: terminateConnection, already called\n");
      return;
    }
    fShutDown = true;
    fLocationClient.reset();
    fAuthorizationClient.reset();
    fAuthorizationProvider.reset();
    fNotificationPeer.reset();
    fListener->cancel();
    fListener.reset();
    // No peer is served once the channel is gone.
    for (const auto& peer : fPeers)
      if (peer->connection) peer->connection->cancel();
    // With the list and the notification peer released, the connection handlers hold just weak
    // pointers, so an event that arrives later finds no peer and returns.
    fPeers.clear();
  });
}

bool GXTilesManagerServer::isServedPeer(uid_t uid, const std::string& executable) {
  // Root and processes with this daemon's own effective user pass without an entitlement. Other
  // users need the boolean entitlement named after the service, and a failed query counts as a
  // refusal.
  if (uid == 0 || uid == ::geteuid()) return true;
  plat::StatusOr<bool> granted = plat::entitlements::boolean(uid, executable, kServiceName);
  if (!granted.ok()) {
    GXLOG_ERROR("TILE_SER: entitlement query failed, uid, %u, %s\n", static_cast<unsigned>(uid),
                GXLogBounded(granted.status().message()).c_str());
    return false;
  }
  return *granted;
}

void GXTilesManagerServer::acceptConnection(std::shared_ptr<plat::ipc::StreamConnection> connection) {
  // The peer list is changed below without a lock, so this has to run in the silo.
  fSilo->assertInside();
  GXLOG(kCat, kGXLogStatus, "TILE_SER: handleIncomingConnection, %p\n", static_cast<void*>(connection.get()));
  auto peer = std::make_shared<Peer>();
  peer->connection = connection;
  // These stay all ones when the connection carries no credentials, which the log shows as
  // 0xFFFFFFFF. The entitlement check is then skipped and `served` keeps its initial value.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (const auto& credentials = connection->peer()) {
    peer->pid = credentials->pid();
    uid = credentials->uid();
    gid = credentials->gid();
    peer->served = isServedPeer(uid, credentials->executablePath());
  }
  GXLOG(kCat, kGXLogStatus, "TILE_SER: handleIncomingConnection, token, 0x%08X-0x%08X, pid, %d\n",
        static_cast<unsigned>(uid), static_cast<unsigned>(gid), static_cast<int>(peer->pid));
  // Held weakly so that `send` does not by itself keep the connection alive; once it is gone, a
  // late answer is dropped without an error.
  std::weak_ptr<plat::ipc::StreamConnection> weakConnection = connection;
  peer->send = [weakConnection](const ValueRef& message) {
    auto c = weakConnection.lock();
    if (!c || !message) return;
    std::vector<uint8_t> bytes;
    if (plat::Status s = plat::ipc::archive(*message, bytes); !s.ok()) {
      GXLOG_ERROR("TILE_SER: could not encode a message, %s\n", s.message().c_str());
      return;
    }
    c->send(kServiceName, &bytes);
  };
  // Entered before the activation. The handler knows the peer only weakly, so without this entry
  // the first event could find it already destroyed.
  fPeers.push_back(peer);
  // The peer owns the connection and the connection owns the handler. A strong pointer in the
  // handler would close that circle, and neither would be freed.
  std::weak_ptr<Peer> weakPeer = peer;
  auto alive = fWeak.weak();
  // The same cast succeeded when the listener was made, and connections come from that listener,
  // so the result is used without a test.
  auto dispatch = std::dynamic_pointer_cast<GXDispatchSilo>(fSilo);
  connection->activate(dispatch->queue(), [this, alive, weakPeer](const plat::ipc::StreamConnection::Event& event) {
    if (!alive.get()) return;
    auto p = weakPeer.lock();
    if (!p) return;
    switch (event.type) {
      case plat::ipc::StreamConnection::Event::Type::kMessage:
        onPeerFrame(p, event.frame);
        break;
      case plat::ipc::StreamConnection::Event::Type::kProtocolError:
        // A malformed frame costs the peer that frame; the connection stays open.
        GXLOG(kCat, kGXLogWarning, "TILE_SER: dropped a frame, %s\n", GXLogBounded(event.error).c_str());
        break;
      case plat::ipc::StreamConnection::Event::Type::kInvalidated:
        releasePeer(p);
        break;
    }
  });
}

void GXTilesManagerServer::onPeerFrame(const std::shared_ptr<Peer>& peer, const plat::ipc::Frame& frame) {
  // Passed on to handleIncomingMessage, which does nothing for a message that expects no reply.
  const bool canReply = frame.kind == plat::ipc::FrameKind::kMessageWantsReply;
  ValueRef message;
  std::string dropped = "no info";
  if (frame.hasInfo) {
    auto decoded = plat::ipc::unarchive(frame.info.data(), frame.info.size(), {});
    if (decoded.ok())
      message = *decoded;
    else
      dropped = decoded.status().message();
  }
  // A frame without a dictionary is dropped on the record as well, not only
  // answered: the asker's own view of the failure is all there would be.
  if (!message) {
    GXLOG_ERROR("TILE_SER: dropped a message of pid, %d, %s\n", static_cast<int>(peer->pid),
                GXLogBounded(dropped).c_str());
    if (canReply && peer->connection) peer->connection->sendErrorReply(frame.serial, "not a dictionary");
    return;
  }
  ValueRef reply = handleIncomingMessage(peer, message, canReply);
  if (!reply || !peer->connection) return;
  std::vector<uint8_t> bytes;
  if (plat::Status s = plat::ipc::archive(*reply, bytes); !s.ok()) {
    GXLOG_ERROR("TILE_SER: could not encode a reply, %s\n", s.message().c_str());
    // The asker is waiting for this serial, so it gets an error in place of a reply that could not
    // be encoded.
    peer->connection->sendErrorReply(frame.serial, "reply not encodable");
    return;
  }
  peer->connection->sendReply(frame.serial, frame.name, &bytes);
}

void GXTilesManagerServer::releasePeer(const std::shared_ptr<Peer>& peer) {
  GXLOG(kCat, kGXLogStatus, "TILE_SER: release, incomingConnection, %p\n", static_cast<void*>(peer.get()));
  if (peer->connection) peer->connection->cancel();
  for (auto it = fPeers.begin(); it != fPeers.end(); ++it) {
    if (*it == peer) {
      // Removes the list's share of the peer; the handler that called still holds one, so `peer`
      // stays valid for the comparison below.
      fPeers.erase(it);
      break;
    }
  }
  // Otherwise the notification slot would keep a disconnected peer alive and changes would still
  // be sent to it.
  if (fNotificationPeer == peer) fNotificationPeer.reset();
}

ValueRef GXTilesManagerServer::handleIncomingMessage(const std::shared_ptr<Peer>& peer, const ValueRef& message,
                                                     bool canReply) {
  // A message that wants no reply is ignored as a whole: a registration sent one-way, for example,
  // does not register anything.
  if (!canReply || !message || !message->is(plat::Kind::Dictionary)) return nullptr;
  ValueRef reply = Value::dictionary();
  // Success is the starting value, and each failing branch overwrites it, so a new failure path
  // has to set its own code.
  setText(reply, "rc", "rc.ok");
  const auto requestType = textOf(message, "requestType");
  const auto notificationType = textOf(message, "notificationType");
  const auto dataType = textOf(message, "dataType");
  // Echoed before the checks, so a refusal also tells the asker which data type it answers.
  if (dataType) setText(reply, "dataType", *dataType);

  // Comes before the other branches, so a peer without the right can neither query, precache nor
  // register.
  if (!peer || !peer->served) {
    GXLOG_ERROR("TILE_SER: peer, pid, %d, is not entitled to, requestType, %s\n", peer ? peer->pid : -1,
                shown(requestType).c_str());
    setText(reply, "rc", "rc.not_authorized");
    return reply;
  }
  // Handled before the location authorization is looked at, so a peer can register while it is
  // still missing. sendAppAvailabilityChangedNotification checks it when there is something to
  // send.
  if (notificationType) {
    if (*notificationType != kNotificationAvailabilityChanged) {
      GXLOG_ERROR("TILE_SER: unknown notification, %s\n", shown(notificationType).c_str());
      setText(reply, "rc", "rc.error");
    } else if (requestType == "requestType.register") {
      // There is one slot: a new registration silently replaces the previous peer.
      fNotificationPeer = peer;
    } else if (requestType == "requestType.unregister") {
      // A peer can give up just its own registration. A request from another peer changes nothing,
      // yet is still answered with rc.ok.
      if (fNotificationPeer == peer) fNotificationPeer.reset();
    } else {
      GXLOG_ERROR("TILE_SER: invalid requestType, %s\n", shown(requestType).c_str());
      setText(reply, "rc", "rc.error");
    }
    return reply;
  }
  if (!isAuthorizedForLocationServices()) {
    GXLOG_ERROR("TILE_SER: client, %s, not authorized to, requestType, %s\n", kClientIdentity,
                shown(requestType).c_str());
    setText(reply, "rc", "rc.not_authorized");
  } else if (requestType == "requestType.query") {
    if (dataType == "dataType.apps_availability") {
      handleQuery(peer, message, reply);
    } else if (dataType == "dataType.apps") {
      GXLOG_ERROR("TILE_SER: GXTILES_MANAGER_SHARED_DATA_TYPE_APPS - un-supported\n");
      setText(reply, "rc", "rc.error");
    } else {
      GXLOG_ERROR("TILE_SER: invalid dataType, %s\n", shown(dataType).c_str());
      setText(reply, "rc", "rc.error");
    }
  } else if (requestType == "requestType.precache") {
    handlePrecache(message, reply);
  } else {
    GXLOG_ERROR("TILE_SER: invalid requestType, %s\n", shown(requestType).c_str());
    setText(reply, "rc", "rc.error");
  }
  return reply;
}

void GXTilesManagerServer::handleQuery(const std::shared_ptr<Peer>& peer, const ValueRef& message,
                                       const ValueRef& reply) {
  const double latitude = numberOf(message, "lat");
  const double longitude = numberOf(message, "lon");
  double radius = numberOf(message, "radius");
  // Copied now, so the immediate reply and the later answer report the same availability even if a
  // fix changes it in between.
  const uint32_t bits = fAvailability;
  // If either coordinate is missing, the question is about the server's own state, and the reply
  // carries the last fix that was evaluated.
  if (std::isnan(latitude) || std::isnan(longitude)) {
    reply->setEntry("hUnc", Value::float64(fLastLocation.horizontalAccuracy));
    reply->setEntry("timestamp", Value::float64(fLastLocation.timestamp));
    reply->setEntry("lat", Value::float64(fLastLocation.coordinate.latitude));
    reply->setEntry("lon", Value::float64(fLastLocation.coordinate.longitude));
    setText(reply, "details", "Query internal state.");
  } else {
    if (!isLatLonInRange(latitude, longitude)) {
      GXLOG_ERROR("TILE_SER: handleIncomingMessage_QUERY_AVAILABILITY, lat/lon out of range\n");
      setText(reply, "rc", "rc.error");
      return;
    }
    if (std::isnan(radius)) radius = kDefaultQueryRadius;
    // The answer can come much later, after a download or a timeout. The asker may have left by
    // then, so it is not kept alive for it.
    std::weak_ptr<Peer> weakPeer = peer;
    // The lookup is posted to the silo that is handling this message, so the reply filled in below
    // goes out first and the apps follow as a message of their own.
    fetchAppsForArea(latitude, longitude, static_cast<float>(radius), true,
                     [weakPeer, latitude, longitude, radius, bits](std::optional<Results> results, ValueRef error) {
                       auto p = weakPeer.lock();
                       if (!p || !p->send) return;
                       ValueRef answer = Value::dictionary();
                       answer->setEntry("hUnc", Value::float64(radius));
                       answer->setEntry("timestamp", Value::float64(0));
                       answer->setEntry("lat", Value::float64(latitude));
                       answer->setEntry("lon", Value::float64(longitude));
                       setAvailabilityBits(answer, bits);
                       std::string details;
                       if (error || !results) {
                         // An error takes precedence over results, and its text is put where the
                         // list of apps would be.
                         details = error ? error->str() : std::string("no results");
                       } else {
                         details = foundText(*results);
                       }
                       setText(answer, "details", details);
                       p->send(answer);
                     });
    reply->setEntry("hUnc", Value::float64(radius));
    reply->setEntry("timestamp", Value::float64(0));
    reply->setEntry("lat", Value::float64(latitude));
    reply->setEntry("lon", Value::float64(longitude));
    setText(reply, "details", "Query specified lat/lon.");
  }
  setAvailabilityBits(reply, bits);
  // checkAvailabilityStatus stores no fix with a negative accuracy, so a value of 0 or more stands
  // for a usable one. The call itself is what counts here; `used` is not read.
  if (fLastLocation.horizontalAccuracy >= 0) {
    GXClientLocation used;
    if (!fAuthorizationProvider || !fAuthorizationProvider->retrieveLocation(used))
      GXLOG_ERROR("TILE_SER: handleIncomingMessage_QUERY_AVAILABILITY, failed to blip icon for, %s\n",
                  kClientIdentity);
  }
}

void GXTilesManagerServer::handlePrecache(const ValueRef& message, const ValueRef& reply) {
  const double latitude = numberOf(message, "lat");
  const double longitude = numberOf(message, "lon");
  // Unlike a query, a precache has no meaning without a position, so a missing coordinate is an
  // error too.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || !isLatLonInRange(latitude, longitude)) {
    GXLOG_ERROR("TILE_SER: precache, lat/lon not a position\n");
    setText(reply, "rc", "rc.error");
    return;
  }
  GXLOG(kCat, kGXLogStatus, "requestDownload, %2.6f, %2.6f\n", latitude, longitude);
  // The reply's rc.ok says that the request was passed on, not that a tile has arrived.
  requestAppTileDownload(latitude, longitude);
}

void GXTilesManagerServer::requestAppTileDownload(double latitude, double longitude) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXTilesManagerProtocol::kServiceName);
  // Without a tiles manager the request is dropped quietly. A lookup that waits for the tile is
  // then ended by the request timer.
  if (!proxy) return;
  proxy->async(&GXTilesManagerProtocol::requestTileDownloadByType, uint32_t{GXTilesManager_Type::kTileTypeApp},
               latitude, longitude, TileId::kNoKey, precacheDetails());
}

void GXTilesManagerServer::fetchAppsForArea(double latitude, double longitude, float radius,
                                            bool includeRegionalApps, FetchReply reply) {
  GXASSERT(reply);
  ensureSilo();
  auto alive = fWeak.weak();
  // Posted even when the caller is already in the silo, so the reply does not run before this
  // method has returned. The lambda is mutable because `reply` is moved out of its capture.
  fSilo->async([this, alive, latitude, longitude, radius, includeRegionalApps, reply = std::move(reply)]() mutable {
    if (!alive.get()) return;
    fetchInSilo(latitude, longitude, radius, includeRegionalApps, std::move(reply));
  });
}

// Asks the manager in its own silo and waits, which is why the block may write to locals by
// reference. A returned file means the tile is available; `missingOnServer` is filled in by the
// same call. Without a manager `raw` keeps its initial values. The path and the accessible flag
// are required by the call but not used.
GXTilesManagerServer::RawTile GXTilesManagerServer::lookUpAppTile(double latitude, double longitude) {
  RawTile raw;
  GXTilesManagerService::doSync([&](GXTilesManagerService* manager) {
    if (!manager) return;
    std::string path;
    bool accessible = false;
    raw.available = manager->rawAccess().getRawTileFile(GXTilesManager_Type::kTileTypeApp, latitude, longitude, path,
                                                       accessible, raw.missingOnServer) != nullptr;
  });
  return raw;
}

void GXTilesManagerServer::followTileDownloads() {
  // One subscription serves the lookups that follow, so later calls return at once.
  if (fTilesClient) return;
  fTilesClient = std::make_unique<GXTilesManagerServerTilesClient>();
  auto alive = fWeak.weak();
  fTilesClient->client = std::make_unique<GXTilesManagerService::Client>(
      GXTilesManagerProtocol::kServiceName, fSilo,
      [this, alive](int32_t, const GXTilesManager_Type::Notification& notification,
                    const GXTilesManager_Type::NotificationData& data, void*) {
        if (!alive.get()) return;
        onTileWasDownloadedNotification(static_cast<int32_t>(notification), data.tileType);
      },
      this);
  fTilesClient->client->registerForNotification(GXTilesManager_Type::kNotificationTileWasDownloaded);
}

void GXTilesManagerServer::fetchInSilo(double latitude, double longitude, float radius, bool includeRegionalApps,
                                       FetchReply reply) {
  // Registered before the look (the registration reaches the manager's silo
  // ahead of it): a tile that lands after the look is announced to this
  // server too, not only to those that listened already.
  followTileDownloads();
  const RawTile raw = lookUpAppTile(latitude, longitude);
  if (raw.available) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: fetchAppsForArea, tile is available for lat = %f, lon = %f.\n", latitude,
          longitude);
    Results results = getAppsForArea(latitude, longitude, radius, includeRegionalApps);
    GXLOG(kCat, kGXLogStatus, "TILE_SER: fetchAppsForArea, found %lu apps.\n",
          static_cast<unsigned long>(results.size()));
    reply(std::move(results), nullptr);
    return;
  }
  if (raw.missingOnServer) {
    GXLOG(kCat, kGXLogStatus,
          "TILE_SER: fetchAppsForArea, tile does not exist on the server for lat = %f, lon = %f.\n", latitude,
          longitude);
    // A tile the server does not have means no known apps there: the asker gets an empty list, not
    // an error, and no download is requested.
    reply(Results{}, nullptr);
    return;
  }
  GXLOG(kCat, kGXLogStatus,
        "TILE_SER: fetchAppsForArea, tile is not available for lat = %f, lon = %f. Request for download.\n",
        latitude, longitude);
  Request request;
  request.lat = latitude;
  request.lon = longitude;
  request.radiusMeters = radius;
  request.includeRegionalApps = includeRegionalApps;
  request.handler = std::move(reply);
  request.timestamp = GXCommonGetCurrentReferenceTime();
  // Queued before the download is requested, so a notice that comes back quickly finds the request
  // waiting.
  fPendingRequests.push_back(std::move(request));
  requestAppTileDownload(latitude, longitude);
  armRequestTimer();
}

void GXTilesManagerServer::armRequestTimer() {
  if (!fRequestTimer) {
    fRequestTimer = fSilo->newTimer();
    if (!fRequestTimer) return;
    fRequestTimer->setHandler([this] { onRequestTimer(); });
  }
  // Armed only while idle, so later requests do not push back the deadline of the first. With a
  // request at 0 s and another at 5 s, the timer still fires one timeout after the first.
  if (fRequestTimer->nextFireTime() == GXTimer::kNever) fRequestTimer->setNextFireAfterDelay(kRequestTimeout);
}

void GXTilesManagerServer::onRequestTimer() {
  const double now = GXCommonGetCurrentReferenceTime();
  // The requests are sorted into two lists first and the handlers run after the queue is whole
  // again, so a handler that leads to a new request does not disturb the loop.
  std::deque<Request> kept;
  std::vector<Request> expired;
  for (auto& request : fPendingRequests) {
    // Either way: a clock set back would keep the request (and its asker
    // waiting) until the clock caught up with it.
    if (request.timestamp + kRequestTimeout < now || now < request.timestamp - kRequestTimeout)
      expired.push_back(std::move(request));
    else
      kept.push_back(std::move(request));
  }
  fPendingRequests = std::move(kept);
  for (auto& request : expired) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: Removing request since it timed out, lat, %f, lon, %f, radius, %f.\n",
          request.lat, request.lon, static_cast<double>(request.radiusMeters));
    request.handler(std::nullopt, timedOutError());
  }
  // Younger requests were not due yet, so they get another round of the timer.
  if (!fPendingRequests.empty()) armRequestTimer();
}

void GXTilesManagerServer::onTileWasDownloadedNotification(int32_t notification, uint32_t tileType) {
  if (notification != GXTilesManager_Type::kNotificationTileWasDownloaded) {
    GXLOG(kCat, kGXLogWarning, "TILE_SER: Got unexpected notification, %d\n", notification);
    return;
  }
  // Other tile types are announced as well, but they cannot answer an app lookup.
  if (tileType != GXTilesManager_Type::kTileTypeApp) return;
  GXLOG(kCat, kGXLogStatus, "TILE_SER: onTileWasDownloadedNotification, activeRequests.count = %lu\n",
        static_cast<unsigned long>(fPendingRequests.size()));
  std::deque<Request> kept;
  std::vector<Request> answered;
  for (auto& request : fPendingRequests) {
    // The notice names the type of the tile, not its place, so each waiting request looks for its
    // own tile again.
    const RawTile raw = lookUpAppTile(request.lat, request.lon);
    // A tile known to be missing on the server ends the wait as well, since no further download
    // would bring it.
    if (raw.available || raw.missingOnServer)
      answered.push_back(std::move(request));
    else
      kept.push_back(std::move(request));
  }
  fPendingRequests = std::move(kept);
  // The handlers run once the queue holds just the requests that still wait, so a new request made
  // by one of them is not lost.
  for (auto& request : answered) {
    GXLOG(kCat, kGXLogStatus,
          "TILE_SER: onTileWasDownloadedNotification, tile is available (or tile is 404) for lat = %f, lon = %f.\n",
          request.lat, request.lon);
    Results results = getAppsForArea(request.lat, request.lon, request.radiusMeters, request.includeRegionalApps);
    GXLOG(kCat, kGXLogStatus, "TILE_SER: onTileWasDownloadedNotification, found %lu apps.\n",
          static_cast<unsigned long>(results.size()));
    request.handler(std::move(results), nullptr);
  }
}

GXTilesManagerServer::Results GXTilesManagerServer::getAppsForArea(double latitude, double longitude, float radius,
                                                                    bool includeRegionalApps) {
  // The records are copied out in the manager's silo and examined here afterwards, so the manager
  // is not held up by the filtering.
  std::vector<GXTilesAreaQueries::AppAvailability> records;
  GXTilesManagerService::doSync([&](GXTilesManagerService* manager) {
    if (manager) manager->getAppAvailabilityForArea(latitude, longitude, radius, records, includeRegionalApps);
  });
  GXLOG(kCat, kGXLogStatus, "TILE_SER: getAppsForArea, examining %zu candidate grids.\n", records.size());
  GXDistanceCalc calc;
  Results results;
  // Where each application's result is, by identifier and tourist flag: looking for it among all the results
  // made a tile of many applications take seconds an answer.
  std::unordered_map<uint64_t, size_t> resultOf;
  for (const auto& record : records) {
    const double distance = calc.calculateHorizontalDistance(latitude, longitude, record.latitude, record.longitude, 0);
    // A radius of 0 or less asks for the blocks that contain the place itself, whatever the
    // distance to their centres. A positive radius allows 25 m more to a block's centre: 40
    // accepts up to 65. Written as a negated comparison, it also rejects a distance that is NaN.
    if (radius <= 0) {
      GXLOG(kCat, kGXLogStatus,
            "TILE_SER: getAppsForArea, query for exact grid containing lat = %f, lon = %f, gridLat = %f, gridLon = "
            "%f\n",
            latitude, longitude, record.latitude, record.longitude);
      // The place taken to the block's side of the 180th meridian: at 180
      // itself the blocks found are those just east of it, at -180.
      const double placeLongitude = GXDistanceCalc::longitudeNear(longitude, record.longitude);
      // The edges belong to the block, so a place on a common edge of two blocks is inside both.
      const bool inside = latitude >= record.latitude - record.spanLat / 2 &&
                          latitude <= record.latitude + record.spanLat / 2 &&
                          placeLongitude >= record.longitude - record.spanLon / 2 &&
                          placeLongitude <= record.longitude + record.spanLon / 2;
      if (!inside) continue;
    } else if (!(distance <= static_cast<double>(radius) + 25)) {
      continue;
    }
    // The tourist flag takes the lowest bit and the identifier the bits above it: id 5 gives 10,
    // or 11 as a tourist app. An app can therefore appear twice in the results, once for each
    // flag.
    const uint64_t key = (uint64_t{record.zenoId} << 1) | (record.touristApp ? 1u : 0u);
    if (auto found = resultOf.find(key); found != resultOf.end()) {
      GXTilesManagerServerAppRecommendationResult* same = &results[found->second];
      const double held = calc.calculateHorizontalDistance(latitude, longitude, same->latitude, same->longitude, 0);
      // Of several blocks with the same app, the nearest supplies position, radius and ranks; at
      // equal distance the one found first stays.
      if (distance < held) {
        same->latitude = record.latitude;
        same->longitude = record.longitude;
        same->effectiveRadiusMetersIfInstalled = record.effectiveRadiusMetersIfInstalled;
        same->heroAppRankInstalled = record.heroAppRankInstalled;
        same->heroAppRankUnInstalled = record.heroAppRankUnInstalled;
      }
      continue;
    }
    // Just the low four bits hold the rating. A record without any of them is skipped before its
    // key is entered, so a later valid block of the same app can still produce a result.
    const uint32_t age = ageRatingFromBits(record.ageRating & 0xFu);
    if (age == 0) {
      GXLOG(kCat, kGXLogWarning, "TILE_SER: getAppsForArea, invalid age rating, lat, %f, lon, %f, zenoId, %d\n",
            record.latitude, record.longitude, static_cast<int>(record.zenoId));
      continue;
    }
    GXTilesManagerServerAppRecommendationResult result;
    result.zenoId = record.zenoId;
    result.ageRating = age;
    result.touristApp = record.touristApp;
    result.effectiveRadiusMetersIfInstalled = record.effectiveRadiusMetersIfInstalled;
    result.heroAppRankInstalled = record.heroAppRankInstalled;
    result.heroAppRankUnInstalled = record.heroAppRankUnInstalled;
    result.latitude = record.latitude;
    result.longitude = record.longitude;
    result.spanLat = record.spanLat;
    result.spanLon = record.spanLon;
    // The size before push_back is the index the new result will have. An index stays right when
    // the vector grows and moves its elements, which a stored pointer would not.
    resultOf.emplace(key, results.size());
    results.push_back(result);
  }
  return results;
}

void GXTilesManagerServer::checkAvailabilityStatus(bool force, const GXClientLocation& location) {
  GXLOG(kCat, kGXLogInfo, "TILE_SER: checkAvailabilityStatus, force, %d\n", force ? 1 : 0);
  if (!isAuthorizedForLocationServices()) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: checkAvailabilityStatus, not authorized\n");
    return;
  }
  if (location.type == 6 || location.type == 7) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: checkAvailabilityStatus, ignoring cell location\n");
    return;
  }
  // Accepts accuracies from 0 to 200 inclusive; a negative value marks an invalid fix.
  if (location.horizontalAccuracy < 0 || location.horizontalAccuracy > 200) {
    GXLOG(kCat, kGXLogStatus, "TILE_SER: checkAvailabilityStatus, ignoring uncertain location, %.1lf\n",
          location.horizontalAccuracy);
    return;
  }
  GXDistanceCalc calc;
  // Fixes of type 4 skip this filter and are evaluated even when they are close to the previous
  // one.
  if (location.type != 4) {
    const double distance = calc.calculateHorizontalDistance(
        location.coordinate.latitude, location.coordinate.longitude, fLastLocation.coordinate.latitude,
        fLastLocation.coordinate.longitude, 0);
    // All three must hold for a fix to be ignored: near, recent and no more accurate. A fix 15 m
    // away and 10 s later with the same accuracy of 50 is ignored; with an accuracy of 30 it is
    // evaluated.
    if (distance <= 20 && std::fabs(location.timestamp - fLastLocation.timestamp) < 30 &&
        !(location.horizontalAccuracy < fLastLocation.horizontalAccuracy)) {
      GXLOG(kCat, kGXLogStatus,
            "TILE_SER: checkAvailabilityStatus, ignoring close location, distanceFromPreviousLocation, %.1lf\n",
            distance);
      return;
    }
  }
  std::vector<GXTilesAreaQueries::AppAvailability> records;
  GXTilesManagerService::doSync([&](GXTilesManagerService* manager) {
    if (manager)
      manager->getAppAvailabilityForArea(location.coordinate.latitude, location.coordinate.longitude,
                                         static_cast<float>(kAvailabilityRadius), records, false);
  });
  GXLOG(kCat, kGXLogStatus, "TILE_SER: checkAvailabilityStatus, availabilityList, %lu\n",
        static_cast<unsigned long>(records.size()));
  uint32_t bits = 0;
  for (const auto& record : records) {
    const double distance = calc.calculateHorizontalDistance(location.coordinate.latitude,
                                                             location.coordinate.longitude, record.latitude,
                                                             record.longitude, 0);
    // A less certain fix reaches further: with an accuracy of 50, blocks up to 60 m away count.
    // The bits of those blocks are combined, so ratings 1 and 4 together give 5.
    if (distance <= location.horizontalAccuracy + 10) bits |= record.ageRating & 0xFu;
  }
  // Stored for evaluated fixes alone. An ignored one does not move the reference point, so a slow
  // drift adds up until it passes 20 m and is evaluated.
  fLastLocation = location;
  const bool changed = bits != fAvailability;
  // The message carries no bits, so the peer has to query for them. That query is handled in this
  // silo after the current block, when the new value below has been stored.
  if (changed) sendAppAvailabilityChangedNotification();
  GXLOG(kCat, kGXLogStatus,
        "TILE_SER: appAvailabilityUpdate, loc, %.8lf, %.8lf, radius, %.3f, age, %d, %d, %d, %d, hasChanged, %d\n",
        location.coordinate.latitude, location.coordinate.longitude, kAvailabilityRadius, bits & 1 ? 1 : 0,
        bits & 2 ? 1 : 0, bits & 4 ? 1 : 0, bits & 8 ? 1 : 0, changed ? 1 : 0);
  fAvailability = bits;
}

void GXTilesManagerServer::sendAppAvailabilityChangedNotification() {
  if (!fNotificationPeer) {
    GXLOG(kCat, kGXLogStatus,
          "TILE_SER: no registrations to, GXTILES_MANAGER_SHARED_NOTIFICATION_APP_AVAILABILITY_CHANGED\n");
    return;
  }
  // The authorization can be withdrawn after a peer has registered, so it is checked again for
  // each message.
  if (!isAuthorizedForLocationServices()) {
    GXLOG(kCat, kGXLogStatus,
          "TILE_SER: not authorized to receive, GXTILES_MANAGER_SHARED_NOTIFICATION_APP_AVAILABILITY_CHANGED\n");
    return;
  }
  ValueRef notification = Value::dictionary();
  setText(notification, "notificationType", kNotificationAvailabilityChanged);
  if (fNotificationPeer->send) fNotificationPeer->send(notification);
}
