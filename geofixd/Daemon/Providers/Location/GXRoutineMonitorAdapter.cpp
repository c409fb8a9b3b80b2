#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorAdapter.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/routine/RoutineClient.h"

namespace {

constexpr const char* kCat = "Routine";

// A proxy: one client of the vended service.
class GXRoutineMonitorHandle : public GXRoutineMonitor {
 public:
  explicit GXRoutineMonitorHandle(std::shared_ptr<GXIntersiloProxy> proxy)
      : fProxy(std::move(proxy)), fClient(std::make_shared<GXRoutineMonitorClient>()) {}
  ~GXRoutineMonitorHandle() override {
    for (int32_t type : fStarted)
      fProxy->async(&GXRoutineMonitorServiceProtocol::stopMonitoringScenarioTriggerOfType, type, fClient);
  }
  void setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo) override {
    // Read in the service's silo; set before the first start.
    auto client = std::make_shared<GXRoutineMonitorClient>();
    client->delegate = std::move(delegate);
    client->silo = std::move(silo);
    for (int32_t type : fStarted)
      fProxy->async(&GXRoutineMonitorServiceProtocol::stopMonitoringScenarioTriggerOfType, type, fClient);
    fClient = client;
    for (int32_t type : fStarted)
      fProxy->async(&GXRoutineMonitorServiceProtocol::startMonitoringScenarioTriggerOfType, type, fClient);
  }
  void startMonitoringScenarioTriggerOfType(int32_t type, const std::string&) override {
    if (!fStarted.insert(type).second) return;
    fProxy->async(&GXRoutineMonitorServiceProtocol::startMonitoringScenarioTriggerOfType, type, fClient);
  }
  void stopMonitoringScenarioTriggerOfType(int32_t type, const std::string&) override {
    fStarted.erase(type);
    fProxy->async(&GXRoutineMonitorServiceProtocol::stopMonitoringScenarioTriggerOfType, type, fClient);
  }

 private:
  std::shared_ptr<GXIntersiloProxy> fProxy;
  std::shared_ptr<GXRoutineMonitorClient> fClient;
  std::set<int32_t> fStarted;
};

}  // namespace

std::shared_ptr<GXRoutineMonitor> GXRoutineMonitor::proxy() {
  if (!GXServiceVendor::isServiceEnabled(kServiceName)) return nullptr;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return nullptr;
  return std::make_shared<GXRoutineMonitorHandle>(std::move(proxy));
}

const GXIntersiloProtocol& GXRoutineMonitorServiceProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXRoutineMonitorServiceProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXRoutineMonitorServiceProtocol, doAsync)
          .GX_INTERSILO_OP(GXRoutineMonitorServiceProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXRoutineMonitorServiceProtocol, syncgetDoSync)
          .GX_INTERSILO_OP(GXRoutineMonitorServiceProtocol, startMonitoringScenarioTriggerOfType)
          .GX_INTERSILO_OP(GXRoutineMonitorServiceProtocol, stopMonitoringScenarioTriggerOfType)
          .build());
  return p;
}

const GXIntersiloProtocol& GXRoutineMonitorClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXRoutineMonitorClientProtocol").adopts(GXIntersiloClientProtocol::protocol()).build());
  return p;
}

bool GXRoutineMonitorAdapter::isSupported() {
  static const bool supported = [] {
    struct stat st{};
    return ::stat(GXServiceLocationProvider::bundlePathFromServiceName("Routine").c_str(), &st) == 0;
  }();
  return supported;
}

void GXRoutineMonitorAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXRoutineMonitorServiceProtocol::protocol(), &GXRoutineMonitorClientProtocol::protocol(),
                          silo);
}

void GXRoutineMonitorAdapter::beginService() {
  silo()->assertInside();
  fQueue = plat::SerialQueue::create("GXRoutineMonitor routine client");
  fRoutine = plat::routine::RoutineClient::create(fQueue, [](const std::string& warning) {
    GXLOG(kCat, kGXLogWarning, "routine daemon: %s\n", warning.c_str());
  });
}

void GXRoutineMonitorAdapter::endService() {
  silo()->assertInside();
  for (const auto& [type, clients] : fTriggerClients)
    if (fRoutine) fRoutine->stopScenarioTrigger(type);
  fTriggerClients.clear();
  fRoutine.reset();
}

size_t GXRoutineMonitorAdapter::scenarioTriggerClientCount(int32_t type) const {
  auto it = fTriggerClients.find(type);
  return it == fTriggerClients.end() ? 0 : it->second.size();
}

void GXRoutineMonitorAdapter::startMonitoringScenarioTriggerOfType(int32_t type,
                                                                  std::shared_ptr<GXRoutineMonitorClient> client) {
  if (!client || !fRoutine) return;
  auto& clients = fTriggerClients[type];
  if (clients.empty()) {
    GXLOG(kCat, kGXLogStatus,
          "SCENARIO TRIGGER: Telling habitd to start monitoring scenario trigger of type, %lu\n",
          static_cast<unsigned long>(type));
    std::weak_ptr<GXIntersiloService> weak = weak_from_this();
    std::shared_ptr<GXSilo> silo = this->silo();
    fRoutine->startScenarioTrigger(type, [weak, silo](std::optional<int32_t> received, const std::string& error) {
      silo->async([weak, received, error] {
        auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
        if (!self || !self->valid()) return;
        if (!error.empty())
          GXLOG(kCat, kGXLogError, "SCENARIO TRIGGER: Got error from habitd, %s\n", error.c_str());
        if (received) self->onScenarioTrigger(*received);
      });
    });
  }
  clients[client.get()] = client;
}

void GXRoutineMonitorAdapter::stopMonitoringScenarioTriggerOfType(int32_t type,
                                                                 std::shared_ptr<GXRoutineMonitorClient> client) {
  auto it = fTriggerClients.find(type);
  if (it != fTriggerClients.end() && client) it->second.erase(client.get());
  if (it != fTriggerClients.end() && !it->second.empty()) return;
  if (it != fTriggerClients.end()) fTriggerClients.erase(it);
  GXLOG(kCat, kGXLogStatus, "SCENARIO TRIGGER: Telling habitd to stop monitoring scenario trigger of type, %lu\n",
        static_cast<unsigned long>(type));
  if (fRoutine) fRoutine->stopScenarioTrigger(type);
}

void GXRoutineMonitorAdapter::onScenarioTrigger(int32_t type) {
  GXLOG(kCat, kGXLogStatus, "SCENARIO TRIGGER: Received scenario trigger of type %lu from habitd\n",
        static_cast<unsigned long>(type));
  auto it = fTriggerClients.find(type);
  if (it == fTriggerClients.end()) return;
  GXRoutineMonitor::ScenarioTrigger trigger;
  trigger.type = type;
  for (const auto& [key, client] : it->second) {
    std::weak_ptr<GXRoutineMonitor::Delegate> delegate = client->delegate;
    if (client->silo)
      client->silo->async([delegate, trigger] {
        if (auto d = delegate.lock()) d->onScenarioTrigger(trigger);
      });
  }
}
