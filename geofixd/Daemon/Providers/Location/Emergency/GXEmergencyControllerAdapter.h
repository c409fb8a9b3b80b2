// GXEmergencyControllerAdapter: the service the vendor makes for
// "GXEmergencyController", in the silo "GXEmergencyControllerAdapterSilo".
// beginService makes a new controller (an earlier one is destroyed);
// endService shuts it down and destroys it behind the telephony callbacks
// already queued. Handlers start and stop through the proxy:
//
//   if (GXServiceVendor::isServiceEnabled(GXEmergencyController::kServiceName))
//     if (auto p = GXServiceVendor::proxyForService(GXEmergencyController::kServiceName))
//       p->async(&GXEmergencyControllerProtocol::startMonitoringEmergencyState, handler, mySilo);
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyController.h"

class GXEmergencyControllerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  using Block = std::function<void(GXEmergencyController*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  // A null handler is ignored.
  virtual void startMonitoringEmergencyState(std::shared_ptr<GXEmergencyController::Handler> handler,
                                             std::shared_ptr<GXSilo> handlerSilo) = 0;
  virtual void stopMonitoringEmergencyState(std::shared_ptr<GXEmergencyController::Handler> handler) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXEmergencyControllerClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXEmergencyControllerAdapter
    : public GXServiceAdapter<GXEmergencyControllerAdapter, GXIntersiloService, GXEmergencyControllerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXEmergencyControllerAdapterSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXEmergencyController* adaptee() const { return fController.get(); }

  void startMonitoringEmergencyState(std::shared_ptr<GXEmergencyController::Handler> handler,
                                     std::shared_ptr<GXSilo> handlerSilo) override;
  void stopMonitoringEmergencyState(std::shared_ptr<GXEmergencyController::Handler> handler) override;

 private:
  std::unique_ptr<GXEmergencyController> fController;
};

// A handler that calls `onChange` in `silo` while `owner` lives: what a
// service's adapter registers for itself.
class GXEmergencyStateForwarder : public GXEmergencyController::Handler {
 public:
  GXEmergencyStateForwarder(std::weak_ptr<void> owner, std::function<void(int32_t)> onChange)
      : fOwner(std::move(owner)), fOnChange(std::move(onChange)) {}
  void emergencyStateChange(int32_t state) override {
    if (fOwner.lock()) fOnChange(state);
  }

 private:
  std::weak_ptr<void> fOwner;
  std::function<void(int32_t)> fOnChange;
};
