// Power supplies from a fake sysfs tree under a temporary root.
#include "platform/powersupply/PowerSupply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/RunMainUntil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plat::PowerSupply;

class PowerSupplyTest : public ::testing::Test {
 protected:
  void write(const std::string& supply, const std::string& attribute, const std::string& text) {
    const fs::path path = PowerSupply::folder() + "/" + supply + "/" + attribute;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
  }
  plat::ValueRef properties(const std::string& battery) {
    std::optional<plat::ValueRef> p = PowerSupply::copyProperties(battery);
    return p ? *p : nullptr;
  }
  static int32_t integer(const plat::ValueRef& d, const char* key) {
    int32_t v = -999;
    plat::ValueRef e = d->entry(key);
    return e && e->numberAs(v) ? v : -999;
  }
  static int boolean(const plat::ValueRef& d, const char* key) {
    plat::ValueRef e = d->entry(key);
    return e && e->is(plat::Kind::Boolean) ? e->boolValue() : -1;
  }

  plat::testing::ScopedPlatformRoot root;
};

TEST_F(PowerSupplyTest, ListsBatteriesInNameOrder) {
  EXPECT_TRUE(PowerSupply::batteries().empty());  // no folder at all
  write("BAT1", "type", "Battery\n");
  write("BAT0", "type", "Battery\n");
  write("AC", "type", "Mains\n");
  write("odd", "status", "Full\n");  // no type
  EXPECT_EQ(PowerSupply::batteries(), (std::vector<std::string>{"BAT0", "BAT1"}));
}

TEST_F(PowerSupplyTest, PropertiesFromTheBatteryAndExternalSupplies) {
  write("BAT0", "type", "Battery\n");
  write("BAT0", "capacity", "42\n");
  write("BAT0", "status", "Discharging\n");
  plat::ValueRef p = properties("BAT0");
  ASSERT_TRUE(p);
  EXPECT_EQ(integer(p, "CurrentCapacity"), 42);
  EXPECT_EQ(integer(p, "MaxCapacity"), 100);
  EXPECT_EQ(boolean(p, "ExternalConnected"), 0);  // no mains: from the status
  EXPECT_EQ(boolean(p, "FullyCharged"), 0);

  write("BAT0", "status", "Full\n");
  p = properties("BAT0");
  EXPECT_EQ(boolean(p, "ExternalConnected"), 1);
  EXPECT_EQ(boolean(p, "FullyCharged"), 1);

  // A mains supply decides external power once it exists.
  write("AC", "type", "Mains\n");
  write("AC", "online", "0\n");
  EXPECT_EQ(boolean(properties("BAT0"), "ExternalConnected"), 0);
  write("AC", "online", "1\n");
  EXPECT_EQ(boolean(properties("BAT0"), "ExternalConnected"), 1);

  // Charge counters stand in for a missing percentage.
  fs::remove(PowerSupply::folder() + "/BAT0/capacity");
  write("BAT0", "charge_now", "1500000\n");
  write("BAT0", "charge_full", "3000000\n");
  p = properties("BAT0");
  EXPECT_EQ(integer(p, "CurrentCapacity"), 1500000);
  EXPECT_EQ(integer(p, "MaxCapacity"), 3000000);
}

TEST_F(PowerSupplyTest, UnreadableValuesAreLeftOut) {
  write("BAT0", "type", "Battery\n");
  for (const char* text : {"", "fifty\n", "12abc\n", "99999999999\n", "-\n"}) {
    SCOPED_TRACE(text);
    write("BAT0", "capacity", text);
    plat::ValueRef p = properties("BAT0");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->entry("CurrentCapacity"));
    EXPECT_FALSE(p->entry("MaxCapacity"));
    EXPECT_FALSE(p->entry("ExternalConnected"));  // no status, no mains
  }
  EXPECT_FALSE(PowerSupply::copyProperties("missing"));
  EXPECT_FALSE(PowerSupply::copyProperties("../BAT0"));
  EXPECT_FALSE(PowerSupply::copyProperties(""));
}

TEST_F(PowerSupplyTest, WatchCallsBackOnTheMainLoopAfterAChange) {
  write("BAT0", "type", "Battery\n");
  write("BAT0", "capacity", "10\n");
  int calls = 0;
  auto watch = PowerSupply::Watch::create([&] { ++calls; });
  ASSERT_NE(watch, nullptr);
  write("BAT0", "capacity", "11\n");
  plat::testing::runMainUntil([&] { return calls > 0; });
  EXPECT_GE(calls, 1);

  watch.reset();
  const int before = calls;
  write("BAT0", "capacity", "12\n");
  plat::RunLoop::main().runFor(50ms);
  EXPECT_EQ(calls, before);
}

// Out of descriptors for the main loop's copy, the watch would never call
// back: there is none, as when its descriptors cannot be opened.
TEST_F(PowerSupplyTest, NoWatchWhenTheMainLoopCannotWaitOnIt) {
  write("BAT0", "type", "Battery\n");
  // Once with descriptors first: the sanitizers' type checks need one the
  // first time they meet a type.
  ASSERT_NE(PowerSupply::Watch::create([] {}), nullptr);
  std::unique_ptr<PowerSupply::Watch> watch;
  ASSERT_TRUE(plat::testing::withOneFreeDescriptor([&] { watch = PowerSupply::Watch::create([] {}); }));
  EXPECT_EQ(watch, nullptr);
}

}  // namespace
