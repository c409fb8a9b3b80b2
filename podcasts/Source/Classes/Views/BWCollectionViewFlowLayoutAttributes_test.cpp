/*
 * Checks that the attributes' copy, equality, hash and description agree about the flags, and
 * checks the metrics that three derived layouts report. The first test needs no view. The second
 * puts one collection view through the downloads, podcasts and unplayed layouts in turn, switching
 * its size class between questions, so a step there starts from the view as the step before left
 * it.
 */
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayoutAttributes.h"

#include <gtest/gtest.h>

#include "platform/ui/CollectionView.h"
#include "podcasts/Source/Classes/Views/BWDownloadsCollectionViewFlowLayout.h"
#include "podcasts/Source/Classes/Views/BWPodcastsCollectionViewFlowLayout.h"
#include "podcasts/Source/Classes/Views/BWUnplayedCollectionViewFlowLayout.h"

namespace {

using plat::image::makeRect;

TEST(BWCollectionViewFlowLayoutAttributesTest, CopiesAreEqualAndEachFlagOrTheNaturalRectTellsThemApart) {
  BWCollectionViewFlowLayoutAttributes a;
  a.indexPath = {0, 3};
  a.frame = makeRect(0, 10, 320, 40);
  a.setFloating(true);
  a.setShowsSeperator(true);
  a.setNaturalRect(makeRect(0, 10, 320, 40));
  auto copy = a.copy();
  EXPECT_TRUE(a.isEqual(*copy));
  EXPECT_EQ(a.hash(), copy->hash());
  using Change = void (*)(BWCollectionViewFlowLayoutAttributes&);
  // The flags and the natural rectangle test the derived comparison, zIndex the base one that it
  // calls first.
  const Change changes[] = {
      [](BWCollectionViewFlowLayoutAttributes& b) { b.setNaturalRect(makeRect(0, 0, 320, 40)); },
      [](BWCollectionViewFlowLayoutAttributes& b) { b.setPartiallyOffTheTop(true); },
      [](BWCollectionViewFlowLayoutAttributes& b) { b.setOpen(true); },
      [](BWCollectionViewFlowLayoutAttributes& b) { b.zIndex = 3; },
  };
  for (Change change : changes) {
    // A fresh copy for each change, so one difference at a time decides. The cast holds because
    // copy() makes the derived type.
    auto b = std::static_pointer_cast<BWCollectionViewFlowLayoutAttributes>(a.copy());
    change(*b);
    EXPECT_FALSE(a.isEqual(*b));
  }
  // The toolkit's own attributes are never equal to ours.
  EXPECT_FALSE(a.isEqual(*plat::ui::CollectionViewLayoutAttributes::forCell({0, 3})));
  EXPECT_NE(a.description().find("Floating 1, Open 0, Shows Seperator 1"), std::string::npos);
}

TEST(BWCollectionViewFlowLayoutAttributesTest, PodcastGridMetricsAndShortListsContentHeights) {
  struct Case {
    double width, item, spacing;
  };
  // At 320 two items and three gaps fill the width: 2 * 139 + 3 * 14 = 320. A width of 24, less
  // than one item, still gets the 176 item.
  for (const Case& c : {Case{320, 139, 14}, Case{1024, 176, 22}, Case{24, 176, 14}, Case{215, 176, 14}}) {
    const auto m = BWPodcastsCollectionViewFlowLayout::sizeForWidth(c.width);
    EXPECT_EQ(m.itemSize, (plat::image::Size{c.item, c.item})) << c.width;
    EXPECT_EQ(m.spacing, c.spacing) << c.width;
    EXPECT_EQ(m.sectionInset.left, c.spacing) << c.width;
  }

  struct Two : plat::ui::CollectionViewDataSource {
    int64_t numberOfItems(plat::ui::CollectionView&, int64_t) override { return 2; }
    std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView&,
                                                              const plat::ui::IndexPath&) override {
      return std::make_shared<plat::ui::CollectionViewCell>();
    }
  } two;
  // Lets the test choose the size class that the layouts go by, through traitCollection().
  struct Sized : plat::ui::CollectionView {
    using CollectionView::CollectionView;
    plat::ui::TraitCollection traits = plat::ui::TraitCollection::main();
    const plat::ui::TraitCollection& traitCollection() const override { return traits; }
  };
  auto downloads = std::make_shared<BWDownloadsCollectionViewFlowLayout>();
  auto cv = std::make_shared<Sized>(makeRect(0, 0, 320, 600), downloads);
  cv->setContentInset({0, 0, 49, 0});
  cv->setDataSource(&two);
  cv->traits.horizontalSizeClass = plat::ui::SizeClass::kCompact;
  cv->layoutIfNeeded();
  // Two items need only 50, yet the compact list is 600 - 49 of bottom inset - 20 = 531 tall.
  EXPECT_EQ(cv->contentSize().height, 600 - 49 - 20);
  cv->traits.horizontalSizeClass = plat::ui::SizeClass::kRegular;
  // Asked of the layout directly, so the new size class counts without another layout pass.
  EXPECT_EQ(downloads->collectionViewContentSize().height, 50);  // the flow's own, one row of two
  auto podcasts = std::make_shared<BWPodcastsCollectionViewFlowLayout>();
  cv->setCollectionViewLayout(podcasts);
  EXPECT_EQ(podcasts->collectionViewContentSize().height, 50);  // regular: the flow's own
  cv->traits.horizontalSizeClass = plat::ui::SizeClass::kCompact;
  // The 551 inside the inset less 14, so 537.
  EXPECT_EQ(podcasts->collectionViewContentSize().height, 600 - 49 - 14);

  // No floating header shows: the pinned header's frame is zero.
  auto unplayed = std::make_shared<BWUnplayedCollectionViewFlowLayout>();
  cv->setCollectionViewLayout(unplayed);
  cv->layoutIfNeeded();
  EXPECT_EQ(unplayed->frameForPinnedHeader(), plat::image::Rect{});
}

}  // namespace
