// GXStatusBarIconManagerAdapter: the vended face of the location status
// indicator ("GXStatusBarIconManager" in "GXStatusBarIconManagerSilo").
// beginService makes the manager (which publishes the initial state),
// endService destroys it; operations reaching it afterwards answer the
// defaults.
//
//   auto proxy = GXServiceVendor::proxyForService("GXStatusBarIconManager");
//   int32_t state = proxy->syncget(&GXStatusBarIconManagerProtocol::syncgetIconState);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

class GXStatusBarIconManager;

class GXStatusBarIconManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual int32_t syncgetIconState() = 0;
  // False for a class outside 0-5.
  virtual bool syncgetStatusBarIconForEntityClass(int32_t entityClass) = 0;
  virtual void setStatusBarIconForEntityClassVisible(int32_t entityClass, bool visible) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXStatusBarIconManagerClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXStatusBarIconManagerAdapter : public GXIntersiloService, public virtual GXStatusBarIconManagerProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXStatusBarIconManager* manager() const { return fManager.get(); }

  int32_t syncgetIconState() override;
  bool syncgetStatusBarIconForEntityClass(int32_t entityClass) override;
  void setStatusBarIconForEntityClassVisible(int32_t entityClass, bool visible) override;

 private:
  std::unique_ptr<GXStatusBarIconManager> fManager;
};
