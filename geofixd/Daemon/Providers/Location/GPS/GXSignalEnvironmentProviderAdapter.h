// GXSignalEnvironmentProviderAdapter: the service class the vendor creates
// for "GXSignalEnvironmentProvider" (see GXSignalEnvironmentProvider).
//
// Its silo is the GXDispatchSilo "GXSignalEnvironmentProviderSilo", made
// once. beginService makes the provider once and adapts it; endService shuts
// it down. The inbound protocol runs a block on the provider in its silo.
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider.h"

class GXSignalEnvironmentProviderProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXSignalEnvironmentProvider::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXSignalEnvironmentProviderClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXSignalEnvironmentProviderAdapter
    : public GXServiceAdapter<GXSignalEnvironmentProviderAdapter, GXNotifierServiceAdapter,
                              GXSignalEnvironmentProviderProtocol> {
 public:
  static constexpr const char* kSiloName = "GXSignalEnvironmentProviderSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXSignalEnvironmentProvider* adaptee() const;
};
