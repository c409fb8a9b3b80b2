// GXIntersiloServiceProtocol: what every service is; the protocol at which
// every service's inbound interface stops (its own operations are not part of
// any interface).
//
// beginService runs in the service's silo right after the vendor has made the
// service valid, as the first task the vendor queues there; endService runs
// in the silo before the vendor makes it invalid. serviceClass() reaches the
// class operations (isSupported, getSilo, becameFatallyBlocked) of the
// object's class; it is null for a service that was not made through the
// service registry.
#pragma once

#include "geofixd/Daemon/Intersilo/GXIntersiloProxyDelegateProtocol.h"

class GXIntersiloServiceClass;

class GXIntersiloServiceProtocol : public virtual GXIntersiloProxyDelegateProtocol {
 public:
  virtual void beginService() = 0;
  virtual void endService() = 0;
  virtual const GXIntersiloServiceClass* serviceClass() const = 0;
  // Used to sort the blocked services of a fatal heartbeat.
  virtual std::string description() const = 0;

  static const GXIntersiloProtocol& protocol();
};
