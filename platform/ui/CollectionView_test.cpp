/*
 * Checks the collection view and its flow layout, mostly by comparing text. Items plays data
 * source and delegate in one, makeCollection wires it to a collection, and shownItems turns what
 * is on screen into lines of path, label and frame. freshItems builds a second collection from the
 * same items at the same offset, so a batch or a reused cell is right when both give the same
 * lines. The fixture puts its collection in the main screen's window and holds a ManualClock,
 * which the tests advance by hand to play animations.
 */
#include "platform/ui/CollectionView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// Sections of item numbers; each cell's label names its item.
class Items : public CollectionViewDataSource, public CollectionViewDelegate, public CollectionViewDelegateFlowLayout {
 public:
  std::vector<std::vector<int>> sections;
  std::map<int, image::Size> sizes;  // items with sizes of their own
  bool headers = false;
  int cellsMade = 0;
  std::vector<std::string> told;

  int64_t numberOfSections(CollectionView&) override { return int64_t(sections.size()); }
  int64_t numberOfItems(CollectionView&, int64_t s) override { return int64_t(sections.at(size_t(s)).size()); }
  std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, const IndexPath& ip) override {
    auto cell = cv.dequeueReusableCell("item", ip);
    // A cell that was just made has no label yet, while a reused one still carries its own, so
    // cellsMade counts new cells and not dequeues.
    if (cell->contentView()->subviews().empty()) {
      ++cellsMade;
      cell->contentView()->addSubview(std::make_shared<Label>());
    }
    // The text is set on new and reused cells alike; without this a reused cell would go on
    // showing its former item's number.
    std::static_pointer_cast<Label>(cell->contentView()->subviews()[0])->setText(std::to_string(item(ip)));
    return cell;
  }
  std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& cv, const std::string& kind,
                                                                      const IndexPath& ip) override {
    return cv.dequeueReusableSupplementaryView(kind, "header", ip);
  }
  std::optional<image::Size> sizeForItem(CollectionView&, CollectionViewFlowLayout&, const IndexPath& ip) override {
    // Sizes go by item number and not by path, so an item keeps its size when it moves. Without an
    // entry the answer is nullopt and the layout's own item size applies.
    auto s = sizes.find(item(ip));
    return s == sizes.end() ? std::nullopt : std::optional<image::Size>(s->second);
  }
  void didSelectItem(CollectionView&, const IndexPath& ip) override { told.push_back("select " + ip.toString()); }
  void didDeselectItem(CollectionView&, const IndexPath& ip) override { told.push_back("deselect " + ip.toString()); }
  // Row 0 of a section refuses focus, which lets the focus test see that the engine lands on row 1
  // instead.
  std::optional<bool> canFocusItem(CollectionView&, const IndexPath& ip) override { return ip.row != 0; }
  int item(const IndexPath& ip) const { return sections.at(size_t(ip.section)).at(size_t(ip.row)); }
};

// Three 100-point items and two gaps of 10 fill 320 points exactly, so the default collection has
// three columns, at x 0, 110 and 220. Rows start 60 points apart (50 + 10). The numbers in the
// tests below build on this.
std::shared_ptr<CollectionViewFlowLayout> gridLayout() {
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setItemSize({100, 50});
  layout->setMinimumInteritemSpacing(10);
  layout->setMinimumLineSpacing(10);
  return layout;
}

// The collection is given the address of items as data source and delegate, so items has to
// outlive its use. The identifiers "item" and "header" must match the ones Items dequeues with.
std::shared_ptr<CollectionView> makeCollection(Items& items, std::shared_ptr<CollectionViewLayout> layout,
                                               image::Size size = {320, 200}) {
  auto cv = std::make_shared<CollectionView>(image::makeRect(0, 0, size.width, size.height), std::move(layout));
  cv->registerCell("item", [] { return std::make_shared<CollectionViewCell>(); });
  cv->registerSupplementaryView(kCollectionElementKindSectionHeader, "header",
                                [] { return std::make_shared<CollectionReusableView>(); });
  cv->setDataSource(&items);
  cv->setCollectionDelegate(&items);
  return cv;
}

// Coordinates are cut to whole points, so a difference of less than a point can go unseen in these
// comparisons.
std::string frameText(const image::Rect& f) {
  return std::to_string(int(f.origin.x)) + "," + std::to_string(int(f.origin.y)) + " " +
         std::to_string(int(f.size.width)) + "x" + std::to_string(int(f.size.height));
}

// Each visible item's path, label and frame, in path order.
std::vector<std::string> shownItems(CollectionView& cv) {
  std::vector<std::string> out;
  // Pending changes are laid out first; otherwise the visible paths could still be those from
  // before the change under test.
  cv.layoutIfNeeded();
  for (const IndexPath& ip : cv.indexPathsForVisibleItems()) {
    auto cell = cv.cellForItem(ip);
    auto label = std::static_pointer_cast<Label>(cell->contentView()->subviews()[0]);
    // A cell that is listed as visible but sits outside the collection gets an extra word, which
    // makes the line differ from the fresh collection's.
    out.push_back(ip.toString() + " " + label->text() + " @" + frameText(cell->frame()) +
                  (cell->superview() == &cv ? "" : " detached"));
  }
  return out;
}

// Gives the lines that a collection built from nothing shows for the same items, as the expected
// value for shownItems. It uses gridLayout, so cv must be on an equal layout for the two to be
// comparable.
std::vector<std::string> freshItems(CollectionView& cv, const Items& items) {
  static Items copy;
  // The fresh collection works on a copy, so the cells it makes are counted there and leave the
  // cellsMade of the items under test alone.
  copy = items;
  auto layout = gridLayout();
  auto fresh = makeCollection(copy, layout, cv.bounds().size);
  fresh->layoutIfNeeded();
  fresh->setContentOffset(cv.contentOffset());
  return shownItems(*fresh);
}

// The first row starts at 30 (header) + 8 (top inset) = 38 and the second at 38 + 50 + 10 = 98.
// The last row's two items take 200 of the 300 points, leaving 100 free: centred they start at 10
// + 50 = 60, at the end at 10 + 100 = 110. Section 0 ends at 98 + 50 + 4 = 152.
TEST(CollectionFlowLayoutTest, RowsFollowTheirAlignmentInsetsAndHeaders) {
  struct Case {
    const char* name;
    FlowLayoutHorizontalAlignment common, last;
    std::vector<std::string> frames;  // items 0...4 of one section, 320 wide
  };
  // 100-point items, no spacing, in 300 of 320 (insets 10 and 10): three to a row.
  const Case cases[] = {
      {"justified, last at the start",
       FlowLayoutHorizontalAlignment::kJustify,
       FlowLayoutHorizontalAlignment::kStart,
       {"10,38 100x50", "110,38 100x50", "210,38 100x50", "10,98 100x50", "110,98 100x50"}},
      {"centred",
       FlowLayoutHorizontalAlignment::kCenter,
       FlowLayoutHorizontalAlignment::kCenter,
       {"10,38 100x50", "110,38 100x50", "210,38 100x50", "60,98 100x50", "160,98 100x50"}},
      {"at the end",
       FlowLayoutHorizontalAlignment::kEnd,
       FlowLayoutHorizontalAlignment::kEnd,
       {"10,38 100x50", "110,38 100x50", "210,38 100x50", "110,98 100x50", "210,98 100x50"}},
  };
  for (const Case& c : cases) {
    Items items;
    items.sections = {{0, 1, 2, 3, 4}, {5}};
    auto layout = gridLayout();
    layout->setMinimumInteritemSpacing(0);
    // The insets go top, left, bottom, right. They narrow the rows to 300 points, while the header
    // still spans all 320.
    layout->setSectionInset({8, 10, 4, 10});
    layout->setHeaderReferenceSize({0, 30});
    layout->setRowAlignment(c.common, c.last, FlowLayoutVerticalAlignment::kTop);
    auto cv = makeCollection(items, layout);
    cv->layoutIfNeeded();
    for (size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_EQ(frameText(cv->layoutAttributesForItem({0, int64_t(i)})->frame), c.frames[i]) << c.name << " " << i;
    // Section 1 starts under section 0's bottom inset with its own header.
    EXPECT_EQ(
        frameText(cv->layoutAttributesForSupplementaryElement(kCollectionElementKindSectionHeader, {1, 0})->frame),
        "0,152 320x30")
        << c.name;
    EXPECT_EQ(cv->contentSize(), (image::Size{320, 152 + 30 + 8 + 50 + 4})) << c.name;
  }
  // Items of unequal heights centre in their row by default; the delegate's size wins.
  Items items;
  items.sections = {{0, 1}};
  items.sizes[1] = {100, 80};
  auto cv = makeCollection(items, gridLayout());
  cv->layoutIfNeeded();
  // The row is as tall as its tallest item, 80, so the 50-point item starts at (80 - 50) / 2 = 15.
  EXPECT_EQ(frameText(cv->layoutAttributesForItem({0, 0})->frame), "0,15 100x50");
  EXPECT_EQ(frameText(cv->layoutAttributesForItem({0, 1})->frame), "110,0 100x80");
}

// Takes the attributes of the whole content once, then checks random rectangles against a plain
// overlap test on that list. Sections hold items of uneven sizes so that rows differ in height and
// in number of items.
TEST(CollectionFlowLayoutTest, TheRectangleQueryIsTheFilterOfEveryElement) {
  Items items;
  int next = 0;
  for (int s = 0; s < 5; ++s) {
    items.sections.emplace_back();
    for (int i = 0; i < 23; ++i) {
      items.sections.back().push_back(next);
      // Widths run from 40 to 129 and heights from 20 to 79, fixed by the item number: item 0 is
      // 40x20, item 1 is 77x33.
      items.sizes[next] = {double(40 + (next * 37) % 90), double(20 + (next * 13) % 60)};
      ++next;
    }
  }
  auto layout = gridLayout();
  layout->setHeaderReferenceSize({0, 25});
  layout->setFooterReferenceSize({0, 12});
  layout->setSectionInset({5, 7, 5, 7});
  auto cv = makeCollection(items, layout);
  cv->layoutIfNeeded();
  // One rectangle covers all the content. It must give 5 * 23 = 115 items plus a header and a
  // footer for each of the 5 sections, 125 in all.
  const auto all = layout->layoutAttributesForElementsInRect(image::makeRect(0, -1, 320, 1e9));
  EXPECT_EQ(all.size(), size_t(5 * 23 + 10));
  // The seed is fixed, so a failing round comes back on the next run with the same rectangles.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const double y = std::uniform_real_distribution<>(-50, cv->contentSize().height)(rng);
    const double h = std::uniform_real_distribution<>(1, 400)(rng);
    const double x = std::uniform_real_distribution<>(0, 300)(rng);
    const image::Rect r = image::makeRect(x, y, 60, h);
    std::vector<const CollectionViewLayoutAttributes*> want, got;
    for (const auto& a : all) {
      const auto& f = a->frame;
      // The comparisons are strict: a frame that merely touches the rectangle's edge doesn't count
      // as inside, and the layout has to agree.
      if (f.origin.x < r.origin.x + r.size.width && r.origin.x < f.origin.x + f.size.width &&
          f.origin.y < r.origin.y + r.size.height && r.origin.y < f.origin.y + f.size.height)
        want.push_back(a.get());
    }
    for (const auto& a : layout->layoutAttributesForElementsInRect(r)) got.push_back(a.get());
    // Pointers are compared, so the layout must hand out the same attribute objects on each query,
    // not equal copies. Sorting both lists leaves the order of the results out of the check.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want) << "round " << round;
  }
}

class TaggedAttributes : public CollectionViewLayoutAttributes {
 public:
  std::string tag;
  // Copying through the derived type keeps the tag; a copy made as the base type would lose it.
  LayoutAttributesRef copy() const override { return std::make_shared<TaggedAttributes>(*this); }
  // Both levels must agree: the other object has to be a TaggedAttributes with the same tag, and
  // then the base compares its own fields. A plain attributes object fails at the cast.
  bool isEqual(const CollectionViewLayoutAttributes& o) const override {
    auto* t = dynamic_cast<const TaggedAttributes*>(&o);
    return t && t->tag == tag && CollectionViewLayoutAttributes::isEqual(o);
  }
};

TEST(CollectionLayoutAttributesTest, CopiesCompareEqualAndEitherLevelsFieldsMakeThemUnequal) {
  TaggedAttributes a;
  a.indexPath = {1, 2};
  a.frame = image::makeRect(1, 2, 3, 4);
  a.zIndex = 3;
  a.tag = "open";
  auto b = a.copy();
  ASSERT_TRUE(dynamic_cast<TaggedAttributes*>(b.get()));
  EXPECT_TRUE(a.isEqual(*b));
  // The cast relies on the assertion above, which stops the test if the copy came back as another
  // type. Changing the copy leaves a's tag at "open".
  static_cast<TaggedAttributes&>(*b).tag = "closed";
  EXPECT_FALSE(a.isEqual(*b));
  auto c = a.copy();
  c->zIndex = 2;
  EXPECT_FALSE(a.isEqual(*c));
  EXPECT_FALSE(a.isEqual(*CollectionViewLayoutAttributes::forCell({1, 2})));
}

// Applies 10 random batches to each of 30 seeded collections, comparing with a fresh collection
// after each one. The paths follow the batch rules: deletes and reloads name rows before the
// batch, inserts name rows after it.
TEST(CollectionViewBatchTest, RandomBatchesShowWhatAFreshReloadShows) {
  Screen::main();  // its frames run the completions
  UIClock::setInstant(true);
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    Items items;
    int next = 0;
    for (int s = 0; s < 3; ++s) {
      items.sections.emplace_back();
      for (int r = 0; r < 7; ++r) items.sections.back().push_back(next++);
    }
    auto cv = makeCollection(items, gridLayout());
    cv->layoutIfNeeded();
    cv->setContentOffset({0, double(seed % 4) * 70});
    for (int round = 0; round < 10; ++round) {
      // Item changes of one section, built against the new items first.
      const size_t s = std::uniform_int_distribution<size_t>(0, items.sections.size() - 1)(rng);
      // A reference into the data source, left untouched while the batch is worked out; the
      // collection must still see the old counts until the update block runs.
      auto& old = items.sections[s];
      std::vector<int> kept;
      std::vector<IndexPath> deleted, inserted, reloaded;
      for (size_t r = 0; r < old.size(); ++r) {
        const int roll = std::uniform_int_distribution<>(0, 9)(rng);
        if (roll == 0) {
          deleted.push_back({int64_t(s), int64_t(r)});
          continue;
        }
        // Of ten rolls, 0 deletes the row and 1 reloads it under a new number, so a cell that
        // wasn't really reloaded shows the old label and fails. With row 2 deleted and row 4
        // reloaded, the new number sits at index 3 of kept while the reload path still says 4.
        kept.push_back(roll == 1 ? next++ : old[r]);
        if (roll == 1) reloaded.push_back({int64_t(s), int64_t(r)});
      }
      const int adds = std::uniform_int_distribution<>(0, 3)(rng);
      for (int a = 0; a < adds; ++a) {
        const size_t at = std::uniform_int_distribution<size_t>(0, kept.size())(rng);
        kept.insert(kept.begin() + long(at), next++);
        // Earlier inserts at or after the new place are pushed down by one, so that the paths hold
        // for the finished list. An insert at 2 followed by one at 1 ends as rows 3 and 1.
        for (auto& p : inserted)
          if (p.row >= int64_t(at)) ++p.row;
        inserted.push_back({int64_t(s), int64_t(at)});
      }
      bool done = false;
      cv->performBatchUpdates(
          [&] {
            old = kept;  // the block swaps the snapshot
            cv->deleteItems(deleted);
            cv->insertItems(inserted);
            cv->reloadItems(reloaded);
          },
          [&](bool finished) { done = finished; });
      // Checked before the comparison because an invalid batch falls back to a reload, which would
      // show the right items and hide the failure.
      ASSERT_FALSE(cv->lastBatchDescription()->entry("invalid")) << "seed " << seed << " round " << round;
      ASSERT_EQ(shownItems(*cv), freshItems(*cv, items)) << "seed " << seed << " round " << round;
      // The completion is run by a display frame, so done is looked at after this call and not
      // straight after the batch.
      DisplayLink::frame();
      EXPECT_TRUE(done);
    }
  }
  UIClock::setInstant(false);
}

TEST(CollectionViewBatchTest, InvalidBatchesAreTheTablesRulesAndReload) {
  Screen::main();
  const bool aborts = BatchUpdate::abortsOnInvalidBatch();
  // With aborting off, an invalid batch reloads and records its reason, which is what the first
  // half of the test looks at. The former setting is put back before the death check.
  BatchUpdate::setAbortsOnInvalidBatch(false);
  Items items;
  items.sections = {{1, 2, 3}, {4, 5}};
  auto cv = makeCollection(items, gridLayout());
  cv->layoutIfNeeded();
  items.sections[0][0] = 42;  // only a reload shows it
  std::optional<bool> finished;
  // The data source still has 3 rows while the batch claims an insert, so the rule 3 kept + 1
  // inserted = 4 is broken.
  cv->performBatchUpdates([&] { cv->insertItems({{0, 1}}); }, [&](bool f) { finished = f; });
  auto invalid = cv->lastBatchDescription()->entry("invalid");
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->str(), "section 0 has 3 rows, not 3 kept + 1 inserted or moved in");
  EXPECT_EQ(shownItems(*cv), freshItems(*cv, items));
  DisplayLink::frame();
  // Compares with an optional holding false: the completion must have been called, and told that
  // the batch didn't finish.
  EXPECT_EQ(finished, false);
  BatchUpdate::setAbortsOnInvalidBatch(aborts);
  EXPECT_DEATH(cv->deleteItems({{0, 0}}), "");
}

class CollectionViewScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 18 items make six rows, 6 * 50 + 5 * 10 = 350 points tall, so the 200-point view has 150
    // points to scroll.
    items.sections = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
    layout = gridLayout();
    cv = makeCollection(items, layout);
    Screen::main().window()->addSubview(cv);
    cv->layoutIfNeeded();
  }
  // The main screen's window is shared between tests, so the collection has to leave it or it
  // would take part in the next test's touches and focus.
  void TearDown() override { cv->removeFromSuperview(); }
  ManualClock clock;
  // Declared before cv so that it is destroyed after it; the collection was given this object's
  // address.
  Items items;
  std::shared_ptr<CollectionViewFlowLayout> layout;
  std::shared_ptr<CollectionView> cv;
};

TEST_F(CollectionViewScreenTest, BatchesAnimateToTheirFramesUnlessPerformedWithoutAnimation) {
  // Deleting item 0 moves item 1 from the second column to the first.
  auto moved = cv->cellForItem({0, 1});
  bool done = false;
  items.sections[0].erase(items.sections[0].begin());
  cv->performBatchUpdates([&] { cv->deleteItems({{0, 0}}); }, [&](bool) { done = true; });
  // The same cell object must carry on under its new path, since a newly dequeued one would have
  // no old place to animate from.
  EXPECT_EQ(cv->cellForItem({0, 0}), moved);
  EXPECT_EQ(moved->frame().origin.x, 0);  // the model value at once
  EXPECT_TRUE(moved->layer()->animationKeys().size() > 0);
  // Half the duration must leave the completion uncalled, and one and a half durations in total
  // must have called it.
  clock.advance(CollectionView::kBatchAnimationDuration / 2);
  EXPECT_FALSE(done);
  clock.advance(CollectionView::kBatchAnimationDuration);
  EXPECT_TRUE(done);
  EXPECT_EQ(cv->lastBatchDescription()->entry("animated")->boolValue(), true);

  done = false;
  auto next = cv->cellForItem({0, 1});
  items.sections[0].erase(items.sections[0].begin());
  // Without animation the cell takes its place with no layer animation, but the completion still
  // comes, within two display frames.
  ViewAnimation::performWithoutAnimation([&] {
    cv->performBatchUpdates([&] { cv->deleteItems({{0, 0}}); }, [&](bool) { done = true; });
  });
  EXPECT_EQ(cv->cellForItem({0, 0}), next);
  EXPECT_TRUE(next->layer()->animationKeys().empty());
  EXPECT_EQ(cv->lastBatchDescription()->entry("animated")->boolValue(), false);
  clock.advance(2 * DisplayLink::kFrameInterval);
  EXPECT_TRUE(done);
}

TEST_F(CollectionViewScreenTest, CellsAndHeadersAreReusedAndTheHigherZIndexDrawsAbove) {
  const int made = items.cellsMade;
  // Rows start at 0, 60, 120 and 180, so the fourth is partly in view and needs its cells too.
  EXPECT_EQ(made, 12);  // four rows of three in 200 points
  // Scrolls by one row at a time, so cells leaving at the top can serve the row coming in at the
  // bottom.
  for (int i = 1; i <= 6; ++i) {
    cv->setContentOffset({0, i * 60.0});
    cv->layoutIfNeeded();
  }
  EXPECT_LE(items.cellsMade, made + 3);  // a row in flight at most
  EXPECT_EQ(shownItems(*cv), freshItems(*cv, items));

  // Two overlapping items: the one with the higher z-index is drawn.
  struct Overlap : CollectionViewLayout {
    int64_t lowFirst = 0;
    image::Size collectionViewContentSize() const override { return {320, 200}; }
    // Ignores the rectangle and gives two items whatever the data source holds, the one with the
    // higher z-index first.
    std::vector<LayoutAttributesRef> layoutAttributesForElementsInRect(const image::Rect&) override {
      return {layoutAttributesForItem({0, 0}), layoutAttributesForItem({0, 1})};
    }
    LayoutAttributesRef layoutAttributesForItem(const IndexPath& ip) override {
      auto a = CollectionViewLayoutAttributes::forCell(ip);
      // Item 0 covers x 0 to 100 and item 1 covers 20 to 120. The pixel at x 50 lies in both and
      // shows which is on top; the one at x 110 lies in item 1 alone.
      a->frame = image::makeRect(ip.row * 20.0, 0, 100, 100);
      a->zIndex = ip.row == 0 ? 5 : 1;
      return a;
    }
  };
  cv->setContentOffset({0, 0});
  cv->setCollectionViewLayout(std::make_shared<Overlap>());
  cv->layoutIfNeeded();
  cv->cellForItem({0, 0})->setBackgroundColor(image::Color{1, 0, 0, 1});
  cv->cellForItem({0, 1})->setBackgroundColor(image::Color{0, 0, 1, 1});
  auto bitmap = LayerRenderer::renderToBitmap(*cv->layer(), {320, 200}, 1, UIClock::now());
  ASSERT_TRUE(bitmap.ok());
  EXPECT_EQ(bitmap->pixelARGB(50, 50), 0xFFFF0000u);  // item 0 over item 1 though added first
  EXPECT_EQ(bitmap->pixelARGB(110, 50), 0xFF0000FFu);
}

TEST_F(CollectionViewScreenTest, ALayoutSwitchAnimatesToTheDelegatesTargetOffset) {
  struct Target : Items {
    // The offset of 120 is the top of item 3 in the new layout (3 rows of 40), so that item is
    // expected first in view.
    std::optional<image::Point> targetContentOffsetForProposedContentOffset(CollectionView&, image::Point) override {
      return image::Point{0, 120};
    }
  } target;
  target.sections = items.sections;
  cv->setDataSource(&target);
  cv->setCollectionDelegate(&target);
  cv->layoutIfNeeded();
  auto wide = std::make_shared<CollectionViewFlowLayout>();
  wide->setItemSize({320, 40});
  wide->setMinimumLineSpacing(0);
  std::optional<bool> finished;
  cv->setCollectionViewLayout(wide, true, [&](bool f) { finished = f; });
  EXPECT_EQ(cv->collectionViewLayout(), wide);
  // Offset, content size and frames hold their final values at once, while the completion waits
  // for the animation.
  EXPECT_EQ(cv->contentOffset().y, 120);
  EXPECT_EQ(cv->contentSize(), (image::Size{320, 18 * 40}));
  EXPECT_EQ(frameText(cv->cellForItem({0, 3})->frame()), "0,120 320x40");
  clock.advance(CollectionView::kBatchAnimationDuration / 2);
  // This asks whether the optional is still empty, so a completion called early with false would
  // fail here too.
  EXPECT_FALSE(finished);
  clock.advance(CollectionView::kBatchAnimationDuration);
  EXPECT_EQ(finished, true);
}

TEST_F(CollectionViewScreenTest, SelectionAndFocusGoByIndexPath) {
  cv->selectItem({0, 2}, false, CollectionViewScrollPosition::kNone);
  EXPECT_TRUE(cv->cellForItem({0, 2})->isSelected());
  EXPECT_TRUE(items.told.empty());  // selecting by code tells nothing
  // Goes the way of a person's choice, so the delegate is told. With single selection the old item
  // is deselected before the new one is selected.
  cv->userSelectedItem({0, 4});
  EXPECT_EQ(items.told, (std::vector<std::string>{"deselect (0, 2)", "select (0, 4)"}));
  EXPECT_FALSE(cv->cellForItem({0, 2})->isSelected());
  cv->setAllowsMultipleSelection(true);
  cv->userSelectedItem({0, 5});
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}, {0, 5}}));

  EXPECT_FALSE(cv->cellForItem({0, 0})->canBecomeFocused());
  cv->setRemembersLastFocusedIndexPath(true);
  auto& engine = Screen::main().window()->focusEngine();
  engine.setNeedsFocusUpdate();
  engine.updateFocusIfNeeded();
  // Item 0 refuses focus, so the first focus goes to item 1. Four moves down then add 3 each: 4,
  // 7, 10, 13.
  EXPECT_EQ(engine.focusedView(), cv->cellForItem({0, 1}));
  for (int i = 0; i < 4; ++i) {
    engine.move(Direction::kDown);
    clock.advance(1.0);
  }
  EXPECT_EQ(cv->lastFocusedIndexPath(), (IndexPath{0, 13}));
  EXPECT_GT(cv->contentOffset().y, 0);  // scrolled along
  // At offset 0 the remembered item 13, in the row starting at 240, lies below the 200 points in
  // view; its cell must still be the preferred one.
  cv->setContentOffset({0, 0});
  cv->layoutIfNeeded();
  const auto preferred = cv->preferredFocusEnvironments();
  ASSERT_EQ(preferred.size(), 1u);
  EXPECT_EQ(preferred[0], cv->cellForItem({0, 13}));
}

TEST_F(CollectionViewScreenTest, ACellsPanOnTheCollectionTakesSidewaysDrags) {
  int began = 0;
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
    if (g.state() == GestureRecognizer::State::kBegan) ++began;
  });
  cv->cellForItem({0, 0});
  cv->addCellPanGestureRecognizer(pan);
  // Adding the same recognizer twice must register it once.
  cv->addCellPanGestureRecognizer(pan);
  EXPECT_EQ(cv->cellPanGestureRecognizerCount(), 1u);
  auto& window = *Screen::main().window();
  // Moves in five even steps, one per display frame: from x 250 to 100 the touches go to 220, 190,
  // 160, 130 and 100. The finger then rests for 0.2 seconds before it lifts.
  auto drag = [&](image::Point from, image::Point to) {
    window.sendTouch({Touch::Phase::kBegan, from, UIClock::now()});
    for (int i = 1; i <= 5; ++i) {
      clock.advance(DisplayLink::kFrameInterval);
      window.sendTouch(
          {Touch::Phase::kMoved, {from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5}, UIClock::now()});
    }
    clock.advance(0.2);
    window.sendTouch({Touch::Phase::kEnded, to, UIClock::now()});
  };
  drag({250, 150}, {100, 140});  // across, over another cell
  EXPECT_EQ(began, 1);
  EXPECT_EQ(cv->contentOffset().y, 0);
  cv->removeCellPanGestureRecognizer(pan.get());
  EXPECT_TRUE(std::none_of(cv->gestureRecognizers().begin(), cv->gestureRecognizers().end(),
                           [&](const auto& g) { return g == pan; }));
  // With the cell pan gone, an upward drag of 120 points must scroll the collection itself.
  drag({150, 180}, {150, 60});
  EXPECT_GT(cv->contentOffset().y, 0);
}

TEST_F(CollectionViewScreenTest, EstimatedSizesStandUntilTheShownCellMeasuresItselfAndTheDumpShowsTheItems) {
  struct Tall : CollectionViewCell {
    // The answer ignores the size offered, so a shown cell grows from the estimated 30 points to
    // 90.
    image::Size sizeThatFits(image::Size) const override { return {100, 90}; }
  };
  // The fixture's collection is taken out of the window before cv is replaced, because TearDown
  // reaches the new one alone.
  cv->removeFromSuperview();
  layout = gridLayout();
  layout->setEstimatedItemSize({100, 30});
  cv = std::make_shared<CollectionView>(image::makeRect(0, 0, 320, 200), layout);
  cv->registerCell("item", [] { return std::make_shared<Tall>(); });
  cv->setDataSource(&items);
  cv->layoutIfNeeded();
  EXPECT_EQ(frameText(cv->cellForItem({0, 0})->frame()), "0,0 100x90");
  // The first row has grown to 90 points, so the second starts at 90 + 10 = 100 and not at the
  // estimated 30 + 10 = 40.
  EXPECT_EQ(frameText(cv->cellForItem({0, 3})->frame()), "0,100 100x90");
  // Items never shown keep the estimate.
  EXPECT_EQ(cv->layoutAttributesForItem({0, 17})->frame.size, (image::Size{100, 30}));

  Value::Dict dump;
  cv->describe(dump);
  ASSERT_TRUE(dump.count("sections"));
  EXPECT_EQ(dump["sections"]->size(), 1u);
  EXPECT_EQ(dump["visibleItems"]->size(), cv->indexPathsForVisibleItems().size());
}

}  // namespace
}  // namespace plat::ui
