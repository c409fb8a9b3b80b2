// GXNotifier: the class template through which every service publishes
// notifications to services in other silos.
//
// A service class derives from one instantiation
//   GXNotifier<Notification_T, NotificationData_T, NotificationInfo_T, RegistrationInfo_T>
// and lives in one silo. Per notification (keyed by its signed 32-bit value)
// the template keeps the registered clients with their registration
// information and, optionally, the last published data ("remembered"), which
// is handed at once to a client that registers later.
//
// Contract:
// - Everything of a notifier runs in its silo. `fMutex` is recursive and bound
//   to that silo: every lock and unlock asserts the silo. The service holds it
//   while it changes its own state and publishes; publications
//   (notifyClientsWithData / notifyClientsWithoutData) assert that the caller
//   holds it. Hooks run under the lock and may call the notifier again.
// - Client numbers are 1, 2, 3 ... in order of first contact and never reused
//   (past INT32_MAX numbering goes on from 1, over the numbers in use); -1
//   means no client (after shutdown) and, as the target of a publication,
//   every registered client.
// - No client code runs under the lock: a delivery is a call queued through
//   the client's proxy into the client's own silo (a client in the notifier's
//   own silo receives it as a later task). Deliveries to one client arrive in
//   the order they were made. Clients are served in ascending number; the
//   clients of one silo share a task per publication, or, past 128 clients,
//   one per 8, which goes out while the walk serves the rest.
// - A publication copies its data once into one GXNotifierData that all its
//   deliveries share; the copy is freed after the last delivery has run.
// - The first registration for a notification calls
//   registerForNotificationInternal (after the new client has been sent any
//   remembered data); the last unregistration calls
//   unregisterForNotificationInternal. Records of notifications are never
//   removed, so remembered data outlives the clients.
// - After shutdown: addClient gives -1, registrations and unregistrations
//   return false, removeClient and publications do nothing,
//   countClientsForNotifications gives 0.
//
// Overriding: the operations are virtual so that a service can take part
// (its overrides run under the lock, like the hooks). Overriding one of the
// two registerForNotification overloads hides the other; bring it back with
// `using GXNotifier::registerForNotification;`.
//
// Listener side: GXNotifier::Client, normally made through the service's
// `_Type::Client::create`. Its constructor, destructor and callback run in the
// listener's silo; registration is asynchronous (it has not happened yet when
// registerForNotification returns). The callback receives 0, the
// notification, the data (valid only during the call) and the context; a
// Receiver set instead receives the notification and the publication's
// shared GXNotifierData, the same object for every client of one publication.
//
//   namespace GXClock_Type {
//   enum Notification : int32_t { kNotificationTick = 0 };
//   struct NotificationData { double time = 0; };
//   class Client;
//   }
//   class GXClock : public GXNotifier<GXClock_Type::Notification,
//                                     GXClock_Type::NotificationData, char, char> { ... };
//   // in the service's silo, publishing and remembering:
//   GXMutexGuard guard(fMutex);
//   notifyClientsWithData(GXClock_Type::kNotificationTick, data, true, -1, false);
//   // in a listener's silo:
//   auto client = GXClock_Type::Client::create(&onClock, this, mySilo);
//   client->registerForNotification(GXClock_Type::kNotificationTick);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXNotifierBase.h"
#include "geofixd/Daemon/Intersilo/GXNotifierClientAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierClientBase.h"
#include "geofixd/Daemon/Intersilo/GXNotifierClientLink.h"
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"
#include "geofixd/Daemon/Intersilo/GXNotifierDataList.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace GXNotifier_Type {
// The payload of services whose notifications carry none.
struct NotificationData {};
}  // namespace GXNotifier_Type

template <typename Notification_T, typename NotificationData_T, typename NotificationInfo_T,
          typename RegistrationInfo_T>
class GXNotifier : public GXNotifierBase {
 public:
  // One per notification value ever registered for, published or stored.
  struct Notification {
    // Keys: the clients registered for this notification.
    std::map<int32_t, RegistrationInfo_T> registrations;
    // True while `data` is to be replayed to new registrants.
    bool hasData = false;
    NotificationData_T data{};
    NotificationInfo_T info{};
  };

  // One per client number.
  struct ClientNotifications {
    std::set<int32_t> notifications;
    // The proxy end leading back to the client's adapter; not owned, so a
    // client whose pair has gone is simply not reached.
    std::weak_ptr<GXIntersiloProxy> client;
  };

  using NotificationMap = std::map<int32_t, Notification>;
  using ClientMap = std::map<int32_t, ClientNotifications>;
  using NotificationMapIter = typename NotificationMap::iterator;
  using ClientMapIter = typename ClientMap::iterator;

  // One subscription end, owned by the listening service (see the header
  // comment). Construct and destroy it in the listener's silo.
  class Client : public GXNotifierClientBase {
   public:
    // Callback: (always 0, notification, data valid only during the call, context).
    using Callback =
        std::function<void(int32_t, const Notification_T&, const NotificationData_T&, void*)>;

    // Takes the deliveries in place of the callback, with the publication
    // itself: every delivery of one publication carries the same object, so
    // a listener behind many clients can build what they share once.
    class Receiver {
     public:
      // In the listener's silo; `publication` holds a NotificationData_T.
      virtual void onPublication(const Notification_T& notification,
                                 const std::shared_ptr<GXNotifierData>& publication) = 0;

     protected:
      ~Receiver() = default;
    };

    // Bound to the vendor's service `serviceName`. A service that is not
    // available on this device leaves the client without a proxy: it then
    // registers nothing and is never called.
    Client(const char* serviceName, std::shared_ptr<GXSilo> silo, Callback callback, void* context)
        : fSilo(silo),
          fClientAdapter(GXNotifierClientAdapter::create(this)),
          fCallback(std::move(callback)),
          fContext(context) {
      fServiceProxy = GXNotifierClientLink::connectToService(serviceName, fClientAdapter, silo, fContext);
    }

    // Bound directly to `notifier`'s own service adapter; only for a listener
    // in the notifier's own silo.
    Client(GXNotifierBase* notifier, std::shared_ptr<GXSilo> silo, Callback callback, void* context)
        : fSilo(silo),
          fClientAdapter(GXNotifierClientAdapter::create(this)),
          fCallback(std::move(callback)),
          fContext(context) {
      fServiceProxy = GXNotifierClientLink::connectToNotifier(notifier, fClientAdapter, silo, fContext);
    }

    // Ends every registration of this client (asynchronously); from now on
    // nothing reaches it.
    ~Client() override {
      if (fServiceProxy) GXNotifierClientLink::sendForget(fServiceProxy, fClientAdapter);
      fServiceProxy.reset();
      fClientAdapter->invalidate();
      fClientAdapter.reset();
    }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Registers with the service's default registration information.
    void registerForNotification(const Notification_T& notification) {
      if (!fServiceProxy) return;
      GXNotifierClientLink::sendRegister(fServiceProxy, fClientAdapter, static_cast<int32_t>(notification),
                                         nullptr);
    }

    // Registers with a copy of `info`; registering again replaces it.
    void registerForNotification(const Notification_T& notification, const RegistrationInfo_T& info) {
      if (!fServiceProxy) return;
      GXNotifierClientLink::sendRegister(fServiceProxy, fClientAdapter, static_cast<int32_t>(notification),
                                         GXNotifierData::createWithCopy(info));
    }

    void unregisterForNotification(const Notification_T& notification) {
      if (!fServiceProxy) return;
      GXNotifierClientLink::sendUnregister(fServiceProxy, fClientAdapter, static_cast<int32_t>(notification));
    }

    // In the listener's silo, before the first registration: from then on
    // every delivery goes to `receiver` (not owned; it must outlive this
    // client) and none to the callback.
    void setReceiver(Receiver* receiver) { fReceiver = receiver; }

    // In the listener's silo, from the client adapter.
    void onNotification(int32_t notification, const std::shared_ptr<GXNotifierData>& data) override {
      GXASSERT(data && data->data());
      if (fReceiver) {
        fReceiver->onPublication(static_cast<Notification_T>(notification), data);
      } else if (fCallback) {
        fCallback(0, static_cast<Notification_T>(notification),
                  *static_cast<const NotificationData_T*>(data->data()), fContext);
      }
    }

   protected:
    // Not owned: like the proxy, a client does not keep its silo alive, and
    // nothing reaches a client whose silo has gone.
    std::weak_ptr<GXSilo> fSilo;
    std::shared_ptr<GXNotifierClientAdapter> fClientAdapter;
    std::shared_ptr<GXIntersiloProxy> fServiceProxy;
    Callback fCallback;
    Receiver* fReceiver = nullptr;
    void* fContext;
  };

  // Runs inside `silo` (the lock's binding asserts it).
  GXNotifier(const char* name, std::shared_ptr<GXSilo> silo)
      : fMutex(name, true, silo), fName(name ? name : ""), fSilo(std::move(silo)) {}

  // Runs inside the notifier's silo. Registered clients are not told; their
  // later calls reach an adapter that is no longer valid and are dropped.
  ~GXNotifier() override {
    if (fServiceAdapter) {
      fServiceAdapter->invalidate();
      fServiceAdapter.reset();
    }
  }

  GXNotifier(const GXNotifier&) = delete;
  GXNotifier& operator=(const GXNotifier&) = delete;

  // ---- GXNotifierBase ----

  void shutdown() override {
    GXMutexGuard guard(fMutex);
    fShutdown = true;
  }

  int32_t addClient(const std::shared_ptr<GXIntersiloProxy>& client) override {
    GXMutexGuard guard(fMutex);
    if (fShutdown) return -1;
    // Past the top of the range numbering goes on from 1 (never -1, which
    // means every client, nor 0), over the numbers still in use.
    do {
      fLastClientId = fLastClientId == INT32_MAX ? 1 : fLastClientId + 1;
    } while (fClients.count(fLastClientId) != 0);
    fClients[fLastClientId].client = client;
    return fLastClientId;
  }

  void removeClient(int32_t client) override {
    GXMutexGuard guard(fMutex);
    if (fShutdown) return;
    ClientMapIter it = fClients.find(client);
    if (it == fClients.end()) {
      GXLOG_ERROR("%s; client %d does not exist\n", fName.c_str(), client);
      return;
    }
    // Through the virtual operation, so that a service's override takes part;
    // look the client up again each time, since the override may call back in.
    while (true) {
      it = fClients.find(client);
      if (it == fClients.end() || it->second.notifications.empty()) break;
      unregisterForNotification(client, static_cast<Notification_T>(*it->second.notifications.begin()));
    }
    fClients.erase(client);
    ++fErasures;
  }

  bool registerForNotificationById(int32_t client, int32_t notification,
                                   const std::shared_ptr<GXNotifierData>& info) override {
    if (info) {
      GXASSERT(info->data() != nullptr);
      return registerForNotification(client, static_cast<Notification_T>(notification),
                                     *static_cast<const RegistrationInfo_T*>(info->data()));
    }
    return registerForNotification(client, static_cast<Notification_T>(notification));
  }

  bool clientRegisteredById(int32_t client, int32_t notification) override {
    return clientRegistered(client, static_cast<Notification_T>(notification));
  }

  bool unregisterForNotificationById(int32_t client, int32_t notification) override {
    return unregisterForNotification(client, static_cast<Notification_T>(notification));
  }

  void clearNotificationById(int32_t notification) override {
    clearNotification(static_cast<Notification_T>(notification));
  }

  std::shared_ptr<GXNotifierServiceAdapter> serviceAdapter() override {
    if (!fServiceAdapter) {
      fServiceAdapter = GXNotifierServiceAdapter::create(fSilo);
      GXASSERT(fServiceAdapter != nullptr);
      fServiceAdapter->setValid(true);
      fServiceAdapter->setAdaptedNotifier(this);
    }
    return fServiceAdapter;
  }

  // ---- the template's own virtual operations ----

  virtual bool registerForNotification(int32_t client, const Notification_T& notification) {
    return registerForNotification(client, notification, RegistrationInfo_T{});
  }

  virtual bool registerForNotification(int32_t client, const Notification_T& notification,
                                       const RegistrationInfo_T& info) {
    GXMutexGuard guard(fMutex);
    if (fShutdown) return false;
    ClientMapIter clientIt = fClients.find(client);
    if (clientIt == fClients.end()) {
      GXLOG_ERROR("%s; client %d does not exist\n", fName.c_str(), client);
      return false;
    }
    const int32_t key = static_cast<int32_t>(notification);
    const bool reregistration = clientIt->second.notifications.count(key) != 0;

    NotificationMapIter record = fNotifications.find(key);
    if (record == fNotifications.end()) {
      fNotifications[key].registrations[client] = info;
      registerForNotificationInternal(notification);
    } else {
      const std::size_t before = record->second.registrations.size();
      record->second.registrations[client] = info;
      if (!reregistration) {
        NotificationData_T stored{};
        if (getNotification(notification, stored)) {
          auto data = GXNotifierData::createWithCopy(stored);
          // Look both up again: getNotification is virtual.
          ClientMapIter c = fClients.find(client);
          NotificationMapIter n = fNotifications.find(key);
          if (c != fClients.end() && n != fNotifications.end()) invokeClientWithData(c, n, data);
        }
      }
      if (before == 0) registerForNotificationInternal(notification);
    }
    // The hooks may have dropped the client meanwhile.
    clientIt = fClients.find(client);
    if (!reregistration && clientIt != fClients.end()) clientIt->second.notifications.insert(key);
    return true;
  }

  virtual bool clientRegistered(int32_t client, const Notification_T& notification) {
    GXMutexGuard guard(fMutex);
    ClientMapIter it = fClients.find(client);
    if (it == fClients.end()) {
      GXLOG_ERROR("%s; client %d does not exist\n", fName.c_str(), client);
      return false;
    }
    return it->second.notifications.count(static_cast<int32_t>(notification)) != 0;
  }

  virtual bool unregisterForNotification(int32_t client, const Notification_T& notification) {
    GXMutexGuard guard(fMutex);
    if (fShutdown) return false;
    const int32_t key = static_cast<int32_t>(notification);
    ClientMapIter it = fClients.find(client);
    if (it == fClients.end() || it->second.notifications.count(key) == 0) return true;
    it->second.notifications.erase(key);
    NotificationMapIter record = fNotifications.find(key);
    if (record == fNotifications.end()) {
      GXLOG_ERROR("%s; notification %s not found\n", fName.c_str(), notificationName(notification).c_str());
    } else {
      record->second.registrations.erase(client);
      ++fErasures;
      if (record->second.registrations.empty()) unregisterForNotificationInternal(notification);
    }
    return true;
  }

  virtual void clearNotification(const Notification_T& notification) {
    GXMutexGuard guard(fMutex);
    NotificationMapIter record = fNotifications.find(static_cast<int32_t>(notification));
    if (record != fNotifications.end()) record->second.hasData = false;
  }

  // The remembered data of `notification`, if any; `data` is untouched otherwise.
  virtual bool getNotification(const Notification_T& notification, NotificationData_T& data) {
    GXMutexGuard guard(fMutex);
    NotificationMapIter record = fNotifications.find(static_cast<int32_t>(notification));
    if (record == fNotifications.end() || !record->second.hasData) return false;
    data = record->second.data;
    return true;
  }

  // Remembers `data` without delivering it.
  virtual bool setNotification(const Notification_T& notification, const NotificationData_T& data) {
    GXMutexGuard guard(fMutex);
    Notification& record = fNotifications[static_cast<int32_t>(notification)];
    record.data = data;
    record.hasData = true;
    return true;
  }

  virtual void notifyClientsWithoutData(const Notification_T& notification, bool store, int32_t client) {
    notifyClientsWithData(notification, NotificationData_T{}, store, client, false);
  }

  // Publishes `data` to `client` (-1: every registered client). With `store`
  // the data is remembered; without it any remembered data is discarded. The
  // caller holds fMutex. The last argument carries no meaning here; overrides
  // receive it and pass it on.
  virtual void notifyClientsWithData(const Notification_T& notification, const NotificationData_T& data,
                                     bool store, int32_t client, bool /*unused*/) {
    GXASSERT(fMutex.isLockedByCurrentThread());
    if (fShutdown) return;
    const int32_t key = static_cast<int32_t>(notification);
    Notification& record = fNotifications[key];
    if (store) {
      record.data = data;
      record.hasData = true;
    } else {
      record.hasData = false;
    }
    if (record.registrations.empty()) return;

    auto shared = GXNotifierData::createWithCopy(data);
    // The clients of one silo get this publication in one task of theirs.
    GXSilo::AsyncBatch batch;
    if (client == -1) {
      invokeClientsWithData(notification, shared);
      return;
    }
    ClientMapIter c = fClients.find(client);
    NotificationMapIter n = fNotifications.find(key);
    if (c == fClients.end() || n->second.registrations.count(client) == 0) {
      GXLOG("Generic", kGXLogStatus, "%s; client %d has deregistered, not notifying %s\n", fName.c_str(), client,
            notificationName(notification).c_str());
      return;
    }
    invokeClientWithData(c, n, shared);
  }

  // Publishes each of `items` in turn to every registered client, as
  // notifyClientsWithData(item, false, -1, false) would, with the same hooks
  // called in the same order, except that it does not go through an override
  // of notifyClientsWithData. The items are kept in one block, and each client
  // receives the items it was given in one delivery that runs them in order:
  // a client's deliveries keep their order, but those of two clients are no
  // longer interleaved item by item. The caller holds fMutex.
  void notifyClientsWithDataList(const Notification_T& notification, std::vector<NotificationData_T>&& items) {
    GXASSERT(fMutex.isLockedByCurrentThread());
    if (fShutdown || items.empty()) return;
    Notification& first = fNotifications[static_cast<int32_t>(notification)];
    if (first.registrations.empty()) {
      first.hasData = false;
      return;
    }
    const std::shared_ptr<GXNotifierDataList> list = GXNotifierDataList::create(std::move(items));
    std::vector<Collected> collected;
    std::vector<Collected>* outer = std::exchange(fCollecting, &collected);
    const GXNotifierDataList* outerList = std::exchange(fCollectingList, list.get());
    const uint32_t outerItem = fCollectingItem;
    const NotificationMapIter record = fNotifications.find(static_cast<int32_t>(notification));
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (fShutdown) break;
      // Checked per item: the hooks of the last one may have changed it.
      record->second.hasData = false;
      if (record->second.registrations.empty()) continue;
      fCollectingItem = static_cast<uint32_t>(i);
      // Borrowed, not held: the list outlives the walk, and each client's
      // share holds it.
      invokeClientsWithData(notification, std::shared_ptr<GXNotifierData>(std::shared_ptr<void>(), &list->item(i)),
                            record);
    }
    fCollecting = outer;
    fCollectingList = outerList;
    fCollectingItem = outerItem;
    // Clients in ascending number, as a walk serves them; those of one silo
    // share one task.
    std::sort(collected.begin(), collected.end(),
              [](const Collected& a, const Collected& b) { return a.client < b.client; });
    GXSilo::AsyncBatch batch;
    for (Collected& c : collected) {
      if (auto coparty = c.coparty.lock())
        GXNotifierClientLink::sendNotifications(coparty, static_cast<int32_t>(notification), list,
                                                std::move(c.items));
    }
  }

  // The name of a notification in log records; services without names give
  // the decimal value.
  virtual std::string notificationName(const Notification_T& notification) = 0;
  // The first client of `notification` arrived: start producing it.
  virtual bool registerForNotificationInternal(const Notification_T& notification) = 0;
  // The last client of `notification` has gone: production may stop.
  virtual bool unregisterForNotificationInternal(const Notification_T& notification) = 0;
  // Called once per broadcast to every client, before the clients.
  virtual void prepareNotification(const Notification_T& /*notification*/, const NotificationData_T& /*data*/,
                                   NotificationInfo_T& /*info*/) {}
  // Filters one delivery; may change the client's registration information.
  virtual bool shouldNotifyClient(int32_t /*client*/, const Notification_T& /*notification*/,
                                  const NotificationData_T& /*data*/, const NotificationInfo_T& /*info*/,
                                  RegistrationInfo_T& /*registration*/) {
    return true;
  }

  virtual void listClients() {
    GXMutexGuard guard(fMutex);
    if (fShutdown) {
      GXLOG("Generic", kGXLogStatus, "%s; already shutdown; not listing clients\n", fName.c_str());
      return;
    }
    GXLOG("Generic", kGXLogStatus, "%s; listing clients, num clients: %zu\n", fName.c_str(), fClients.size());
    for (const auto& [id, entry] : fClients) {
      for (int32_t notification : entry.notifications) {
        GXLOG("Generic", kGXLogStatus, "%s; clients, id: %d, notification: %d\n", fName.c_str(), id,
              notification);
      }
    }
  }

  // ---- for the service's own code ----

  // The number of registrations of the listed notifications (a client
  // registered for two of them counts twice); 0 once shut down.
  int countClientsForNotifications(const Notification_T* notifications, int count) {
    GXMutexGuard guard(fMutex);
    if (fShutdown || notifications == nullptr) return 0;
    int total = 0;
    for (int i = 0; i < count; ++i) {
      auto record = fNotifications.find(static_cast<int32_t>(notifications[i]));
      if (record != fNotifications.end()) total += static_cast<int>(record->second.registrations.size());
    }
    return total;
  }

  // Delivers `data` to every client registered for `notification`, in
  // ascending number; the caller holds fMutex.
  void invokeClientsWithData(const Notification_T& notification, const std::shared_ptr<GXNotifierData>& data) {
    GXASSERT(fMutex.isLockedByCurrentThread());
    if (fShutdown) return;
    NotificationMapIter record = fNotifications.find(static_cast<int32_t>(notification));
    if (record == fNotifications.end()) return;
    invokeClientsWithData(notification, data, record);
  }

  // invokeClientsWithData once the notification's record is found (records
  // are never erased, so the iterator outlives the hooks).
  void invokeClientsWithData(const Notification_T& notification, const std::shared_ptr<GXNotifierData>& data,
                             NotificationMapIter record) {
    const int32_t key = static_cast<int32_t>(notification);
    prepareNotification(notification, payload(data), record->second.info);
    if (fShutdown || record->second.registrations.empty()) return;

    // Map iterators stay valid across insertions, so while the hooks erase
    // nothing the walk just steps on; after an erasure it resumes by number.
    auto registration = record->second.registrations.begin();
    // Only a long walk hands over as it goes (see kHandOverAbove).
    const bool handOverAsItGoes = record->second.registrations.size() > kHandOverAbove;
    int sinceRelease = 0;
    bool releasedFirst = false;
    // Registrations and clients are both kept by number, so the client of
    // the next registration is most often the one after the last.
    ClientMapIter c = fClients.end();
    while (true) {
      const int32_t current = registration->first;
      const uint64_t erasures = fErasures;
      if (c != fClients.end()) ++c;
      if (c == fClients.end() || c->first != current) c = fClients.find(current);
      if (c == fClients.end()) {
        GXLOG_ERROR("%s; unknown client %d\n", fName.c_str(), current);
      } else {
        deliverToClient(c, record, registration, data);
      }
      if (fErasures == erasures) {
        ++registration;
      } else {
        // Hooks changed the registrations: resume by number.
        record = fNotifications.find(key);
        if (record == fNotifications.end()) return;
        registration = record->second.registrations.upper_bound(current);
        c = fClients.end();
      }
      if (registration == record->second.registrations.end()) return;
      // A long walk hands its deliveries over as it goes, so the clients'
      // silos start on the first ones while it serves the rest (each client
      // still gets its call in order, as one async each would give it). A
      // short one keeps them for the end of the task, which the same thread
      // then takes on without waking another.
      if (handOverAsItGoes && (++sinceRelease == kReleaseEvery || !releasedFirst)) {
        sinceRelease = 0;
        releasedFirst = true;
        GXSilo::AsyncBatch::release();
      }
    }
  }

  // Delivers `data` to one client; the caller holds fMutex.
  void invokeClientWithData(ClientMapIter client, NotificationMapIter notification,
                            const std::shared_ptr<GXNotifierData>& data) {
    GXASSERT(fMutex.isLockedByCurrentThread());
    if (fShutdown) return;
    auto registration = notification->second.registrations.find(client->first);
    if (registration == notification->second.registrations.end()) return;
    deliverToClient(client, notification, registration, data);
  }

 protected:
  // invokeClientWithData once the client's registration is found.
  void deliverToClient(ClientMapIter client, NotificationMapIter notification,
                       typename std::map<int32_t, RegistrationInfo_T>::iterator registration,
                       const std::shared_ptr<GXNotifierData>& data) {
    if (fShutdown) return;
    const int32_t id = client->first;
    const int32_t key = notification->first;
    const uint64_t erasures = fErasures;
    if (!shouldNotifyClient(id, static_cast<Notification_T>(key), payload(data), notification->second.info,
                            registration->second)) {
      return;
    }
    // The hook may have removed the client.
    if (fErasures != erasures) {
      client = fClients.find(id);
      if (client == fClients.end()) return;
    }
    // Within a list publication its items are collected per client; anything
    // else (a publication a hook makes) goes out at once.
    if (fCollecting != nullptr && data.get() == &fCollectingList->item(fCollectingItem)) {
      collect(id, client->second.client);
      return;
    }
    if (auto coparty = client->second.client.lock()) GXNotifierClientLink::sendNotification(coparty, key, data);
  }

  // A client's share of a list publication, sent when the list is done.
  struct Collected {
    int32_t client;
    std::weak_ptr<GXIntersiloProxy> coparty;
    std::vector<uint32_t> items;
  };

  void collect(int32_t id, const std::weak_ptr<GXIntersiloProxy>& coparty) {
    std::vector<Collected>& collected = *fCollecting;
    // Most often the client after the one served last, as for the last item.
    if (fCollectHint >= collected.size() || collected[fCollectHint].client != id) {
      fCollectHint = collected.size();
      for (std::size_t i = 0; i < collected.size(); ++i) {
        if (collected[i].client == id) fCollectHint = i;
      }
      if (fCollectHint == collected.size()) {
        collected.push_back({id, coparty, {}});
        collected.back().items.reserve(fCollectingList->size());
      }
    }
    collected[fCollectHint].items.push_back(fCollectingItem);
    // The next item's walk starts again from the first client.
    if (++fCollectHint == collected.size()) fCollectHint = 0;
  }

  // A broadcast to more clients than this hands its deliveries over every
  // kReleaseEvery clients. Handing over runs the clients on a second thread
  // while the walk goes on, and every client's objects then move between the
  // two threads' caches: measured with the client manager's sessions, 100
  // clients read a fix sooner in the tail (p99 about a fifth lower) when the
  // walk keeps its deliveries to its end and the same thread takes them on;
  // from about 150 the earlier start wins.
  static constexpr std::size_t kHandOverAbove = 128;
  static constexpr int kReleaseEvery = 8;

  static const NotificationData_T& payload(const std::shared_ptr<GXNotifierData>& data) {
    return *static_cast<const NotificationData_T*>(data->data());
  }

  BasicMutex fMutex;
  std::string fName;
  std::shared_ptr<GXSilo> fSilo;
  std::shared_ptr<GXNotifierServiceAdapter> fServiceAdapter;
  NotificationMap fNotifications;
  ClientMap fClients;
  int32_t fLastClientId = 0;
  bool fShutdown = false;
  // Counts erased clients and registrations: a delivery loop whose hooks
  // erased nothing keeps its iterators.
  uint64_t fErasures = 0;
  // While a list publication runs: where deliveries are collected.
  std::vector<Collected>* fCollecting = nullptr;
  const GXNotifierDataList* fCollectingList = nullptr;
  uint32_t fCollectingItem = 0;
  std::size_t fCollectHint = 0;
};
