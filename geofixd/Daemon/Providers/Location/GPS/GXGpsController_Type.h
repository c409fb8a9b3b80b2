// GXGpsController_Type: the client type through which other services follow
// the GPS controller ("GXGpsController"); its registrations are those of a
// location-provider client.
//
// No GPS controller runs on this device yet: its adapter answers isSupported
// false, so such a client has no proxy, registers nothing and is never called.
//
//   auto client = GXGpsController_Type::Client::create(callback, this, silo);
//   client->registerForNotification(GXLocationProvider_Type::kNotificationControlPlaneRequest);
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"

// The vendor's entry for "GXGpsController": known by name, not supported.
class GXGpsControllerAdapter final : public GXIntersiloService {
 public:
  static bool isSupported() { return false; }
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
  void initInSilo(const std::shared_ptr<GXSilo>&) override {}
  void beginService() override {}
  void endService() override {}
};

namespace GXGpsController_Type {

class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};

}  // namespace GXGpsController_Type
