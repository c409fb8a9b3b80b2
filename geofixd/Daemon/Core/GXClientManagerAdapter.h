// GXClientManagerAdapter: the vended face of the client manager ("GXClientManager"
// in the silo "GXClientManagerSilo"). Its protocol runs blocks with the
// manager in the manager's silo; beginService makes and owns the manager
// (GXClientManager::instance() answers it), endService writes its store,
// shuts it down and destroys it in the silo.
//
//   auto proxy = GXServiceVendor::proxyForService("GXClientManager");
//   proxy->syncget(&GXClientManagerProtocol::syncgetDoSync,
//                  GXClientManagerProtocol::Block([](GXClientManager* m) { ... }));
//   proxy->async(&GXClientManagerProtocol::setClientsRegionOfTypeTo,
//                GXNotifierData::createWithCopy(name), int32_t{1}, true);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"

class GXClientManager;
class GXNotifierData;

class GXClientManagerProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = std::function<void(GXClientManager*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // 0 once the block ran.
  virtual int syncgetDoSync(Block block) = 0;
  // The start (on) or stop of a client's monitoring, recorded now; `name`
  // owns a copy of the client's GXClientManager_Type::Name. Region types: 0
  // beacon, 1 circular.
  virtual void setClientsRegionOfTypeTo(std::shared_ptr<GXNotifierData> name, int32_t regionType, bool on) = 0;
  virtual void setClientsSignificantLocationChangeTo(std::shared_ptr<GXNotifierData> name, bool on) = 0;
  virtual void setClientsSignificantLocationVisitTo(std::shared_ptr<GXNotifierData> name, bool on) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXClientManagerClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXClientManagerAdapter
    : public GXServiceAdapter<GXClientManagerAdapter, GXNotifierServiceAdapter, GXClientManagerProtocol> {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXClientManager* adaptee() const;

  void setClientsRegionOfTypeTo(std::shared_ptr<GXNotifierData> name, int32_t regionType, bool on) override;
  void setClientsSignificantLocationChangeTo(std::shared_ptr<GXNotifierData> name, bool on) override;
  void setClientsSignificantLocationVisitTo(std::shared_ptr<GXNotifierData> name, bool on) override;
};
