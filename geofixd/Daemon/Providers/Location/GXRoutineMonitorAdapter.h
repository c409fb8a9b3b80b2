// GXRoutineMonitorAdapter: the routine monitor service, vended as
// "GXRoutineMonitor" in the silo "GXRoutineMonitorSilo", supported where the
// "Routine" location bundle is installed under the root. It reaches the
// routine daemon through plat::routine::RoutineClient and serves scenario
// triggers: the first client of a type starts monitoring that type, the last
// to stop ends it, and every trigger of a type goes to each of its clients'
// delegates in their silos. Clients come through GXRoutineMonitor::proxy().
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitor.h"

namespace plat {
class SerialQueue;
namespace routine {
class RoutineClient;
}
}  // namespace plat

class GXRoutineMonitorAdapter;

// One client of the service: its delegate and the silo it is called in.
struct GXRoutineMonitorClient {
  std::weak_ptr<GXRoutineMonitor::Delegate> delegate;
  std::shared_ptr<GXSilo> silo;
};

class GXRoutineMonitorServiceProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  using Block = std::function<void(GXRoutineMonitorAdapter*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void startMonitoringScenarioTriggerOfType(int32_t type, std::shared_ptr<GXRoutineMonitorClient> client) = 0;
  virtual void stopMonitoringScenarioTriggerOfType(int32_t type, std::shared_ptr<GXRoutineMonitorClient> client) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXRoutineMonitorClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXRoutineMonitorAdapter
    : public GXServiceAdapter<GXRoutineMonitorAdapter, GXIntersiloService, GXRoutineMonitorServiceProtocol> {
 public:
  static constexpr const char* kSiloName = "GXRoutineMonitorSilo";
  // The "Routine" bundle exists (read once).
  static bool isSupported();

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXRoutineMonitorAdapter* adaptee() { return this; }

  void startMonitoringScenarioTriggerOfType(int32_t type, std::shared_ptr<GXRoutineMonitorClient> client) override;
  void stopMonitoringScenarioTriggerOfType(int32_t type, std::shared_ptr<GXRoutineMonitorClient> client) override;

  // Clients of a type (tests).
  size_t scenarioTriggerClientCount(int32_t type) const;

 private:
  void onScenarioTrigger(int32_t type);

  std::shared_ptr<plat::SerialQueue> fQueue;
  std::shared_ptr<plat::routine::RoutineClient> fRoutine;
  std::map<int32_t, std::map<const GXRoutineMonitorClient*, std::shared_ptr<GXRoutineMonitorClient>>> fTriggerClients;
};
