// GXTimeZoneManagerAdapter: the service the vendor makes for
// "GXTimeZoneManager", in the silo "GXTimeZoneManagerSilo"; always
// supported. beginService makes the manager, endService lets it keep its
// zone and destroys it. Nothing calls into the manager: it acts on its own
// timers and notifications (tests reach it with syncgetDoSync).
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneManager.h"

class GXTimeZoneManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  using Block = std::function<void(GXTimeZoneManager*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXTimeZoneManagerClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXTimeZoneManagerAdapter
    : public GXServiceAdapter<GXTimeZoneManagerAdapter, GXIntersiloService, GXTimeZoneManagerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXTimeZoneManagerSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXTimeZoneManager* manager() const { return fManager.get(); }
  void setManager(std::unique_ptr<GXTimeZoneManager> manager) { fManager = std::move(manager); }
  GXTimeZoneManager* adaptee() const { return fManager.get(); }

 private:
  std::unique_ptr<GXTimeZoneManager> fManager;
};
