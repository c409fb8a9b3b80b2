/*
 * Follows one observer through a storefront's life: no identifier, a first one, writes that change
 * nothing, unusable values, removal, and silence once the observer is gone.
 */
#include "platform/storefront/Storefront.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/value/Value.h"

namespace {

TEST(Storefront, NoneByDefaultThenTheStoredTextWithItsChangeEvent) {
  plat::testing::ScopedPlatformRoot root;
  plat::prefs::resetCacheForTesting();
  EXPECT_EQ(plat::storefront::currentIdentifier(), std::nullopt);

  std::atomic<int> changes{0};
  const plat::storefront::ObserverId id = plat::storefront::addChangeObserver([&] { ++changes; });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(plat::storefront::setIdentifier("143441-1,29"));
  EXPECT_EQ(plat::storefront::currentIdentifier(), "143441-1,29");
  // Checked without waiting: a change made in this process must have reached the observer by the
  // time setIdentifier() returns.
  EXPECT_EQ(changes.load(), 1);

  // Writes that leave the identifier as it is are no change of storefront;
  // text that is not UTF-8 is refused and keeps it.
  ASSERT_TRUE(plat::storefront::setIdentifier("143441-1,29"));
  ASSERT_TRUE(plat::prefs::setValue(plat::storefront::kDomain, "Other", plat::Value::int32(1), plat::storefront::kUser));
  // The bytes FF and FE never occur in UTF-8, so no text value can be made of them.
  EXPECT_FALSE(plat::storefront::setIdentifier(std::string("\xff\xfe")));
  EXPECT_EQ(plat::storefront::currentIdentifier(), "143441-1,29");
  EXPECT_EQ(changes.load(), 1);

  // Not a string, or empty: none.
  for (plat::ValueRef v : {plat::Value::int32(5), plat::Value::string("")}) {
    ASSERT_TRUE(plat::prefs::setValue(plat::storefront::kDomain, plat::storefront::kKey, v, plat::storefront::kUser));
    EXPECT_EQ(plat::storefront::currentIdentifier(), std::nullopt);
  }
  ASSERT_TRUE(plat::storefront::setIdentifier(std::nullopt));
  EXPECT_EQ(plat::storefront::currentIdentifier(), std::nullopt);
  plat::storefront::removeChangeObserver(id);
  const int seen = changes.load();
  // Going from none to "1" is a real change that a remaining observer would count, so an unchanged
  // count shows the removal worked.
  plat::storefront::setIdentifier("1");
  EXPECT_EQ(changes.load(), seen);
}

}  // namespace
