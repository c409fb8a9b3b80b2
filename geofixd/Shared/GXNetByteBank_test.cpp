#include "geofixd/Shared/GXNetByteBank.h"

#include <gtest/gtest.h>

TEST(GXNetByteBank, AccountsAndCountedTracking) {
  EXPECT_FALSE(GXNetByteBank::hasAccount("budget.test"));
  GXNetByteBank::defineAccount("budget.test", "example.org", 1000, 60);
  EXPECT_TRUE(GXNetByteBank::hasAccount("budget.test"));
  EXPECT_FALSE(GXNetByteBank::isUnlimited("budget.test"));
  GXNetByteBank::defineAccount("budget.test", nullptr, 0, 0);  // replaces it
  EXPECT_TRUE(GXNetByteBank::isUnlimited("budget.test"));

  GXNetByteBank::stopTrackingTransfers();  // an unmatched stop is ignored
  GXNetByteBank::startTrackingTransfers();
  GXNetByteBank::startTrackingTransfers();
  GXNetByteBank::stopTrackingTransfers();
  EXPECT_TRUE(GXNetByteBank::isTrackingTransfers());
  GXNetByteBank::stopTrackingTransfers();
  EXPECT_FALSE(GXNetByteBank::isTrackingTransfers());
}
