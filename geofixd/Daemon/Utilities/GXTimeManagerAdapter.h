// GXTimeManagerAdapter: the service class the vendor creates for
// "GXTimeManager". Its silo is the dispatch silo "GXTimeManagerSilo", made
// once; beginService makes the process's one manager on its first call and
// reuses it later; endService shuts the manager down. Every operation except
// getSilo runs in the adapter's silo.
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Utilities/GXTimeManager.h"

class GXTimeManagerAdapter
    : public GXServiceAdapter<GXTimeManagerAdapter, GXNotifierServiceAdapter, GXTimeManagerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXTimeManagerSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXTimeManager* adaptee() const { return static_cast<GXTimeManager*>(notifier()); }
};
