// A client manager that cannot run on this device: the vendor gives no proxy
// for it. For tests of routines that tell the manager things they do not
// need it to hear (register it as "GXClientManagerAdapter").
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

class GXUnsupportedClientManagerAdapter : public GXIntersiloService {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("UnsupportedClientManagerSilo");
    return silo;
  }
  static bool isSupported() { return false; }
  void initInSilo(const std::shared_ptr<GXSilo>&) override {}
};
