// GXSimulatedLocationProvider: the location provider ("simulated") through
// which simulated locations enter the location stack.
//
// It computes nothing: sendSimulatedLocation publishes what it is handed and
// sendSimulatedLocationUnavailable announces the end of a replay. While
// simulation is off, a client that subscribes to Location is told at once
// that no location is available, and switching simulation off tells every
// client so. One provider per process, vended as "GXSimulatedLocationProvider"
// in "GXSimulatedLocationProviderSilo", supported when the platform's provider
// mask has bit 0x2000. Everything runs in its silo under the base's lock.
//
//   GXSimulatedLocationProvider::doSync([&](GXSimulatedLocationProvider* p) { p->sendSimulatedLocation(fix); });
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"

class GXSimulatedLocationProvider : public GXLocationProvider {
 public:
  using Block = std::function<void(GXSimulatedLocationProvider*)>;

  explicit GXSimulatedLocationProvider(std::shared_ptr<GXSilo> silo);

  bool registerForNotificationInternal(const Notification& notification) override;
  void setSimulationEnabled(bool enabled) override;

  // Runs `block` synchronously in the provider's silo with the vended
  // provider; false (block not run) when the service is not available.
  static bool doSync(const Block& block);
};

namespace GXSimulatedLocationProvider_Type {
class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXSimulatedLocationProvider_Type

class GXSimulatedLocationProviderProtocol : public virtual GXLocationProviderProtocol {
 public:
  using Block = GXSimulatedLocationProvider::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXSimulatedLocationProviderAdapter
    : public GXServiceAdapter<GXSimulatedLocationProviderAdapter, GXLocationProviderAdapter,
                              GXSimulatedLocationProviderProtocol> {
 public:
  static constexpr const char* kSiloName = "GXSimulatedLocationProviderSilo";
  static bool isSupported();
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXSimulatedLocationProvider* adaptee() const;
};
