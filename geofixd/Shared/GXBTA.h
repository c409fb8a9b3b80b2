// GXBTA: keeps the three background download jobs (small, large, realtime)
// armed with the background task scheduler while it has clients, and
// publishes whether each job's conditions are satisfied.
//
// A vended notifier service ("GXBTA", silo "GXBTASilo", adapter GXBTAAdapter),
// one per process. The first client of kNotificationConnectionState arms the
// three jobs (startMonitoringAll); a later client, while they are armed, makes
// every client hear the current state (previous = current). Each job
// callback (agent queue -> main queue -> this silo, synchronously) sets one
// kind's flag and publishes previous and current values; an expired job is
// armed again with a fresh window while clients remain. The last client
// leaving removes the jobs without a notification. With the setting
// "IsUseBTA" false nothing is armed, published or handled.
//
// Threading: everything runs in the silo under the notifier's recursive
// mutex; operations nest (registration -> startMonitoringAll ->
// startMonitoring -> setJob).
//
//   auto client = GXBTA_Type::Client::create(&onBTA, this, silo);
//   client->registerForNotification(GXBTA_Type::kNotificationConnectionState);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Shared/GXBackgroundTaskAgent.h"

namespace plat {
class SerialQueue;
}

namespace GXBTA_Type {
enum Notification : int32_t {
  kNotificationConnectionState = 0,
};

struct NotificationData {
  bool smallPrevious = false;
  bool smallCurrent = false;
  bool largePrevious = false;
  bool largeCurrent = false;
  bool realtimePrevious = false;
  bool realtimeCurrent = false;
};

class Client;
}  // namespace GXBTA_Type

class GXBTA : public GXNotifier<GXBTA_Type::Notification, GXBTA_Type::NotificationData, char, char> {
 public:
  static constexpr const char* kServiceName = "GXBTA";
  static constexpr const char* kSmallJob = "com.zarvo.geofixd.GXBTA.download.small";
  static constexpr const char* kLargeJob = "com.zarvo.geofixd.GXBTA.download.large";
  static constexpr const char* kRealtimeJob = "com.zarvo.geofixd.GXBTA.download.realtime";
  static constexpr int64_t kUserContext = 0xBADC0FEE;

  using Block = std::function<void(GXBTA*)>;

  // Runs inside `silo`.
  explicit GXBTA(std::shared_ptr<GXSilo> silo);
  ~GXBTA() override;

  // The running service's GXBTA (its adapter owns it), or null.
  static GXBTA* instance(const std::shared_ptr<GXSilo>& silo);

  std::string notificationName(const GXBTA_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXBTA_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXBTA_Type::Notification& notification) override;
  // Every registration reaches the hook, not only the first.
  using GXNotifier::registerForNotification;
  bool registerForNotification(int32_t client, const GXBTA_Type::Notification& notification,
                               const char& info) override;

  void setJob(const std::string& name, const plat::ValueRef& criteria);
  void attachJob(const std::string& name, GXBTAHandler handler, const std::shared_ptr<plat::SerialQueue>& queue);
  plat::ValueRef copyJob(const std::string& name);
  void removeJob(const std::string& name);
  bool startMonitoring(bool isSmall, bool isRealtime);
  void startMonitoringAll();
  void stopMonitoringAll();
  // A job callback, in the silo.
  void startMonitoring_response(const std::string& name, const plat::ValueRef& job);

  // The criteria of one kind, with windows from `now` (absolute time).
  static plat::ValueRef criteriaFor(bool isSmall, bool isRealtime, double now);

  // In the silo, for diagnostics and tests.
  bool isMonitoringActive() const { return fIsMonitoringActive; }
  bool isSmallSatisfied() const { return fIsSmallSatisfied; }
  bool isLargeSatisfied() const { return fIsLargeSatisfied; }
  bool isRealtimeSatisfied() const { return fIsRealtimeSatisfied; }
  bool isUseBTA() const { return fIsUseBTA; }

 private:
  // Runs on the main queue: carries a job into the silo.
  static void jobHandler(const std::string& name, const plat::ValueRef& job);
  int connectionStateClients();
  void publish(const GXBTA_Type::NotificationData& data);

  bool fIsMonitoringActive = false;
  bool fIsSmallSatisfied = false;
  bool fIsLargeSatisfied = false;
  bool fIsRealtimeSatisfied = false;
  bool fIsUseBTA = true;
};

namespace GXBTA_Type {
class Client : public GXBTA::Client {
 public:
  using GXBTA::Client::Client;

  // A client of the vended "GXBTA" whose callback runs in `silo`. Make and
  // destroy it in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXBTA_Type

class GXBTAProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXBTA::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXBTAClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
