// GXFilteredLocationControllerAdapter: the vended service
// "GXFilteredLocationController" in "GXFilteredLocationControllerSilo".
// beginService creates the process's one GXFilteredLocationController with
// the location controller ("GXLocationController") as its local source;
// endService shuts it down. This platform has no paired device, so the
// controller gets no streamed source (the streamed provider is never vended).
//
// GXFilteredLocationController_Type::Client subscribes to the service by its
// name; other silos run code with the controller through doSync.
//
//   auto client = GXFilteredLocationController_Type::Client::create(&onFix, this, mySilo);
//   client->registerForNotification(GXLocationProvider_Type::kNotificationLocation, info);
//   GXFilteredLocationControllerAdapter::doSync([](GXFilteredLocationController* c) { ... });   // outside its silo
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationController.h"

namespace GXFilteredLocationController_Type {
class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXFilteredLocationController_Type

class GXFilteredLocationControllerProtocol : public virtual GXLocationProviderProtocol {
 public:
  using Block = std::function<void(GXFilteredLocationController*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXFilteredLocationControllerAdapter
    : public GXServiceAdapter<GXFilteredLocationControllerAdapter, GXLocationProviderAdapter,
                              GXFilteredLocationControllerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXFilteredLocationControllerSilo";
  // The location controller as the filtered controller's local source: its
  // client type, and synchronous questions through its doSync.
  static GXFilteredLocationController::Upstream locationControllerUpstream();
  // Runs `block` with the vended controller in its silo; false when it is
  // not available. Never from inside its silo.
  static bool doSync(const Block& block);

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXFilteredLocationController* adaptee() const;
};
