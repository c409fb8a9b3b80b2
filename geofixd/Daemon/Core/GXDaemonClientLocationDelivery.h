// GXDaemonClientLocationDelivery: a session's subscriptions and the
// location, heading, vehicle and ranging messages it delivers.
//
// Owned by its GXDaemonClient and used under the session lock (operations
// ending in _nl assert it; the others take it). A subscription records the
// message name whatever the client's authorization; delivery starts once
// the client is subscribed and authorized: the session registers with the
// filtered location controller at the level its desired accuracy asks for,
// and every published fix reaches onLocationPublication, which sends
// kGXConnectionMessageLocation. Sessions whose payload comes out byte for
// byte the same share one archived message; the sessions of one publication
// after the first that built it take it without building its key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"

class GXNotifierData;

class GXDaemonClientLocationDelivery {
 public:
  using MessageRef = GXDaemonClient::MessageRef;
  using LocationRecords = GXDaemonClient::LocationRecords;

  explicit GXDaemonClientLocationDelivery(GXDaemonClient& session);
  ~GXDaemonClientLocationDelivery();
  GXDaemonClientLocationDelivery(const GXDaemonClientLocationDelivery&) = delete;
  GXDaemonClientLocationDelivery& operator=(const GXDaemonClientLocationDelivery&) = delete;

  // Subscriptions.
  bool modifySubscription(const std::string& messageName, bool subscribe);  // lock held
  // The bookkeeping of modifySubscription alone: no verdict, request or usage.
  void recordSubscription_nl(const std::string& messageName, bool subscribe);
  uint64_t getSubscriptionAuthorizationMask() const;
  // The same without taking the lock (requires it).
  uint64_t subscriptionAuthorizationMask() const { return subscriptionAuthorizationMask_; }
  bool isSubscribed(const std::string& messageName) const;
  bool isSubscribed_nl(const std::string& messageName) const;
  void clearSubscriptions_nl();
  static bool isAlwaysDeliveredMessage(const std::string& name);
  static bool holdsTransactionWhileSubscribed(const std::string& name);
  static bool isMotionMessage(const std::string& name);

  // The subscription messages and what they ask for.
  void handleMessageLocation(const MessageRef& message);
  void handleMessageHeading(const MessageRef& message);
  void handleMessageSignificantLocationChange(const MessageRef& message);
  void handleMessageSignificantLocationVisit(const MessageRef& message);
  void handleMessageVehicleHeading(const MessageRef& message);
  void handleMessageVehicleSpeed(const MessageRef& message);
  void handleRequestLocation(bool subscribe, const GXNameValuePair& info);
  void handleRequestHeading(bool subscribe, const GXNameValuePair& info);
  void handleRequestSignificantLocationChange(bool subscribe, const GXNameValuePair& info);
  void handleRequestSignificantLocationVisit(bool subscribe, const GXNameValuePair& info);
  void handleRequestVehicleSpeed(bool subscribe, const GXNameValuePair& info);
  void handleRequestVehicleHeading(bool subscribe, const GXNameValuePair& info);

  // Location delivery.
  void startLocation_nl();
  void stopLocation_nl();
  bool isLocationStarted_nl() const;
  int32_t getRegisteredLocationNotification() const;
  static int32_t notificationForDesiredAccuracy(double desiredAccuracy);
  static void setSpectatingTimeout(double seconds);
  void onLocationNotification(int32_t clientNumber, const GXLocationProvider_Type::Notification& notification,
                              const GXLocationProvider_Type::NotificationData& data);
  // The same for a publication as the notifier delivers it (its shared data
  // holds a NotificationData).
  void onLocationPublication(const GXLocationProvider_Type::Notification& notification,
                             const std::shared_ptr<GXNotifierData>& publication);
  LocationRecords collectLocationRecords(const GXLocationProvider_Type::NotificationData& data);
  bool locationRecordsToNvp(LocationRecords records, GXNameValuePair& payload);
  int32_t vodeduzuZataToNvp(const GXLocationProvider_Type::NotificationData& data, GXNameValuePair& payload);
  MessageRef locationMessage_nl(const std::string& name, const GXLocationProvider_Type::NotificationData& data);
  void sendSignificantLocationChange(const GXLocationProvider_Type::NotificationData& data);  // lock held
  bool getDesiredAccuracyAndDistanceFilter(double& desiredAccuracy, double& distanceFilter) const;
  bool getLocationSubscriptionParameters(double& desiredAccuracy, double& distanceFilter) const;
  bool hasReceivedLocation() const;
  bool isRanging() const;
  bool isActivelySpectating() const;
  // Whether a location client is registered for map matching.
  static bool wantsMapMatching(bool allowsMapCorrection, bool forceMapMatching, double desiredAccuracy);
  static double headingDistance(double last, double next);
  static bool headingPassesFilter(double last, double next, double filter);

  // Ranging: no beacon range manager runs on this platform.
  void startRanging_nl();
  void stopRanging_nl();

  // The LocationUpdateSession metric ends with the subscription or the client.
  void endLocationUpdateSession_nl(bool pausedAtEnd);

 private:
  friend class GXDaemonClient;
  friend class GXDaemonClientDeferral;
  friend class GXDaemonClientAutopause;
  friend class GXDaemonClientConfigurationHandlers;
  friend class GXDaemonClientRegionHandlers;
  void ensureLocationClients_nl();
  void onSpectatingTimer();
  void readLocationSubscription_nl(double& desiredAccuracy, double& distanceFilter, bool& reduction,
                                   int32_t& operatingMode) const;
  // Takes `info` as the location subscription's options.
  void keepLocationSubscription_nl(const GXNameValuePair& info);
  // A delivery of `count` fixes, `fix` the newest.
  void noteLocationUpdateSessionFix_nl(const GXClientLocation& fix, size_t count);
  // The fixes a publication gives this session, before they are encoded:
  // the batch's, or the one fix (reduced when the subscription asks).
  struct RecordSource {
    RecordSource() = default;
    RecordSource(const RecordSource&) = delete;  // `fixes` and `extras` may point into it
    RecordSource& operator=(const RecordSource&) = delete;
    const GXClientLocation* fixes = nullptr;
    const GXClientLocationPrivate* extras = nullptr;
    int32_t count = 0;
    bool fitness = true;
    GXClientLocation single;
    GXClientLocationPrivate singlePrivate;
  };
  // Whether this session gets the publication's batch whole.
  bool takesBatch(const GXLocationProvider_Type::NotificationData& data) const;
  void pickRecords(const GXLocationProvider_Type::NotificationData& data, RecordSource& out);
  // locationMessage_nl without its lock check, for callers that hold the lock.
  MessageRef encodedLocationMessage(const std::string& name, const GXLocationProvider_Type::NotificationData& data);
  // The location message of `publication` for this session (lock held).
  MessageRef publishedLocationMessage(const GXLocationProvider_Type::NotificationData& data,
                                      const std::shared_ptr<GXNotifierData>& publication);
  // `publication` is null for a fix handed in directly.
  void deliver(const GXLocationProvider_Type::Notification& notification,
               const GXLocationProvider_Type::NotificationData& data,
               const std::shared_ptr<GXNotifierData>* publication);
  static LocationRecords recordsOf(const RecordSource& source);

  GXDaemonClient& fSession;
  // Each value holds the subscription's transaction, or none.
  std::map<std::string, std::unique_ptr<plat::ProcessTransaction>> subscriptions;
  // Whether `subscriptions` holds kGXConnectionMessageLocation: asked at
  // every fix.
  bool locationSubscribed_ = false;
  uint64_t subscriptionAuthorizationMask_ = 0;
  GXNameValuePair locationSubscriptionInfo;
  // Its accuracy and distance filter, read once when it is set: every
  // delivery and every aggregate over an executable's sessions asks for them.
  double subscribedAccuracy_ = -1;
  double subscribedDistanceFilter_ = -1;
  bool subscribedReduction_ = false;
  GXNameValuePair regionSubscriptionInfo;
  bool hasReceivedLocation_ = false;
  // The LocationUpdateSession metric of the location subscription (valid
  // while measured), submitted when the subscription ends or the client goes.
  GXDaemonStats_Type::LocationUpdateSession locationUpdateSession;
  bool hasReceivedRanging = false;
  bool activelySpectating = false;
  std::shared_ptr<GXTimer> spectatingTimer;
  double headingFilter = -1;
  double lastHeading = -1;
  int32_t registeredLocationNotification = -1;
  double locationStartTime = 1.7976931348623157e308;
  std::unique_ptr<plat::ProcessTransaction> locationTransaction;
  double lastOdometer = -1;
  double lastOdometerTime = -1;
  // Where both location clients deliver; outlives them.
  class PublicationReceiver;
  std::unique_ptr<PublicationReceiver> fReceiver;
  std::unique_ptr<GXLocationProvider_Type::Client> filteredLocationControllerClient;
  std::unique_ptr<GXLocationProvider_Type::Client> locationControllerClient;
  std::unique_ptr<GXWifiService_Type::Client> wifiServiceClient;
};
