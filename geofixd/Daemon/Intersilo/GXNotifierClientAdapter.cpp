/*
 * Passes notifications arriving through a proxy on to one client object, singly or as a batch
 * picked from a shared list. Construction makes the adapter valid, and invalidate() ends that for
 * good as far as this code goes, since nothing here sets the client again. Both delivery paths
 * assert a client.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierClientAdapter.h"

#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXNotifierClientBase.h"
#include "geofixd/Daemon/Intersilo/GXNotifierDataList.h"
#include "geofixd/Shared/GXLogInterface.h"

std::shared_ptr<GXNotifierClientAdapter> GXNotifierClientAdapter::create(GXNotifierClientBase* client) {
  return std::make_shared<GXNotifierClientAdapter>(client);
}

GXNotifierClientAdapter::GXNotifierClientAdapter(GXNotifierClientBase* client) : client_(client) {
  // An adapter exists only to serve a client.
  GXASSERT(client_ != nullptr);
  setValid(true);
}

void GXNotifierClientAdapter::invalidate() {
  setValid(false);
  client_ = nullptr;
}

void GXNotifierClientAdapter::onNotificationWithData(int32_t notification,
                                                     const std::shared_ptr<GXNotifierData>& data) {
  GXASSERT(client_ != nullptr);
  client_->onNotification(notification, data);
}

void GXNotifierClientAdapter::onNotificationsWithData(int32_t notification,
                                                      const std::shared_ptr<GXNotifierDataList>& list,
                                                      const std::vector<uint32_t>& items) {
  for (const uint32_t i : items) {
    // Tested before each item because the previous callback may have called invalidate(): with
    // three items and that call during the first, the other two are dropped and the null client_
    // is never reached.
    if (!valid()) return;
    GXASSERT(client_ != nullptr);
    client_->onNotification(notification, GXNotifierDataList::share(list, i));
  }
}

std::string GXNotifierClientAdapter::debugDescription() const {
  char text[96];
  // With 64-bit addresses printed as 0x and up to 16 digits, this needs at most 85 bytes including
  // the terminator; anything longer would be cut, not overrun.
  std::snprintf(text, sizeof(text), "GXNotifierClientAdapter: %p\nGXNotifierClientBase: %p",
                static_cast<const void*>(this), static_cast<const void*>(client_));
  return text;
}

void GXNotifierClientAdapter::becameFatallyBlocked(GXIntersiloServiceClass::ServiceList& rest) {
  GXIntersiloServiceClass::chainStep<GXNotifierClientAdapter>(rest);
}
