// The registry's side for the handle classes; not for other code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/power/PowerAssertion.h"

namespace plat::power_internal {

// 0 when assertions are refused.
uint64_t registerAssertion(PowerAssertion::Type type, const std::string& name, double timeout);
void unregisterAssertion(uint64_t id);
uint64_t registerTransaction(const std::string& name);
void unregisterTransaction(uint64_t id);

}  // namespace plat::power_internal
