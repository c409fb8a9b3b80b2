// GXIntersiloClientProtocol: the empty protocol at which every service's
// outbound (client) protocol stops. Objects that services call back (client
// adapters) derive from a protocol built on it.
#pragma once

#include "geofixd/Daemon/Intersilo/GXIntersiloProxyDelegateProtocol.h"

class GXIntersiloClientProtocol : public virtual GXIntersiloProxyDelegateProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
