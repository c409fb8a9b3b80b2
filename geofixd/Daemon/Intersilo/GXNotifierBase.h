// GXNotifierBase: the non-template face of every notifier (GXNotifier<...>).
//
// The cross-silo service adapter (GXNotifierServiceAdapter) holds a notifier
// only as a GXNotifierBase and reaches it only through these virtual
// operations; notifications travel as their signed 32-bit value and
// registration information as an opaque GXNotifierData. Every operation runs
// inside the notifier's silo (its lock checks that).
//
//   int32_t c = notifier->addClient(coparty);     // 1, 2, 3 ... or -1
//   notifier->registerForNotificationById(c, 3, nullptr);
//   notifier->removeClient(c);
#pragma once

#include <cstdint>
#include <memory>

class GXIntersiloProxy;
class GXNotifierData;
class GXNotifierServiceAdapter;

class GXNotifierBase {
 public:
  virtual ~GXNotifierBase() = default;

  // Refuses new clients, registrations and publications from now on.
  virtual void shutdown() = 0;
  // Numbers a new client reached through `client` (the proxy end leading back
  // to it, not owned): 1, 2, 3 ... never reused (after INT32_MAX on from 1,
  // past the numbers in use); -1 after shutdown.
  virtual int32_t addClient(const std::shared_ptr<GXIntersiloProxy>& client) = 0;
  // Unregisters every notification of the client, then drops it.
  virtual void removeClient(int32_t client) = 0;
  // `info` carries a RegistrationInfo_T of the instantiation, or is empty for
  // the default registration information.
  virtual bool registerForNotificationById(int32_t client, int32_t notification,
                                           const std::shared_ptr<GXNotifierData>& info) = 0;
  virtual bool clientRegisteredById(int32_t client, int32_t notification) = 0;
  virtual bool unregisterForNotificationById(int32_t client, int32_t notification) = 0;
  virtual void clearNotificationById(int32_t notification) = 0;
  // Never called by the framework; kept for services that want a per-value hook.
  virtual void notificationHook(int32_t /*notification*/) {}
  // The notifier's own service adapter, for clients in the notifier's silo;
  // made on first demand.
  virtual std::shared_ptr<GXNotifierServiceAdapter> serviceAdapter() = 0;
};
