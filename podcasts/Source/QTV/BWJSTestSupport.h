// Test helpers of the script objects: store lookup results as the store
// simulator answers them, and the explicit-content setting.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/json/Json.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace bw_testing {

// The lookup result of one store id, fetched from the simulator; null when
// it does not know the id.
inline plat::ValueRef storeLookup(const plat::testing::StoreSimulator& sim, int64_t id) {
  std::string body;
  // curl, so no client code of ours reads the answer.
  if (FILE* p = popen(("curl -sf '" + sim.url("/lookup?p=product&id=" + std::to_string(id)) + "'").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) body.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
  }
  auto parsed = plat::json::parse(body);
  EXPECT_TRUE(parsed.ok()) << body;
  if (!parsed.ok()) return nullptr;
  plat::ValueRef results = (*parsed)->entry("results");
  return results ? results->entry(std::to_string(id)) : nullptr;
}

inline void allowExplicitContent(bool allowed) {
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, allowed ? 1 : 0);
}

}  // namespace bw_testing
