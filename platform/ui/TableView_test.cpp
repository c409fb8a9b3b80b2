/*
 * Runs tables through batches, height measuring, reuse, focus and touches, and compares what they
 * show with counted figures or with a second table loaded afresh. The random batch test edits an
 * ItemsSource and tells the table the same edits as calls, then sets shownRows() against
 * freshRows(). The screen tests share a fixture that puts a 320 x 400 table into the main window
 * and moves time on by hand. Tables are given the address of their source, so a source has to live
 * as long as its table uses it.
 */
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewTestSupport.h"
#include "platform/ui/Touch.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {
namespace {

using testing::ItemsSource;
using testing::shownRows;

// The 400 points of height show ten rows of 44, the last one in part; many figures below rest on
// this.
std::shared_ptr<TableView> makeTable(ItemsSource& source, TableViewStyle style = TableViewStyle::kPlain) {
  auto t = std::make_shared<TableView>(image::makeRect(0, 0, 320, 400), style);
  t->setDataSource(&source);
  t->setTableDelegate(&source);
  return t;
}

// The table a fresh reload of the same items shows at the same offset.
std::vector<std::string> freshRows(TableView& table, const ItemsSource& source) {
  // A copy, so the second table's cells don't count in the original's cellsMade. It is declared
  // before the table and so destroyed after it. Copying as ItemsSource drops the overrides of a
  // derived source.
  ItemsSource copy = source;
  auto fresh = makeTable(copy, table.style());
  fresh->setRowHeight(table.rowHeight());
  fresh->layoutIfNeeded();
  fresh->setContentOffset(table.contentOffset());
  return shownRows(*fresh);
}

// One random batch: the new items are built first, the calls then read off them.
struct Batch {
  std::vector<std::function<void(TableView&)>> calls;
};

// Chooses a fate for each old section, then for the rows of the kept ones, and builds the new
// state beside the calls that lead to it. Deletes, reloads and the start of a move name old paths;
// inserts and the end of a move name new ones. On return the source already holds the new state,
// so the calls must run in one batch.
Batch randomBatch(std::mt19937& rng, ItemsSource& source, int& nextItem) {
  auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
  // Both ends are included: pick(size) is an insertion place that may be the end, while an index
  // needs pick(size - 1).
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n)(rng)); };
  auto freshItems = [&] {
    std::vector<int> items(pick(6));
    // Numbers are never used twice, so a stale cell can't match a new row by chance.
    for (int& i : items) i = nextItem++;
    return items;
  };
  const auto old = source.sections;
  Batch b;
  struct Entry {
    int64_t from = -1;  // old section, -1 new
    bool reloaded = false, moved = false;
    std::vector<int> items;
  };
  // Survivors keep their old order among themselves, since a change of order has to be told as a
  // move. Moved and new sections wait in placed and may land anywhere.
  std::vector<Entry> survivors, placed;
  for (size_t s = 0; s < old.size(); ++s) {
    // The chances apply one after another: about 8 % of sections are deleted, 7.4 % reloaded, 8.5
    // % moved and 76 % kept.
    if (chance(0.08)) {
      b.calls.push_back([s](TableView& t) { t.deleteSections({int64_t(s)}, TableViewRowAnimation::kFade); });
      continue;
    }
    if (chance(0.08)) {
      b.calls.push_back([s](TableView& t) { t.reloadSections({int64_t(s)}, TableViewRowAnimation::kFade); });
      survivors.push_back({int64_t(s), true, false, freshItems()});
      continue;
    }
    if (chance(0.1)) {
      placed.push_back({int64_t(s), false, true, {}});
      continue;
    }
    survivors.push_back({int64_t(s), false, false, {}});
  }
  if (chance(0.3)) placed.push_back({-1, false, false, freshItems()});
  std::vector<Entry> sections = survivors;
  // Each insertion shifts the sections after it, so an index in the new order is final only after
  // this loop; calls naming new sections are made later.
  for (auto& e : placed) sections.insert(sections.begin() + long(pick(sections.size())), e);
  // Rows of kept sections: deleted, reloaded or moved out by old path.
  struct Incoming {
    int item;
    std::optional<IndexPath> from;  // a move's old path
  };
  std::vector<Incoming> incoming;
  // Rows that stay, by new section index and in their old order.
  std::vector<std::vector<int>> keptRows(sections.size());
  for (size_t t = 0; t < sections.size(); ++t) {
    Entry& e = sections[t];
    // New and reloaded sections are read whole from the source, so no row calls are made for them.
    if (e.from < 0 || e.reloaded) continue;
    for (size_t r = 0; r < old[size_t(e.from)].size(); ++r) {
      const IndexPath p{e.from, int64_t(r)};
      if (chance(0.12)) {
        b.calls.push_back([p](TableView& t) { t.deleteRows({p}, TableViewRowAnimation::kLeft); });
      } else if (chance(0.08)) {
        // A reloaded row gets a new item at the same place, so the table shows it only if it asks
        // for the cell again.
        const int item = nextItem++;
        b.calls.push_back([p](TableView& t) { t.reloadRows({p}, TableViewRowAnimation::kNone); });
        keptRows[t].push_back(item);
      } else if (chance(0.1)) {
        // A moving row keeps its item and old path; where it lands is drawn further down.
        incoming.push_back({old[size_t(e.from)][r], p});
      } else {
        keptRows[t].push_back(old[size_t(e.from)][r]);
      }
    }
  }
  for (int i = int(pick(3)); i > 0; --i) incoming.push_back({nextItem++, std::nullopt});
  // Rows may arrive only in sections that were there before and aren't reloaded, kept or moved
  // alike.
  std::vector<size_t> targets;
  for (size_t t = 0; t < sections.size(); ++t)
    if (sections[t].from >= 0 && !sections[t].reloaded) targets.push_back(t);
  std::vector<std::vector<Incoming>> arriving(sections.size());
  for (auto& in : incoming) {
    // Without this check, size() - 1 below would wrap round for an empty list. A new row with
    // nowhere to go is dropped and its number stays unused.
    if (targets.empty()) {  // nowhere to go: a move becomes a delete
      if (in.from) b.calls.push_back([p = *in.from](TableView& t) { t.deleteRows({p}, TableViewRowAnimation::kTop); });
      continue;
    }
    arriving[targets[pick(targets.size() - 1)]].push_back(in);
  }
  std::vector<std::vector<int>> next(sections.size());
  for (size_t t = 0; t < sections.size(); ++t) {
    Entry& e = sections[t];
    if (e.from < 0 || e.reloaded) {
      next[t] = e.items;
      continue;
    }
    if (e.moved) b.calls.push_back([from = e.from, t](TableView& tv) { tv.moveSection(from, int64_t(t)); });
    std::vector<Incoming> rows;
    for (int item : keptRows[t]) rows.push_back({item, std::nullopt});
    // Runs in step with rows, marking which of them came in; both get their insertions at the same
    // place.
    std::vector<bool> arrived(rows.size(), false);
    for (auto& in : arriving[t]) {
      const size_t at = pick(rows.size());
      rows.insert(rows.begin() + long(at), in);
      arrived.insert(arrived.begin() + long(at), true);
    }
    // New paths are read only now, as a later arrival can shift an earlier one: into {5, 6} come 9
    // at 1, then 8 at 0, giving {8, 5, 9, 6} with 9 at row 2.
    for (size_t r = 0; r < rows.size(); ++r) {
      next[t].push_back(rows[r].item);
      if (!arrived[r]) continue;
      const IndexPath to{int64_t(t), int64_t(r)};
      if (rows[r].from)
        b.calls.push_back([from = *rows[r].from, to](TableView& tv) { tv.moveRow(from, to); });
      else
        b.calls.push_back([to](TableView& tv) { tv.insertRows({to}, TableViewRowAnimation::kBottom); });
    }
  }
  for (size_t t = 0; t < sections.size(); ++t)
    if (sections[t].from < 0)
      b.calls.push_back([t](TableView& tv) { tv.insertSections({int64_t(t)}, TableViewRowAnimation::kMiddle); });
  // Moves of items whose section moved or was kept are told; the rest are listed.
  std::shuffle(b.calls.begin(), b.calls.end(), rng);
  // The source changes before the table hears of the batch, so the table has to know the old rows
  // from what it loaded earlier.
  source.sections = next;
  for (auto& [item, h] : source.heights) (void)item, (void)h;
  return b;
}

// Makes 40 seeds of 12 rounds, 480 batches in all, each starting from what the last one left. A
// failure names its seed and round, which is enough to repeat it.
TEST(TableViewBatchTest, RandomBatchesShowWhatAFreshReloadShows) {
  UIClock::setInstant(true);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    ItemsSource source;
    source.answersHeights = true;
    int nextItem = 0;
    for (int s = 0; s < 4; ++s) {
      source.sections.emplace_back();
      for (int r = 0; r < 6; ++r) source.sections.back().push_back(nextItem++);
    }
    // Heights run from 30 to 69 and differ between neighbours (30, 37, 44, ...), so a row in the
    // wrong place also shifts the positions after it.
    for (int i = 0; i < 1000; ++i) source.heights[i] = 30 + (i * 7) % 40;
    auto table = makeTable(source);
    table->layoutIfNeeded();
    // Starts at 0, 60, 120, 180 or 240, so batches also change rows above the visible area.
    table->setContentOffset({0, double(seed % 5) * 60});
    for (int round = 0; round < 12; ++round) {
      ItemsSource before = source;
      Batch b = randomBatch(rng, source, nextItem);
      table->performBatchUpdates([&] {
        for (auto& call : b.calls) call(*table);
      });
      // Needed beside the comparison: a refused batch ends in a reload, which would show the right
      // rows anyway.
      ASSERT_FALSE(table->lastBatchDescription()->entry("invalid")) << "seed " << seed << " round " << round;
      ASSERT_EQ(shownRows(*table), freshRows(*table, source)) << "seed " << seed << " round " << round;
      for (auto& c : table->visibleCells()) ASSERT_EQ(c->superview(), table.get());
    }
  }
  UIClock::setInstant(false);
}

// One refused batch: what to tell the table, with the source at hand to change as well, and the
// whole message expected.
struct InvalidCase {
  const char* name;
  std::function<void(TableView&, ItemsSource&)> batch;
  const char* error;
};

TEST(TableViewBatchTest, InvalidBatchesAreLoggedAndReloadInTheProduct) {
  const InvalidCase cases[] = {
      {"counts",
       [](TableView& t, ItemsSource&) {
         // The source isn't changed, so the told insertion makes 3 + 1 = 4 against the 3 rows it
         // has.
         t.insertRows({{0, 1}}, TableViewRowAnimation::kFade);
       },
       "section 0 has 3 rows, not 3 kept + 1 inserted or moved in"},
      {"new path out of range",
       [](TableView& t, ItemsSource&) {
         // Row 5 can't exist among 3 rows; the message speaks of a new row, as an insertion names
         // a new path.
         t.insertRows({{0, 5}}, TableViewRowAnimation::kFade);
       },
       "new row (0, 5) is out of range"},
      {"counts of a section",
       [](TableView& t, ItemsSource& s) {
         // The reverse of the first case: the source grows to 4 rows while a reload tells of no
         // insertion.
         s.sections[0].push_back(99);
         t.reloadRows({{0, 0}}, TableViewRowAnimation::kFade);
       },
       "section 0 has 4 rows, not 3 kept + 0 inserted or moved in"},
      {"out of range",
       [](TableView& t, ItemsSource&) {
         // A deletion names an old path, so it is held against the 3 rows loaded before.
         t.deleteRows({{0, 9}}, TableViewRowAnimation::kFade);
       },
       "row (0, 9) is out of range"},
      {"moved twice",
       [](TableView& t, ItemsSource&) {
         // Both moves start from the same old row, which can end in only one place.
         t.performBatchUpdates([&] {
           t.moveRow({0, 0}, {0, 1});
           t.moveRow({0, 0}, {0, 2});
         });
       },
       "row (0, 0) is changed twice"},
      {"sections", [](TableView& t, ItemsSource&) { t.deleteSections({1}, TableViewRowAnimation::kFade); },
       "the number of sections (2) is not 2 - 1 + 0"},
  };
  // The setting is shared by all tables, so the old value is put back for the death test, which
  // needs it on.
  const bool aborts = TableView::abortsOnInvalidBatch();
  TableView::setAbortsOnInvalidBatch(false);
  for (const auto& c : cases) {
    ItemsSource source;
    source.sections = {{1, 2, 3}, {4, 5}};
    auto table = makeTable(source);
    table->layoutIfNeeded();
    source.sections[0][0] = 42;  // only a reload shows it
    c.batch(*table, source);
    auto invalid = table->lastBatchDescription()->entry("invalid");
    ASSERT_TRUE(invalid) << c.name;
    EXPECT_EQ(invalid->str(), c.error) << c.name;
    // The item changed above was never told, so equal rows prove a full reload.
    EXPECT_EQ(shownRows(*table), freshRows(*table, source)) << c.name;
  }
  TableView::setAbortsOnInvalidBatch(aborts);
}

// A function of its own, since the death test runs the statement in a child process and the table
// should be built there too.
void deleteWithoutTheSource() {
  ItemsSource source;
  source.sections = {{1, 2, 3}};
  auto table = makeTable(source);
  table->layoutIfNeeded();
  table->deleteRows({{0, 0}}, TableViewRowAnimation::kFade);  // the source still has three
}

TEST(TableViewBatchDeathTest, AnInvalidBatchAbortsInTheTestBuild) {
  // With the setting off, the deletion would just reload, and the check below would fail without
  // showing why.
  ASSERT_TRUE(TableView::abortsOnInvalidBatch());
  EXPECT_DEATH(deleteWithoutTheSource(), "");
}

TEST(TableViewBatchTest, AnEmptyBatchAsksTheHeightsAgainAndDumpsTheLastBatch) {
  ItemsSource source;
  source.answersHeights = true;
  source.sections = {{1, 2, 3}};
  auto table = makeTable(source);
  table->layoutIfNeeded();
  EXPECT_EQ(table->rectForRow({0, 1}).size.height, 44);
  source.heights[2] = 80;
  table->insertRows({}, TableViewRowAnimation::kFade);  // one call outside a batch: an empty batch
  // A batch that changes nothing still makes the table ask for heights again: the middle row goes
  // from 44 to 80, and the third starts at 44 + 80 = 124.
  table->performBatchUpdates({});
  EXPECT_EQ(table->rectForRow({0, 1}).size.height, 80);
  EXPECT_EQ(table->rectForRow({0, 2}).origin.y, 124);
  source.sections[0].push_back(4);
  table->performBatchUpdates([&] { table->insertRows({{0, 3}}, TableViewRowAnimation::kRight); });
  Value::Dict d;
  table->describe(d);
  auto batch = d["lastBatch"];
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->entry("animations")->elements().at(0)->str(), "right");
  // The four rows take 44 + 80 + 44 + 44 = 212 points, so all of them are visible.
  EXPECT_EQ(d["visibleRows"]->elements().size(), 4u);
  EXPECT_EQ(d["sections"]->elements().size(), 1u);
}

// Checks that the cost of measuring follows the rows shown and not the rows there are, first with
// a fixed height and then with an estimate.
TEST(TableViewHeightTest, TenThousandRowsMeasureNoCellAndScrollingOnlyTheShownOnes) {
  ItemsSource source;
  source.sections.emplace_back();
  for (int i = 0; i < 10000; ++i) source.sections[0].push_back(i);
  auto fixed = makeTable(source);
  fixed->setRowHeight(50);
  // Asked before any layout, so 10000 x 50 has to come from the row height alone.
  EXPECT_EQ(fixed->rectForSection(0).size.height, 500000);
  fixed->layoutIfNeeded();
  EXPECT_EQ(fixed->contentSize().height, 500000);
  EXPECT_EQ(fixed->measuredCellCount(), 0u);
  // 400 / 50 is exactly 8, with no row showing in part.
  EXPECT_EQ(fixed->visibleCells().size(), 8u);

  // The copy carries over cellsMade from the first table, so the bound of 30 further down includes
  // those cells.
  ItemsSource other = source;
  auto estimated = makeTable(other);
  estimated->setRowHeight(TableView::kAutomaticDimension);
  estimated->setEstimatedRowHeight(60);
  // Still the estimate for every row, 10000 x 60.
  EXPECT_EQ(estimated->rectForSection(0).size.height, 600000);
  EXPECT_EQ(estimated->measuredCellCount(), 0u);
  estimated->layoutIfNeeded();
  // The cells measure 44: the rows shown are measured, no more.
  const uint64_t first = estimated->measuredCellCount();
  EXPECT_EQ(first, estimated->visibleCells().size());
  EXPECT_EQ(estimated->rectForRow({0, 1}).size.height, 44);
  // Row 1 has been shown and measured at 44; row 100 has not and keeps its estimate.
  EXPECT_EQ(estimated->rectForRow({0, 100}).size.height, 60);
  estimated->setContentOffset({0, 30000});
  estimated->layoutIfNeeded();
  // A 400 high area touches at most 11 rows of 44: nine whole ones and one cut at either end.
  EXPECT_LE(estimated->measuredCellCount(), first + 11);
  EXPECT_LT(other.cellsMade, 30);  // cells are reused
  estimated->setContentOffset({0, 0});
  estimated->layoutIfNeeded();
  EXPECT_LE(estimated->measuredCellCount(), first + 11);  // measured rows stay measured
}

TEST(TableViewReuseTest, DequeueAnswersNoneUnlessACellIsFreeOrRegistered) {
  ItemsSource source;
  source.sections = {{1, 2}};
  auto table = makeTable(source);
  // Nothing has been laid out yet, so no cell has been made, let alone given back.
  EXPECT_EQ(table->dequeueReusableCell("item"), nullptr);
  int made = 0;
  table->registerCell("plain", [&](const std::string& id) {
    ++made;
    return std::make_shared<TableViewCell>(TableViewCellStyle::kValue1, id);
  });
  auto cell = table->dequeueReusableCell("plain");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->reuseIdentifier(), "plain");
  EXPECT_EQ(made, 1);
  // Shows the two rows with cells the source made under "item", an identifier with no registered
  // maker.
  table->layoutIfNeeded();
  auto shown = table->visibleCells();
  source.sections = {};
  table->reloadData();
  for (int i = 0; i < 2; ++i) {  // put back by the reload
    auto again = table->dequeueReusableCell("item");
    // Either cell may come first; the test doesn't depend on the order of the free ones.
    EXPECT_TRUE(again == shown[0] || again == shown[1]);
  }
  // Both free cells are taken now and "item" can't be made by the table, so the answer is none
  // again.
  EXPECT_EQ(table->dequeueReusableCell("item"), nullptr);
  EXPECT_EQ(table->dequeueReusableHeaderFooterView("none"), nullptr);
}

// The checkmark is drawn in the cell's tint, and follows it.
TEST(TableViewCellTest, TheCheckmarkTakesTheTint) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::kDefault, "x");
  cell->setFrame(image::makeRect(0, 0, 320, 44));
  cell->setAccessoryType(TableViewCellAccessory::kCheckmark);
  cell->layoutIfNeeded();
  // How many pixels of the accessory's column are the colour, opaque.
  auto count = [&](uint32_t colour) {
    auto shot = LayerRenderer::renderToBitmap(*cell->layer(), {320, 44}, 1, 0);
    int n = 0;
    // A failed rendering counts as no pixels, which fails the checks that expect some.
    if (!shot.ok()) return n;
    for (int y = 0; y < 44; ++y)
      for (int x = 320 - int(TableViewCell::kAccessoryWidth); x < 320; ++x) n += shot->pixelRGBA(x, y) == colour;
    return n;
  };
  // The lowest byte is red and the highest alpha, as the tints set below show.
  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00;
  cell->setTintColor(image::Color{1, 0, 0, 1});
  // Smoothed edges are blends that don't equal the colour, so only the solid middle of the stroke
  // counts and the bound is low.
  EXPECT_GT(count(red), 3);
  // No layout is asked for after this; the mark has to redraw because its tint changed, or red
  // pixels would be left.
  cell->setTintColor(image::Color{0, 1, 0, 1});
  EXPECT_GT(count(green), 3);
  EXPECT_EQ(count(red), 0);
}

TEST(TableViewCellTest, StylesPlaceTheirLabelsAndAccessoriesShortenTheContent) {
  struct Case {
    TableViewCellStyle style;
    bool detail;
    bool detailBeside;
  };
  for (const Case& c : {Case{TableViewCellStyle::kDefault, false, false}, Case{TableViewCellStyle::kValue1, true, true},
                        Case{TableViewCellStyle::kSubtitle, true, false}}) {
    auto cell = std::make_shared<TableViewCell>(c.style, "x");
    cell->setFrame(image::makeRect(0, 0, 320, 60));
    cell->textLabel()->setText("Title");
    // The default style has no detail label at all, so it must not be written to there.
    EXPECT_EQ(cell->detailTextLabel() != nullptr, c.detail);
    if (c.detail) cell->detailTextLabel()->setText("Detail");
    cell->setAccessoryType(TableViewCellAccessory::kDisclosureIndicator);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView()->frame().size.width, 320 - TableViewCell::kAccessoryWidth);
    if (!c.detail) continue;
    const image::Rect t = cell->textLabel()->frame(), d = cell->detailTextLabel()->frame();
    if (c.detailBeside) {
      // Side by side, both labels start at the same height and the detail further right.
      EXPECT_EQ(t.origin.y, d.origin.y);
      EXPECT_GT(d.origin.x, t.origin.x);
    } else {
      // Under each other, both start at the same x.
      EXPECT_GT(d.origin.y, t.origin.y);
      EXPECT_EQ(d.origin.x, t.origin.x);
    }
  }
}

// Puts 13 rows of 44, 572 points of content, on the main screen's window, so that touches and
// focus take their usual way.
class TableViewScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source.sections = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12}};
    table = makeTable(source);
    Screen::main().window()->addSubview(table);
    table->layoutIfNeeded();
  }
  // The window is shared with other tests, so the table has to leave it.
  void TearDown() override { table->removeFromSuperview(); }
  // The first point is the touch down, so the list can't be empty; the others follow one display
  // frame apart.
  void drag(std::vector<image::Point> points) {
    auto& window = *Screen::main().window();
    window.sendTouch({Touch::Phase::kBegan, points.front(), UIClock::now()});
    for (size_t i = 1; i < points.size(); ++i) {
      clock.advance(DisplayLink::kFrameInterval);
      window.sendTouch({Touch::Phase::kMoved, points[i], UIClock::now()});
    }
    clock.advance(0.2);  // held still: no fling
    window.sendTouch({Touch::Phase::kEnded, points.back(), UIClock::now()});
  }
  ManualClock clock;
  ItemsSource source;
  std::shared_ptr<TableView> table;
};

// Keeps the delegate's calls in the order they came, and refuses focus to row 0 of every section.
struct SelectionLog : ItemsSource {
  std::vector<std::string> told;
  void didSelectRow(TableView&, const IndexPath& ip) override { told.push_back("select " + ip.toString()); }
  void didDeselectRow(TableView&, const IndexPath& ip) override { told.push_back("deselect " + ip.toString()); }
  std::optional<bool> canFocusRow(TableView&, const IndexPath& ip) override { return ip.row != 0; }
};

TEST_F(TableViewScreenTest, SelectionScrollsToItsPositionAndTapsSelect) {
  SelectionLog log;
  log.sections = source.sections;
  table->setDataSource(&log);
  table->setTableDelegate(&log);
  table->layoutIfNeeded();
  struct Case {
    TableViewScrollPosition position;
    double offset;
  };
  // Row 8 lies at 352...396 of 572 points of content in 400.
  for (const Case& c : {Case{TableViewScrollPosition::kTop, 172}, Case{TableViewScrollPosition::kMiddle, 172},
                        Case{TableViewScrollPosition::kBottom, 0}, Case{TableViewScrollPosition::kNone, 0}}) {
    table->setContentOffset({0, 0});
    // Top would need 352 and middle 374 - 200 = 174, but the content ends at 572 - 400 = 172.
    // Bottom would need 396 - 400 = -4, which becomes 0, and the row is already in view for kNone.
    table->selectRow({0, 8}, false, c.position);
    EXPECT_EQ(table->contentOffset().y, c.offset);
  }
  table->setContentOffset({0, 0});
  table->selectRow({0, 2}, false, TableViewScrollPosition::kMiddle);
  EXPECT_EQ(table->contentOffset().y, 0);  // clamped
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
  EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
  EXPECT_TRUE(log.told.empty());  // selecting by code tells nothing

  auto& window = *Screen::main().window();
  // The y of 142 lies in row 3, which spans 132 to 176.
  window.sendTouch({Touch::Phase::kBegan, {100, 44 * 3 + 10}, UIClock::now()});
  window.sendTouch({Touch::Phase::kEnded, {100, 44 * 3 + 10}, UIClock::now()});
  // A tap does tell the delegate, and the old row is let go before the new one is chosen.
  EXPECT_EQ(log.told, (std::vector<std::string>{"deselect (0, 2)", "select (0, 3)"}));
  EXPECT_FALSE(table->cellForRow({0, 2})->isSelected());

  // Editing with multiple selection: unselected rows show the mark.
  table->setAllowsMultipleSelectionDuringEditing(true);
  table->setEditing(true, false);
  table->layoutIfNeeded();
  // Going into editing drops the selection made before.
  EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
  // The same call a press or a finished touch on a cell makes.
  table->userSelectedRow({0, 1});
  table->userSelectedRow({0, 4});
  table->layoutIfNeeded();
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}, {0, 4}}));
  EXPECT_TRUE(table->cellForRow({0, 1})->editControl()->isHidden());
  EXPECT_EQ(table->cellForRow({0, 2})->editControl()->image(), table->multiSelectUncheckedImage());
  // Choosing a selected row again lets it go while several may be selected.
  table->userSelectedRow({0, 1});
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 4}}));
}

TEST_F(TableViewScreenTest, FocusSkipsRefusedRowsAndRemembersTheLast) {
  SelectionLog log;
  log.sections = source.sections;
  table->setDataSource(&log);
  table->setTableDelegate(&log);
  table->layoutIfNeeded();
  EXPECT_FALSE(table->cellForRow({0, 0})->canBecomeFocused());
  // There is no section 5; a path outside the table is refused, not looked up.
  EXPECT_FALSE(table->canFocusRow({5, 0}));
  auto preferred = table->preferredFocusEnvironments();
  ASSERT_EQ(preferred.size(), 1u);
  EXPECT_EQ(preferred[0], table->cellForRow({0, 1}));
  table->setRemembersLastFocusedIndexPath(true);
  auto& engine = Screen::main().window()->focusEngine();
  engine.setNeedsFocusUpdate();
  engine.updateFocusIfNeeded();
  // Eight steps lead from row 1, the first that takes focus, to row 9. The second after each lets
  // the scrolling move on.
  for (int i = 0; i < 8; ++i) {
    engine.move(Direction::kDown);
    clock.advance(1.0);
  }
  EXPECT_EQ(table->lastFocusedIndexPath(), (IndexPath{0, 9}));
  EXPECT_GT(table->contentOffset().y, 0);  // scrolled along
  table->setContentOffset({0, 0});
  table->layoutIfNeeded();
  preferred = table->preferredFocusEnvironments();
  ASSERT_EQ(preferred.size(), 1u);
  // At offset 0 row 9 still shows its top 4 points, from 396 to 400, so it has a cell to prefer
  // over row 1.
  EXPECT_EQ(preferred[0], table->cellForRow({0, 9}));
}

struct Actions : ItemsSource {
  std::vector<std::string> done;
  std::optional<std::vector<std::shared_ptr<TableViewRowAction>>> trailingActionsForRow(TableView&,
                                                                                        const IndexPath& ip) override {
    // An empty list means that this row has no actions to reveal.
    if (ip.row == 1) return std::vector<std::shared_ptr<TableViewRowAction>>{};
    auto more = TableViewRowAction::make(
        TableViewRowAction::Style::kNormal, "More",
        [this](TableViewRowAction& a, const IndexPath& p) { done.push_back(a.title + " " + p.toString()); });
    return std::vector<std::shared_ptr<TableViewRowAction>>{more};
  }
};

TEST_F(TableViewScreenTest, DraggingARowAsideRevealsItsActions) {
  Actions actions;
  actions.sections = source.sections;
  table->setDataSource(&actions);
  table->setTableDelegate(&actions);
  table->layoutIfNeeded();
  drag({{300, 10}, {280, 12}, {250, 12}, {200, 12}});
  EXPECT_EQ(table->contentOffset().y, 0);  // not a scroll
  ASSERT_EQ(table->openRow(), (IndexPath{0, 0}));
  table->layoutIfNeeded();
  // The finger went 100 points, but the opened row rests at 90, the room its one button takes.
  EXPECT_EQ(table->cellForRow({0, 0})->frame().origin.x, -90);
  // The action's button shows its title on its colour; choosing it closes the row.
  auto more = table->trailingActions({0, 0});
  auto& window = *Screen::main().window();
  // x 280 lies in the uncovered strip from 230 to 320, so the button gets the tap and not the
  // cell.
  window.sendTouch({Touch::Phase::kBegan, {280, 20}, UIClock::now()});
  window.sendTouch({Touch::Phase::kEnded, {280, 20}, UIClock::now()});
  EXPECT_EQ(actions.done, std::vector<std::string>{"More (0, 0)"});
  EXPECT_FALSE(table->openRow());
  // A short drag springs back; a row without actions scrolls instead.
  drag({{300, 10}, {280, 12}, {270, 12}});
  EXPECT_FALSE(table->openRow());
  // y 50 lies in row 1, the row with the empty list, so even a 100 point drag opens nothing.
  drag({{300, 50}, {280, 50}, {200, 50}});
  EXPECT_FALSE(table->openRow());
}

TEST_F(TableViewScreenTest, DraggingTheReorderControlMovesTheRow) {
  source.movable = true;
  table->setEditing(true, false);
  table->layoutIfNeeded();
  EXPECT_TRUE(table->cellForRow({0, 1})->showsReorderControl());
  // x 300 lies on the reorder control, the last 60 points of the row. The finger goes from 64 to
  // 152, two rows of 44 down.
  drag({{300, 44 + 20}, {300, 44 + 40}, {300, 44 + 80}, {300, 44 + 20 + 44 * 2}});
  // Item 1 went from row 1 to row 3; the table changed the source through moveRow().
  EXPECT_EQ(source.sections[0], (std::vector<int>{0, 2, 3, 1, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(shownRows(*table), freshRows(*table, source));
  EXPECT_EQ(table->contentOffset().y, 0);
}

// Gives both sections a title, but only section 0 a footer, 10 high.
struct Headers : ItemsSource {
  std::string titleForHeader(TableView&, int64_t s) override { return "Section " + std::to_string(s); }
  ViewRef viewForFooter(TableView&, int64_t s) override { return s == 0 ? std::make_shared<View>() : nullptr; }
  std::optional<double> heightForFooter(TableView&, int64_t s) override { return s == 0 ? 10.0 : 0.0; }
};

TEST_F(TableViewScreenTest, PlainHeadersFloatAtTheTopWhileTheirSectionShows) {
  Headers headers;
  headers.sections = source.sections;
  table->setDataSource(&headers);
  table->setTableDelegate(&headers);
  auto tableHeader = std::make_shared<View>(image::makeRect(0, 0, 10, 50));
  table->setTableHeaderView(tableHeader);
  table->layoutIfNeeded();
  // The table's header takes 50 and the section's 28, so rows start at 78. Ten rows of 44 end at
  // 518, and the footer's 10 put the next header at 528.
  EXPECT_EQ(table->rectForHeader(0), image::makeRect(0, 50, 320, 28));
  EXPECT_EQ(table->rectForRow({0, 0}).origin.y, 78);
  EXPECT_EQ(table->rectForFooter(0), image::makeRect(0, 78 + 440, 320, 10));
  EXPECT_EQ(table->rectForHeader(1).origin.y, 528);
  auto h0 = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerViewForSection(0));
  ASSERT_TRUE(h0);
  EXPECT_EQ(h0->textLabel()->text(), "Section 0");
  EXPECT_TRUE(table->footerViewForSection(0));
  table->setContentOffset({0, 200});
  table->layoutIfNeeded();
  // The header's own place is 50, but its section fills the top of the visible area, so it sits at
  // the offset.
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, 200);
  EXPECT_TRUE(h0->isFloating());
  table->setContentOffset({0, 500});  // pushed up by the next section
  table->layoutIfNeeded();
  // At offset 500 it would reach down to 528, past the last row's end at 518, so it is held at 518
  // - 28 = 490.
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, 78 + 440 - 28);
  // Grouped: headers stay with their sections.
  Headers grouped;
  grouped.sections = source.sections;
  auto g = makeTable(grouped, TableViewStyle::kGrouped);
  g->layoutIfNeeded();
  g->setContentOffset({0, 200});
  g->layoutIfNeeded();
  // The header keeps its place at 0 and scrolls out of view with the rows.
  EXPECT_EQ(g->headerViewForSection(0)->frame().origin.y, 0);
  EXPECT_EQ(g->rectForHeader(0).size.height, 38);
}

// The header is 60 high, so the turning point lies at 30: an offset of 20 goes back to 0 and one
// of 40 goes on to 60. drag() holds still before letting go, so speed plays no part, and the
// second that follows gives the snap time to finish.
TEST_F(TableViewScreenTest, AnAutohidingHeaderSnapsToTheNearerEnd) {
  table->setTableHeaderView(std::make_shared<View>(image::makeRect(0, 0, 320, 60)));
  table->setTableHeaderAutohides(true);
  table->layoutIfNeeded();
  drag({{100, 300}, {100, 280}, {100, 260}});  // 20 points up: shown again
  clock.advance(1.0);
  EXPECT_EQ(table->contentOffset().y, 0);
  drag({{100, 300}, {100, 280}, {100, 240}});  // 40 points up: hidden
  clock.advance(1.0);
  EXPECT_EQ(table->contentOffset().y, 60);
}

}  // namespace
}  // namespace plat::ui
