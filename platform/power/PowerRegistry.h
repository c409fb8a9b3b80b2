// plat::power: the process's registry of held power assertions and
// transactions.
//
// Linux has no power-management service that a user program could ask to
// keep the machine awake or to keep itself from being reclaimed; the
// facility is this in-process registry, and it is what the daemon's own code
// consults. Entries are made by plat::PowerAssertion::create and
// plat::ProcessTransaction::create and removed when those objects are
// released or destroyed. Lists come in order of creation. Thread-safe.
//
// Example:
//   for (const auto& a : plat::power::heldAssertions())
//     printf("%s %.0f\n", a.name.c_str(), a.timeout);
//   bool busy = !plat::power::heldTransactions().empty();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/power/PowerAssertion.h"

namespace plat::power {

struct HeldAssertion {
  uint64_t id;
  PowerAssertion::Type type;
  std::string name;
  double timeout;    // seconds as given at creation (0 = none)
  double createdAt;  // reference time (seconds since 2001-01-01 UTC)
};

struct HeldTransaction {
  uint64_t id;
  std::string name;
  double createdAt;  // reference time
};

std::vector<HeldAssertion> heldAssertions();
std::vector<HeldTransaction> heldTransactions();

// Whether an assertion of `type` is held now.
bool isAssertionHeld(PowerAssertion::Type type);

// How many assertions were ever created (refusals not counted).
uint64_t assertionsCreated();

// Test hook: while on, PowerAssertion::create refuses every request, as a
// platform that declines would.
void setRefuseAssertionsForTesting(bool refuse);

}  // namespace plat::power
