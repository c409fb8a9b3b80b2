// GXIntersiloProxyDelegateProtocol: what every object behind a proxy end is.
//
// A proxy delivers a call to its target only while the target answers
// valid() true at the moment the call runs, in the target's silo; replies
// likewise reach a caller only while it is valid. Services are valid from
// just before beginService until just after endService; only the vendor
// changes that. valid() and setValid() are called inside the object's silo.
//
// performSyncOnSilo runs a synchronous call's invoker in the target silo and
// returns when it has run (the class operation of the same name); the default
// is GXSilo::sync.
#pragma once

#include <functional>

#include "geofixd/Daemon/Intersilo/GXSilo.h"

class GXIntersiloProtocol;

class GXIntersiloProxyDelegateProtocol {
 public:
  virtual ~GXIntersiloProxyDelegateProtocol() = default;
  virtual bool valid() const = 0;
  virtual void setValid(bool valid) = 0;
  virtual void performSyncOnSilo(GXSilo& silo, const std::function<void()>& invoker) { silo.sync(invoker); }

  // The root protocol: adopts nothing, declares no operation.
  static const GXIntersiloProtocol& protocol();
};
