// GXApplicationLifecycleManagerAdapter: the vended face of the application
// lifecycle manager ("GXApplicationLifecycleManager" in
// "GXApplicationLifecycleManagerSilo"). Its operations are asynchronous and
// ignored while there is no manager.
//
//   auto proxy = GXServiceVendor::proxyForService("GXApplicationLifecycleManager");
//   proxy->async(&GXApplicationLifecycleManagerProtocol::launchApplication, std::string(key));
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

// The declaration is enough for the pointer member, but code that creates or destroys an adapter
// needs the manager's full header, because the implicit destructor deletes fManager.
class GXApplicationLifecycleManager;

class GXApplicationLifecycleManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  // Strings are passed by value so that an asynchronous call does not depend on the caller's
  // string still existing when it runs.
  virtual void launchApplication(std::string clientKey) = 0;
  virtual void launchDaemon(std::string name) = 0;
  static const GXIntersiloProtocol& protocol();
};

// Adds no operations of its own, so the outcome of a launch is not reported back through it.
class GXApplicationLifecycleManagerClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXApplicationLifecycleManagerAdapter : public GXIntersiloService,
                                             public virtual GXApplicationLifecycleManagerProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  // Null before beginService and after endService. The adapter keeps ownership, so the pointer
  // must not be held past endService.
  GXApplicationLifecycleManager* manager() const { return fManager.get(); }

  void launchApplication(std::string clientKey) override;
  void launchDaemon(std::string name) override;

 private:
  std::unique_ptr<GXApplicationLifecycleManager> fManager;
};
