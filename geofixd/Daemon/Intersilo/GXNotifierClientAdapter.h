// GXNotifierClientAdapter: the client end of a notifier subscription. It
// stands behind the listener's proxy end, in the listener's silo, receives
// onNotificationWithData and hands it to its GXNotifierClientBase.
//
// Contract:
// - Made for one client (create with a null client stops the process); valid
//   from creation until invalidate(), which clears the client. The proxy
//   delivers a call only while the adapter exists and is valid, so a client
//   that was invalidated (destroyed) is never called.
// - Every operation runs in the listener's silo; the adapter takes no lock.
//   The owning GXNotifier::Client creates, invalidates and releases it there,
//   so delivery and invalidation are serial.
// - The client is not owned.
//
//   auto adapter = GXNotifierClientAdapter::create(client);   // valid
//   proxy->registerDelegate(adapter, listenerSilo);
//   ...
//   adapter->invalidate();                                    // nothing reaches client
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"

class GXNotifierClientBase;
class GXNotifierData;

class GXNotifierClientAdapter : public virtual GXNotifierServiceClientProtocol {
 public:
  static std::shared_ptr<GXNotifierClientAdapter> create(GXNotifierClientBase* client);

  explicit GXNotifierClientAdapter(GXNotifierClientBase* client);
  GXNotifierClientAdapter(const GXNotifierClientAdapter&) = delete;
  GXNotifierClientAdapter& operator=(const GXNotifierClientAdapter&) = delete;

  // Sets valid to false, then clears the client.
  void invalidate();
  GXNotifierClientBase* client() const { return client_; }

  // Hands the notification to the client (which must be set).
  void onNotificationWithData(int32_t notification, const std::shared_ptr<GXNotifierData>& data) override;
  // Each in turn, while the adapter stays valid (a client may end itself
  // from its callback).
  void onNotificationsWithData(int32_t notification, const std::shared_ptr<GXNotifierDataList>& list,
                               const std::vector<uint32_t>& items) override;

  bool valid() const override { return valid_.load(std::memory_order_acquire); }
  void setValid(bool valid) override { valid_.store(valid, std::memory_order_release); }

  // "GXNotifierClientAdapter: <address>\nGXNotifierClientBase: <client address>".
  std::string debugDescription() const;

  // One step of the fatal heartbeat chain, under this class's name.
  static void becameFatallyBlocked(GXIntersiloServiceClass::ServiceList& rest);

 private:
  GXNotifierClientBase* client_;
  std::atomic<bool> valid_{false};
};
