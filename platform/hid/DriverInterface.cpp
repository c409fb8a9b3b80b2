#include "platform/hid/DriverInterface.h"

#include <string>

namespace plat::hid {

StatusOr<std::shared_ptr<DriverInterface>> DriverInterface::open(const Registry& registry, uint64_t id) {
  if (!registry.findById(id)) return Status(StatusCode::kNotFound, "no registry entry " + std::to_string(id));
  return Status(StatusCode::kUnavailable, "no coprocessor driver on this host");
}

}  // namespace plat::hid
