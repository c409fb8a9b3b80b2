// GXTestNotifier: a small notifier service for the tests and benchmarks of the
// notifier machinery, built exactly the way real notifier services are: its
// own _Type scope (Notification, NotificationData, RegInfo, Client), a logic
// class deriving from a GXNotifier instantiation, a service protocol with the
// standard doAsync / doAsyncWithReply / syncgetDoSync, and an adapter that the
// vendor creates for the name "GXTestNotifier" in the silo
// "GXTestNotifierSilo".
//
// The logic records its hooks (first / last client, the deliveries it lets
// through) as text events, readable only inside its silo. Deliveries pass
// shouldNotifyClient when the data's value is at least the registration's
// `minimum`.
//
// Include this header from exactly one source file per executable: it
// registers the service class.
//
//   auto client = GXTestNotifier_Type::Client::create(&onTest, this, mySilo);
//   client->registerForNotification(GXTestNotifier_Type::kNotificationAlpha);
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace GXTestNotifier_Type {
enum Notification : int32_t {
  kNotificationAlpha = 0,
  kNotificationBeta = 1,
  kNotificationGamma = 2,
  // A request: registered for, never published.
  kNotificationRequest = 17,
};

struct NotificationData {
  int32_t value = 0;
  std::string text;
  // Lets a test see when the last copy of a publication has gone.
  std::shared_ptr<int> token;
};

struct RegInfo {
  int32_t minimum = 0;
};

class Client;
}  // namespace GXTestNotifier_Type

class GXTestNotifier
    : public GXNotifier<GXTestNotifier_Type::Notification, GXTestNotifier_Type::NotificationData, char,
                        GXTestNotifier_Type::RegInfo> {
 public:
  explicit GXTestNotifier(std::shared_ptr<GXSilo> silo) : GXNotifier("GXTestNotifier", std::move(silo)) {}

  // The process's one logic object of the vended service, made on first use
  // inside `silo` and kept for the life of the process.
  static GXTestNotifier* instance(const std::shared_ptr<GXSilo>& silo) {
    static GXTestNotifier* const notifier = new GXTestNotifier(silo);
    return notifier;
  }

  // In the silo: publishes under the lock, as services do.
  void publish(GXTestNotifier_Type::Notification notification, const GXTestNotifier_Type::NotificationData& data,
               bool store, int32_t client = -1) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(notification, data, store, client, false);
  }
  void publishWithoutData(GXTestNotifier_Type::Notification notification, bool store, int32_t client = -1) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithoutData(notification, store, client);
  }

  std::string notificationName(const GXTestNotifier_Type::Notification& notification) override {
    char text[32];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(notification));
    return text;
  }
  bool registerForNotificationInternal(const GXTestNotifier_Type::Notification& notification) override {
    events_.push_back("start " + std::to_string(notification));
    return true;
  }
  bool unregisterForNotificationInternal(const GXTestNotifier_Type::Notification& notification) override {
    events_.push_back("stop " + std::to_string(notification));
    return true;
  }
  void prepareNotification(const GXTestNotifier_Type::Notification& notification,
                           const GXTestNotifier_Type::NotificationData& /*data*/, char& /*info*/) override {
    events_.push_back("prepare " + std::to_string(notification));
  }
  bool shouldNotifyClient(int32_t client, const GXTestNotifier_Type::Notification& notification,
                          const GXTestNotifier_Type::NotificationData& data, const char& /*info*/,
                          GXTestNotifier_Type::RegInfo& registration) override {
    if (data.value < registration.minimum) return false;
    events_.push_back("deliver " + std::to_string(client) + " " + std::to_string(notification));
    if (onDelivery) onDelivery(client);
    return true;
  }

  // Inside the silo only.
  std::vector<std::string> takeEvents() { return std::move(events_); }
  bool lockHeldByCaller() const { return fMutex.isLockedByCurrentThread(); }
  int32_t lastClientId() const { return fLastClientId; }
  // As after `last` clients: for tests of a long-lived notifier.
  void setLastClientId(int32_t last) { fLastClientId = last; }
  std::size_t clientCount() const { return fClients.size(); }
  BasicMutex& mutex() { return fMutex; }

  // Runs inside shouldNotifyClient (under the lock), for tests of hooks that
  // call the notifier again.
  std::function<void(int32_t client)> onDelivery;

 private:
  std::vector<std::string> events_;
};

namespace GXTestNotifier_Type {
class Client : public GXTestNotifier::Client {
 public:
  using GXTestNotifier::Client::Client;

  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXTestNotifier", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXTestNotifier_Type

class GXTestNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = std::function<void(GXTestNotifier*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol() {
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXTestNotifierProtocol")
                                             .adopts(GXNotifierServiceProtocol::protocol())
                                             .GX_INTERSILO_OP(GXTestNotifierProtocol, doAsync)
                                             .GX_INTERSILO_OP(GXTestNotifierProtocol, doAsyncWithReply)
                                             .GX_INTERSILO_OP(GXTestNotifierProtocol, syncgetDoSync)
                                             .build());
    return p;
  }
};

class GXTestNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol() {
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXTestNotifierClientProtocol")
                                             .adopts(GXNotifierServiceClientProtocol::protocol())
                                             .build());
    return p;
  }
};

class GXTestNotifierAdapter
    : public GXServiceAdapter<GXTestNotifierAdapter, GXNotifierServiceAdapter, GXTestNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXTestNotifierSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXTestNotifierProtocol::protocol(), &GXTestNotifierClientProtocol::protocol(), silo);
  }
  void beginService() override {
    silo()->assertInside();
    setAdaptedNotifier(GXTestNotifier::instance(silo()));
    GXASSERT(notifier() != nullptr);
  }
  GXTestNotifier* adaptee() const { return static_cast<GXTestNotifier*>(notifier()); }
};

// For a test's table of services (GXTestServiceTable).
inline void registerTestNotifierClass() {
  GXIntersiloServiceClass::registerClass<GXTestNotifierAdapter>("GXTestNotifierAdapter");
}
