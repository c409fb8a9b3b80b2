#include "platform/paireddevice/Registry.h"

#include <gtest/gtest.h>

#include "platform/paths/Paths.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::paireddevice::Registry;

TEST(PairedDeviceRegistryTest, PairingAndUnpairingAreAnnouncedWithAFreshIdentifier) {
  plat::testing::ScopedPlatformRoot root;
  Registry& registry = Registry::shared();
  EXPECT_FALSE(registry.activeDevice());
  std::vector<bool> heard;
  const auto id = registry.addObserver([&](bool paired) { heard.push_back(paired); });
  const auto first = registry.pair("15R845");
  EXPECT_EQ(first.pairingID.size(), 36u);
  EXPECT_EQ(first.pairingDataPath, plat::paths::map("/var/mobile/Library/DeviceRegistry/" + first.pairingID));
  EXPECT_EQ(registry.pairingID(), first.pairingID);
  const auto second = registry.pair();  // re-pairing unpairs first
  EXPECT_NE(second.pairingID, first.pairingID);
  registry.unpair();
  registry.unpair();  // nothing to unpair: silent
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
  registry.removeObserver(id);
  registry.setActiveDevice(first);  // already paired at start: no announcement
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(registry.activeDevice()->systemBuildVersion, "15R845");
  registry.setActiveDevice(std::nullopt);
}

}  // namespace
