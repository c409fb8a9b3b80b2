/*
 * Drives a sectioned collection screen with change passes opened, filled and closed by hand, and
 * checks what reaches the collection view. The fixture puts two hand-driven children and one of
 * placeholders behind a composite, and a recording subclass of the screen notes each batch,
 * configured cell and reload. A test edits a child's list itself, then sends the matching change,
 * since the two are separate steps. A batch starts when the last open pass ends, but its
 * completion waits for a display frame, so a test that counts completions has to run one.
 */
#include "podcasts/Source/Classes/View Controllers/Collection View/BWFetchedCollectionWithSectionsViewController.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"
#include "podcasts/Source/Classes/Views/BWCollectionSectionHeaderView.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

namespace {

using plat::image::makeRect;
using plat::ui::IndexPath;
using Kind = BWResultsChangeType;

BWResultsObject obj(const std::string& s) { return BWResultsObject(plat::Value::string(s)); }
// An empty object reads as "null", which is how placeholder rows show up in the expected lists.
std::string text(const BWResultsObject& o) { return o ? o.value()->str() : std::string("null"); }

// A child whose passes the test opens, fills and closes by hand.
class Manual : public BWResultsController {
 public:
  explicit Manual(std::vector<std::string> items, std::string title = "") {
    for (auto& i : items) objects.push_back(obj(i));
    if (!title.empty()) setTitle(title);
  }
  std::optional<std::vector<BWResultsObject>> allObjects() const override { return objects; }
  uint64_t numberOfObjects() const override { return objects.size(); }
  void begin() { sendWillChange(); }
  // Sends the change only and leaves the list alone. The test must edit objects itself, between
  // begin and end, for the list and the change to agree.
  void change(const std::string& what, std::optional<BWIndexPath> at, Kind kind, std::optional<BWIndexPath> to) {
    sendChange(obj(what), at, kind, to);
  }
  void end() { sendDidChange(); }
  std::vector<BWResultsObject> objects;
};

BWIndexPath at(size_t row) { return {0, row}; }

// Notes the hooks the screen calls. A batch counts as running from willUpdateCollectionView to
// didUpdateCollectionView, and configureCell uses that to tell which side of it a cell was
// configured on.
class Screen : public BWFetchedCollectionWithSectionsViewController {
 public:
  using BWFetchedCollectionWithSectionsViewController::BWFetchedCollectionWithSectionsViewController;
  void configureCell(plat::ui::CollectionView&, plat::ui::CollectionViewCell* cell, const BWResultsObject& o,
                     const IndexPath& ip) override {
    // Gives strings such as "a1@(0, 1)" for a visible cell, or "b0@(1, 1) no cell in batch" for
    // one that has no cell and is configured while a batch runs.
    configured.push_back(text(o) + "@" + ip.toString() + (cell ? "" : " no cell") + (inBatch ? " in batch" : ""));
    if (cell) cell->contentView()->setBackgroundColor(colourOf(o));
  }
  void willUpdateCollectionView(const BWFRCChanges& c) override {
    inBatch = true;
    // The animation switch is read at the moment of the call, so the flag shows whether the screen
    // had turned animations off around this batch.
    batches.push_back({c, plat::ui::ViewAnimation::areAnimationsEnabled()});
  }
  void didUpdateCollectionView(const BWFRCChanges&) override {
    inBatch = false;
    ++finished;
  }
  void reloadDataSource() override {
    ++reloads;
    BWFetchedCollectionWithSectionsViewController::reloadDataSource();
  }
  // With the default of -1 no section matches, so each empty section may lose its header. A test
  // names one section to keep.
  bool hideHeaderForEmptySection(int64_t section) override { return section != keepHeaderOf; }
  // Equal strings give equal colours within a run. For a hash of 38, red is 3/7, green is 0 and
  // blue is 1/3. No channel goes above 6/7, so an item can't be mistaken for the white background,
  // and an empty object comes out black.
  static plat::image::Color colourOf(const BWResultsObject& o) {
    const size_t h = o ? std::hash<std::string>()(text(o)) : 0;
    return {double(h % 7) / 7, double(h / 7 % 5) / 5, double(h / 35 % 3) / 3, 1};
  }
  struct Batch {
    BWFRCChanges changes;
    bool animated;
  };
  std::vector<Batch> batches;
  std::vector<std::string> configured;
  int reloads = 0, finished = 0;
  // No section has index -1, so no header is kept until a test sets this.
  int64_t keepHeaderOf = -1;
  bool inBatch = false;
};

class BWFetchedCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();  // its frames run the completions
    plat::ui::UIClock::setInstant(true);
    a = std::make_shared<Manual>(std::vector<std::string>{"a0", "a1", "a2"}, "A");
    b = std::make_shared<Manual>(std::vector<std::string>{"b0"}, "B");
    null = std::make_shared<BWNullResultsController>();
    // This child reports a count without holding objects, so the third section consists of three
    // empty placeholders.
    null->setNumberOfObjects(3);
    composite = BWCompositeResultsController::controllerWithControllers({a, b, null});
    auto layout = std::make_shared<BWCollectionViewFlowLayout>();
    // Items as wide as the view, with no line spacing, put one 50 point row under another, which
    // makes it easy to work out what is visible.
    layout->setItemSize({320, 50});
    layout->setMinimumLineSpacing(0);
    screen = plat::ui::ViewController::make<Screen>(layout, composite);
    cv = screen->collectionView();
    cv->setFrame(makeRect(0, 0, 320, 400));
    cv->layoutIfNeeded();
    // The first layout configures the visible cells. Dropping those entries leaves each test with
    // only the calls it causes.
    screen->configured.clear();
  }
  // The instant clock is shared by the process, so it is put back for whatever test runs next.
  void TearDown() override { plat::ui::UIClock::setInstant(false); }

  std::vector<std::string> section(size_t s) const {
    std::vector<std::string> out;
    for (const auto& o : screen->sections()[s]) out.push_back(text(o));
    return out;
  }

  std::shared_ptr<Manual> a, b;
  std::shared_ptr<BWNullResultsController> null;
  std::shared_ptr<BWCompositeResultsController> composite;
  std::shared_ptr<Screen> screen;
  std::shared_ptr<plat::ui::CollectionView> cv;
};

TEST_F(BWFetchedCollectionTest, OverlappingPassesAreOneBatchAndConsecutiveOnesTwo) {
  a->begin();
  b->begin();  // begins before a's pass ends
  a->objects.push_back(obj("a3"));
  a->change("a3", std::nullopt, Kind::kInsert, at(3));
  b->objects.push_back(obj("b1"));
  b->change("b1", std::nullopt, Kind::kInsert, at(1));
  // Two passes are open, one for each child. The state is back at 0 once the batch has completed.
  EXPECT_EQ(screen->frcState(), 2u);
  a->end();
  // The end of a's pass must not start a batch while b's is still open, or b's insertion would be
  // split from it.
  EXPECT_TRUE(screen->batches.empty());
  b->end();
  ASSERT_EQ(screen->batches.size(), 1u);
  EXPECT_EQ(screen->batches[0].changes.insertions, (std::vector<IndexPath>{{0, 3}, {1, 1}}));
  EXPECT_TRUE(screen->batches[0].animated);
  // The completion runs in a frame, so finished, the state and the dropped changes can only be
  // checked after this call.
  plat::ui::DisplayLink::frame();
  EXPECT_EQ(screen->finished, 1);
  EXPECT_EQ(screen->frcState(), 0u);
  EXPECT_FALSE(screen->frcChanges());
  EXPECT_EQ(section(0), (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
  EXPECT_EQ(cv->numberOfItems(1), 2);

  // The second pass opens after the first has closed, with no frame between them. Each deletes row
  // 0 of the list as it then stands, so both batches hold (0, 0). Merged into one, they would have
  // to name rows 0 and 1.
  for (int i = 0; i < 2; ++i) {
    a->begin();
    a->objects.erase(a->objects.begin());
    a->change("a", at(0), Kind::kDelete, std::nullopt);
    a->end();
  }
  ASSERT_EQ(screen->batches.size(), 3u);
  EXPECT_EQ(screen->batches[1].changes.deletions, (std::vector<IndexPath>{{0, 0}}));
  EXPECT_EQ(screen->batches[2].changes.deletions, (std::vector<IndexPath>{{0, 0}}));
  EXPECT_EQ(cv->numberOfItems(0), 2);
}

TEST_F(BWFetchedCollectionTest, ABatchThatEmptiesOrFillsASectionOrHoldsNothingRunsWithoutAnimation) {
  struct Case {
    const char* name;
    std::vector<IndexPath> deletions, insertions;
    // Item counts per section before the batch. A count of 0 with an insertion means the section
    // is being filled, and a count equal to the number of deletions means it is being emptied.
    std::vector<uint64_t> counts;
    bool animated;
  };
  const Case cases[] = {
      {"insert into a filled section", {}, {{0, 0}}, {3, 1}, true},
      {"insert into an empty section", {}, {{1, 0}}, {3, 0}, false},
      {"delete the last", {{1, 0}}, {}, {3, 1}, false},
      {"two of two deleted", {{0, 0}, {0, 1}}, {}, {2, 1}, false},
      {"two of three deleted", {{0, 0}, {0, 1}}, {}, {3, 1}, true},
      {"nothing", {}, {}, {3, 1}, false},
  };
  for (const Case& c : cases) {
    BWFRCChanges changes;
    changes.deletions = c.deletions;
    changes.insertions = c.insertions;
    auto counts = c.counts;
    // All three conditions must hold for animation. Two deletions from a count of 2 empty the
    // section and rule it out, while the same two from a count of 3 leave one item and keep it.
    const bool animated = !Screen::updatesContainsInsertSection(changes, counts) &&
                          !Screen::updatesContainsDeleteSection(changes, counts) &&
                          Screen::updatesContainChanges(changes);
    EXPECT_EQ(animated, c.animated) << c.name;
  }

  // Through the screen: emptying b's section, then an empty pass.
  b->begin();
  b->objects.clear();
  b->change("b0", at(0), Kind::kDelete, std::nullopt);
  b->end();
  // A pass without changes still makes a batch, which is why two are expected below.
  a->begin();
  a->end();
  ASSERT_EQ(screen->batches.size(), 2u);
  EXPECT_FALSE(screen->batches[0].animated);
  EXPECT_FALSE(screen->batches[1].animated);
  // Animations were off for those batches only. The global switch has to be on again afterwards.
  EXPECT_TRUE(plat::ui::ViewAnimation::areAnimationsEnabled());
  EXPECT_EQ(cv->numberOfItems(1), 0);
}

TEST_F(BWFetchedCollectionTest, VisibleUpdatesAreReconfiguredAtOnceOffScreenOnesInTheBatchAtTheObjectsNewPath) {
  // 400 points show a's three rows and b's under their headers; push b's row far down.
  for (int i = 3; i < 12; ++i) a->objects.push_back(obj("a" + std::to_string(i)));
  // The rows above were added without a pass, so the screen's copy and the view must be reloaded
  // by hand. Twelve rows of 50 points take 600 of the 400 visible, which pushes b0 out of view.
  screen->reloadDataSource();
  cv->reloadData();
  cv->layoutIfNeeded();
  const auto visible = cv->indexPathsForVisibleItems();
  ASSERT_FALSE(visible.empty());
  ASSERT_EQ(std::count(visible.begin(), visible.end(), IndexPath{1, 0}), 0);
  screen->configured.clear();

  a->begin();
  a->change("a1", at(1), Kind::kUpdate, at(1));  // visible: at once, never in the batch
  EXPECT_EQ(screen->configured, (std::vector<std::string>{"a1@(0, 1)"}));
  // The move is recorded among the batch's moves, and the cell is also configured outside the
  // batch, as the entry without "in batch" shows.
  a->change("a2", at(2), Kind::kMove, at(2));  // a move in place is an update too
  a->end();
  ASSERT_EQ(screen->batches.size(), 1u);
  EXPECT_EQ(screen->batches[0].changes.moves.size(), 1u);
  EXPECT_TRUE(screen->batches[0].changes.updates.empty());
  EXPECT_EQ(screen->configured, (std::vector<std::string>{"a1@(0, 1)", "a2@(0, 2)"}));

  // b0 is off screen: recorded, then configured in the batch where it now is,
  // after an insertion before it in its section.
  screen->configured.clear();
  b->begin();
  b->objects.insert(b->objects.begin(), obj("new"));
  b->change("new", std::nullopt, Kind::kInsert, at(0));
  // The change names b0's old row 0, while the insertion has already moved the object to row 1.
  // The batch records the update at (1, 0), but configureCell gets (1, 1), the path where the
  // object now is.
  b->change("b0", at(0), Kind::kUpdate, std::nullopt);
  EXPECT_TRUE(screen->configured.empty());
  b->end();
  ASSERT_EQ(screen->batches.size(), 2u);
  EXPECT_EQ(screen->batches[1].changes.updates, (std::vector<IndexPath>{{1, 0}}));
  EXPECT_EQ(screen->configured, (std::vector<std::string>{"b0@(1, 1) no cell in batch"}));
}

TEST_F(BWFetchedCollectionTest, NullPlaceholdersTitlesAndHeaderSizes) {
  EXPECT_EQ(screen->sections().size(), 3u);
  EXPECT_EQ(section(2), (std::vector<std::string>{"null", "null", "null"}));
  // Three placeholders match an empty object, yet only the first of them in the section is
  // returned.
  EXPECT_EQ(screen->indexPathsForObject(BWResultsObject()), (std::vector<IndexPath>{{2, 0}}));
  EXPECT_EQ(screen->indexPathsForObject(obj("b0")), (std::vector<IndexPath>{{1, 0}}));
  EXPECT_TRUE(screen->indexPathsForObject(obj("zz")).empty());
  EXPECT_FALSE(screen->indexPathForObject(obj("zz")));
  // Row 3 is one past a's last row, and section 5 in the next check doesn't exist. Both give an
  // empty object.
  EXPECT_FALSE(screen->objectAtIndexPath({0, 3}));
  EXPECT_FALSE(screen->objectAtIndexPath({5, 0}));
  EXPECT_EQ(text(screen->objectAtIndexPath({0, 2})), "a2");

  auto& layout = static_cast<plat::ui::CollectionViewFlowLayout&>(*cv->collectionViewLayout());
  const double h = BWCollectionSectionHeaderView::height();
  EXPECT_EQ(screen->referenceSizeForHeader(*cv, layout, 0), (plat::image::Size{320, h}));
  b->begin();
  b->objects.clear();
  b->change("b0", at(0), Kind::kDelete, std::nullopt);
  b->end();
  // The section is empty and the hook agrees to hide its header, so the size is zero. In section 0
  // the hook answers the same, but that section has items and keeps its header.
  EXPECT_EQ(screen->referenceSizeForHeader(*cv, layout, 1), (plat::image::Size{0, 0}));
  screen->keepHeaderOf = 1;
  EXPECT_EQ(screen->referenceSizeForHeader(*cv, layout, 1), (plat::image::Size{320, h}));

  cv->layoutIfNeeded();
  auto header = std::dynamic_pointer_cast<BWCollectionSectionHeaderView>(
      cv->supplementaryView(plat::ui::kCollectionElementKindSectionHeader, {0, 0}));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->textLabel()->text(), "A");
  EXPECT_FALSE(header->backdropGroupName().empty());
  // The cast picks the delegate part of the screen, so that both sides compare the same base
  // pointer.
  EXPECT_EQ(header->delegate().get(), static_cast<BWSectionHeaderViewDelegate*>(screen.get()));
}

TEST_F(BWFetchedCollectionTest, TheSameCompositeTwiceReloadsNothingAndAMissingOneIsMadeEmpty) {
  const int before = screen->reloads;
  screen->setCompositeResultsController(composite);
  EXPECT_EQ(screen->reloads, before);
  // The child b now belongs to both composites, while a is left only in the old one.
  auto other = BWCompositeResultsController::controllerWithControllers({b});
  screen->setCompositeResultsController(other);
  EXPECT_EQ(screen->reloads, before + 1);
  EXPECT_EQ(cv->numberOfSections(), 1);
  EXPECT_FALSE(composite->delegate());  // the old one is let go
  // A full pass through the released composite must no longer reach the screen.
  a->begin();
  a->change("a0", at(0), Kind::kDelete, std::nullopt);
  a->end();
  EXPECT_TRUE(screen->batches.empty());

  // Made without a layout or a composite. The screen then supplies an empty composite, so callers
  // need not check for a missing one.
  auto bare = plat::ui::ViewController::make<Screen>(nullptr);
  EXPECT_TRUE(bare->compositeResultsController());
  EXPECT_TRUE(bare->compositeResultsController()->controllers().empty());
  EXPECT_TRUE(bare->sections().empty());
}

TEST_F(BWFetchedCollectionTest, AnUnknownChangeIsIgnored) {
  a->begin();
  // The value 9 is cast to a change kind on purpose. The pass still ends in a batch, but nothing
  // is recorded in it.
  a->change("a0", at(0), static_cast<Kind>(9), at(1));
  a->end();
  ASSERT_EQ(screen->batches.size(), 1u);
  EXPECT_FALSE(Screen::updatesContainChanges(screen->batches[0].changes));
}

// The screen drawn over a fixture list matches a reference painted from the
// layout's frames: each item its object's colour, white between them.
TEST_F(BWFetchedCollectionTest, SnapshotMatchesTheLayoutsFrames) {
  a->begin();
  a->objects.erase(a->objects.begin() + 1);
  a->change("a1", at(1), Kind::kDelete, std::nullopt);
  // Opened inside a's pass, so both children's changes arrive in one batch before the picture is
  // taken.
  b->begin();
  b->objects.push_back(obj("b1"));
  b->change("b1", std::nullopt, Kind::kInsert, at(1));
  b->end();
  a->end();
  cv->layoutIfNeeded();
  // Lays out the inside of each cell too, since the colour sits on the content view and not on the
  // cell.
  for (auto& c : cv->visibleCells()) c->layoutIfNeeded();

  // Drawn at scale 1, so one pixel is one point and the layout's frames can be used as pixel
  // positions.
  auto shot = plat::ui::LayerRenderer::renderToBitmap(*cv->layer(), {320, 400}, 1, plat::ui::UIClock::now());
  ASSERT_TRUE(shot.ok());
  auto reference = plat::image::Bitmap::make(320, 400);
  ASSERT_TRUE(reference.ok());
  cairo_t* cr = cairo_create(reference->surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  std::vector<plat::image::Rect> headers;
  const auto all = cv->collectionViewLayout()->layoutAttributesForElementsInRect(makeRect(0, 0, 320, 400));
  for (const auto& attrs : all) {
    // Headers have text and are not painted in the reference. Their frames are kept so that the
    // comparison can skip them.
    if (!attrs->elementKind.empty()) {
      headers.push_back(attrs->frame);
      continue;
    }
    // The object comes from the screen by path, so a cell left with the wrong object after the
    // batch shows up as a colour difference.
    const auto c = Screen::colourOf(screen->objectAtIndexPath(attrs->indexPath));
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, attrs->frame.origin.x, attrs->frame.origin.y, attrs->frame.size.width,
                    attrs->frame.size.height);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Drawing must be flushed to the bitmap before its pixels are read directly.
  reference->flush();
  ASSERT_EQ(headers.size(), 3u);  // the null section's header too: its rows are placeholders
  int compared = 0, differing = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 320; ++x) {
      bool inHeader = false;
      // The far edges are excluded, so the first pixel row below a header is already compared.
      for (const auto& h : headers)
        inHeader = inHeader || (x >= h.origin.x && x < h.origin.x + h.size.width && y >= h.origin.y &&
                                y < h.origin.y + h.size.height);
      if (inHeader) continue;
      ++compared;
      if (shot->pixelRGBA(x, y) != reference->pixelRGBA(x, y)) ++differing;
    }
  // Requires more than 64000 of the 128000 pixels to be compared, so the test can't pass just
  // because headers cover the picture.
  EXPECT_GT(compared, 320 * 200);
  EXPECT_EQ(differing, 0);
}

}  // namespace
