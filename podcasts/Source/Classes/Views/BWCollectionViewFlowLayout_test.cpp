/*
 * Checks the frames, z-indexes and flags that the layout hands out for floating headers, a lone
 * last item, an expanded item and a swiped cell. Each test calls make(), which builds a new layout
 * and view over the fixture's counts and lays them out once, and then asks the layout directly, in
 * some tests after changing the guide, the header size or a path. flowAttributesForItem() gives
 * the toolkit's own frame to compare with.
 */
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "podcasts/Source/Classes/Views/BWCollectionView.h"

namespace {

using plat::image::makeRect;
using plat::ui::IndexPath;

struct Counts : plat::ui::CollectionViewDataSource,
                BWCollectionViewDelegate,
                plat::ui::CollectionViewDelegateFlowLayout {
  std::vector<int64_t> sections;
  std::map<IndexPath, plat::image::Size> sizes;
  int64_t numberOfSections(plat::ui::CollectionView&) override { return int64_t(sections.size()); }
  int64_t numberOfItems(plat::ui::CollectionView&, int64_t s) override { return sections.at(size_t(s)); }
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView& cv,
                                                            const IndexPath& ip) override {
    return cv.dequeueReusableCell("cell", ip);
  }
  std::optional<plat::image::Size> sizeForItem(plat::ui::CollectionView&, plat::ui::CollectionViewFlowLayout&,
                                               const IndexPath& ip) override {
    auto s = sizes.find(ip);
    // An item missing from sizes gets nullopt, which leaves it at the layout's item size.
    return s == sizes.end() ? std::nullopt : std::optional<plat::image::Size>(s->second);
  }
};

class BWCollectionViewFlowLayoutTest : public ::testing::Test {
 protected:
  // May be called again within a test: the layout and view are replaced, while counts.sizes
  // carries over. Columns and item size are set before the view exists, so the first pass already
  // uses them.
  void make(std::vector<int64_t> sections, uint64_t columns, plat::image::Size item) {
    counts.sections = std::move(sections);
    layout = std::make_shared<BWCollectionViewFlowLayout>();
    layout->setNumberOfColumns(columns);
    layout->setItemSize(item);
    cv = std::make_shared<BWCollectionView>(makeRect(0, 0, 320, 200), layout);
    cv->registerCell("cell", [] { return std::make_shared<plat::ui::CollectionViewCell>(); });
    cv->setDataSource(&counts);
    cv->setCollectionDelegate(&counts);
    cv->layoutIfNeeded();
  }
  const BWCollectionViewFlowLayoutAttributes& item(int64_t section, int64_t row) {
    // The returned reference lives in kept, so the next item() call ends it. The cast relies on
    // the layout making its own attribute type.
    kept = layout->layoutAttributesForItem({section, row});
    return static_cast<const BWCollectionViewFlowLayoutAttributes&>(*kept);
  }
  Counts counts;
  std::shared_ptr<BWCollectionViewFlowLayout> layout;
  std::shared_ptr<BWCollectionView> cv;
  plat::ui::LayoutAttributesRef kept;
};

TEST_F(BWCollectionViewFlowLayoutTest, HeadersFloatAtTheGuideAndArePushedUpByTheNext) {
  // Three sections of three 50-point rows under 40-point headers: headers at 0, 210 and 420.
  make({3, 3, 3}, 1, {320, 50});
  layout->setHeaderReferenceSize({320, 40});
  // make() has already laid out without headers, so a second pass gives them their places.
  cv->layoutIfNeeded();
  struct Case {
    double guide;
    double y[3];
    int64_t z[3];
    bool floating[3], offTop[3];
  };
  // A header sits at the guide unless the next one is closer than its own height: at 400 section 1
  // stops at 420 - 40 = 380. At 500 the guide has passed section 2's top, so section 1 returns to
  // its own 210.
  const Case cases[] = {
      {260, {0, 260, 420}, {2, 3, 2}, {false, true, false}, {false, false, false}},
      {400, {0, 380, 420}, {2, 3, 2}, {false, true, false}, {false, true, false}},   // pushed up by section 2's
      {500, {0, 210, 500}, {2, 2, 3}, {false, false, true}, {false, false, false}},  // the last floats on
  };
  for (const Case& c : cases) {
    layout->setAppliedYOffset(c.guide);
    std::map<int64_t, const BWCollectionViewFlowLayoutAttributes*> headers;
    // Held in a variable because headers keeps bare pointers into it.
    const auto all = layout->layoutAttributesForElementsInRect(makeRect(0, c.guide, 320, 200));
    for (const auto& a : all)
      if (a->elementKind == plat::ui::kCollectionElementKindSectionHeader)
        headers[a->indexPath.section] = static_cast<const BWCollectionViewFlowLayoutAttributes*>(a.get());
    // Headers come back even from outside the rectangle: at 500 it spans 500 to 700, away from
    // those at 0 and 210. A missing one must stop the test here, as headers[s] would give a null
    // pointer.
    ASSERT_EQ(headers.size(), 3u) << c.guide;
    for (int64_t s = 0; s < 3; ++s) {
      const auto& h = *headers[s];
      EXPECT_EQ(h.frame.origin.y, c.y[s]) << c.guide << " section " << s;
      EXPECT_EQ(h.zIndex, c.z[s]) << c.guide << " section " << s;
      EXPECT_EQ(h.isFloating(), c.floating[s]) << c.guide << " section " << s;
      EXPECT_EQ(h.isPartiallyOffTheTop(), c.offTop[s]) << c.guide << " section " << s;
      const double natural[] = {0, 210, 420};
      EXPECT_EQ(h.naturalRect().origin.y, natural[s]);
      // The single query pins the same way.
      auto one = layout->layoutAttributesForSupplementaryView(plat::ui::kCollectionElementKindSectionHeader, {s, 0});
      EXPECT_TRUE(one->isEqual(h)) << c.guide << " section " << s;
    }
  }
  // With one column cells lie above nothing but the background: z-index 1, no grid changes.
  EXPECT_EQ(item(0, 1).zIndex, 1);
  EXPECT_EQ(item(0, 1).frame, layout->flowAttributesForItem({0, 1})->frame);
  // The unplayed background lies under the section's pinned header.
  layout->setAppliedYOffset(260);
  auto background =
      layout->layoutAttributesForSupplementaryView(kBWUnplayedBackgroundCollectionReusableViewKind, {1, 0});
  ASSERT_TRUE(background);
  // Follows the header to 260 instead of staying at its natural 210.
  EXPECT_EQ(background->frame, makeRect(0, 260, 320, 40));
  EXPECT_EQ(background->zIndex, 0);
}

TEST_F(BWCollectionViewFlowLayoutTest, ALoneLastItemStartsTheFirstColumnOfACentredRow) {
  // Three 80-point columns 24 apart: a full row of 288 centred in 320 starts at 16.
  make({7}, 3, {80, 50});
  EXPECT_EQ(item(0, 0).frame.origin.x, 16);
  // Alone in its row: (320 - 80) / 2 = 120.
  EXPECT_EQ(layout->flowAttributesForItem({0, 6})->frame.origin.x, 120);  // the toolkit centres it alone
  EXPECT_EQ(item(0, 6).frame.origin.x, 16);
  EXPECT_EQ(item(0, 6).zIndex, 1);
  // Separators: every row but the last two, then only the item above the last one's column.
  const bool shows[] = {true, true, true, true, false, false, false};
  // Item 3 has item 6 below it, while 4 and 5 have nothing below.
  for (int64_t i = 0; i < 7; ++i) EXPECT_EQ(item(0, i).showsSeperator(), shows[i]) << i;
  make({4}, 1, {320, 50});
  for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(item(0, i).showsSeperator(), i != 3) << i;
}

TEST_F(BWCollectionViewFlowLayoutTest, AnExpandedItemLinesItsRowUpAndTheOtherColumnsStack) {
  counts.sizes[{0, 1}] = {80, 150};
  make({9}, 3, {80, 50});
  layout->setExpandedIndexPath(IndexPath{0, 1});
  // Row 0 at 8 (the inset); the toolkit's row 1 at 8 + 150 + 2.
  EXPECT_EQ(layout->flowAttributesForItem({0, 3})->frame.origin.y, 160);
  // The outer columns go on 52 at a time, 8, 60, 112; the expanded one goes 8, then 8 + 150 + 2 =
  // 160, then 160 + 50 + 2 = 212.
  const double tops[] = {8, 8, 8, 60, 160, 60, 112, 212, 112};
  for (int64_t i = 0; i < 9; ++i) EXPECT_EQ(item(0, i).frame.origin.y, tops[i]) << i;
  // A rectangle ending above the toolkit's row 1 still gets item 3, pulled up into it.
  std::vector<int64_t> cells;
  for (const auto& a : layout->layoutAttributesForElementsInRect(makeRect(0, 0, 320, 100)))
    if (a->category == plat::ui::CollectionElementCategory::kCell) cells.push_back(a->indexPath.row);
  EXPECT_EQ(cells, (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST_F(BWCollectionViewFlowLayoutTest, OnlyTheSwipedItemIsOpen) {
  make({5}, 1, {320, 30});
  cv->setSwipedCellIndexPath(IndexPath{0, 2});
  for (const auto& a : layout->layoutAttributesForElementsInRect(makeRect(0, 0, 320, 200)))
    if (a->category == plat::ui::CollectionElementCategory::kCell) {
      EXPECT_EQ(static_cast<const BWCollectionViewFlowLayoutAttributes&>(*a).isOpen(), a->indexPath.row == 2);
    }
  // A swiped path alone counts as editing; the test does not call setEditing().
  EXPECT_TRUE(cv->isEditing());
}

}  // namespace
