/*
 * Checks the toolbar spacing with and without edge spacers, and the index-path helpers for
 * shifting, last index and order. Items are compared by reference, so the expected lists also
 * prove that the spacer is shared.
 */
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Extensions/IndexPathBWAdditions.h"

namespace {

using B = BarButtonItemBWAdditions;

TEST(BarButtonItemAdditions, FlexiblySpacedItems) {
  auto a = plat::ui::BarButtonItem::withTitle("a"), b = plat::ui::BarButtonItem::withTitle("b");
  const auto& s = B::flexibleSpace();
  EXPECT_EQ(s, B::flexibleSpace());
  EXPECT_EQ(B::flexiblySpacedBarButtonItems({a, b}), (std::vector<B::ItemRef>{s, a, s, b, s}));
  EXPECT_EQ(B::flexiblySpacedBarButtonItems({a, b}, false), (std::vector<B::ItemRef>{a, s, b}));
  EXPECT_EQ(B::flexiblySpacedBarButtonItems({a}, false), (std::vector<B::ItemRef>{a}));
  EXPECT_TRUE(B::flexiblySpacedBarButtonItems({}).empty());
}

TEST(IndexPathAdditions, ShiftsLastIndexAndOrder) {
  using I = IndexPathBWAdditions;
  // Only the section moves: 2 - 1 = 1, and item 7 stays.
  EXPECT_EQ(I::indexPathByChangingSection({2, 7}, -1), (plat::ui::IndexPath{1, 7}));
  EXPECT_EQ(I::lastIndex(plat::ui::IndexPath{3, 4}), 4);
  // An empty path yields the largest int64_t.
  EXPECT_EQ(I::lastIndex(std::vector<int64_t>{}), 9223372036854775807);
  // The section outranks the item, so 0 against 9 does not matter.
  EXPECT_TRUE(I::isAfter({1, 0}, {0, 9}));
  EXPECT_TRUE(I::isBefore({1, 2}, {1, 3}));
  EXPECT_FALSE(I::isBefore({1, 3}, {1, 3}));
}

}  // namespace
