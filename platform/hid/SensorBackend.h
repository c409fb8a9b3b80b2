// plat::hid::SensorBackend: where the event-system client's services and
// events come from (a recording, or the kernel's IIO devices).
//
// A backend makes its services and registry when it is made and never
// changes them; start() begins delivering events to the sink on the loop's
// thread, stop() ends it (no sink call after it returns, when called on the
// loop's thread). Bad input found while loading is kept in `problems`.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/hid/HidEvent.h"
#include "platform/hid/Registry.h"
#include "platform/hid/ServiceClient.h"
#include "platform/status/Status.h"

namespace plat {
class RunLoop;
}

namespace plat::hid {

class SensorBackend {
 public:
  using Sink = std::function<void(size_t serviceIndex, const Event& event)>;

  virtual ~SensorBackend() = default;

  virtual void start(RunLoop& loop, Sink sink) = 0;
  virtual void stop() = 0;

  const Registry& registry() const { return registry_; }
  const std::vector<std::shared_ptr<ServiceClient>>& services() const { return services_; }
  const std::vector<Status>& problems() const { return problems_; }

 protected:
  Registry registry_;
  std::vector<std::shared_ptr<ServiceClient>> services_;
  std::vector<Status> problems_;
};

}  // namespace plat::hid
