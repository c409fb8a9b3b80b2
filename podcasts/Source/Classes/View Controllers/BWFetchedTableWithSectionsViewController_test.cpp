/*
 * Drives the sectioned list screen with two kinds of data and checks what its table records.
 * Hand-fed children change their rows and send each batch at once, so a test can compare the
 * table's last batch, its visible cells and a log of configured cells with exact expectations. The
 * refetch tests use podcasts saved in a test library, because a refetch needs a first child that
 * is a graph store results controller. Both fixtures give the view a fixed frame and lay it out
 * before a test acts, since which rows are on screen decides which cells are configured.
 */
#include "podcasts/Source/Classes/View Controllers/BWFetchedTableWithSectionsViewController.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/View Controllers/testing/BWScreenTestSupport.h"

namespace {

using plat::ui::IndexPath;
using Kind = BWResultsChangeType;

BWResultsObject obj(const std::string& s) { return BWResultsObject(plat::Value::string(s)); }
// Podcast rows carry a managed object and hand-fed rows a plain value, so the value is tried first
// and the title is read only when there is none. A null object gives "null" instead of being
// dereferenced.
std::string text(const BWResultsObject& o) {
  if (!o) return "null";
  if (o.value()) return o.value()->str();
  return o.managedObject()->stringValue("title");
}

// A child whose batches the test sends by hand; its rows change with them.
class Manual : public BWResultsController {
 public:
  Manual(std::vector<std::string> items, std::string title) {
    for (auto& i : items) objects.push_back(obj(i));
    setTitle(title);
  }
  std::optional<std::vector<BWResultsObject>> allObjects() const override { return objects; }
  uint64_t numberOfObjects() const override { return objects.size(); }
  uint64_t numberOfObjectsInSection(uint64_t) const override { return objects.size(); }
  // Only the row is looked at, as this child has a single section. A missing path or a row past
  // the end gives a null object.
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& p) const override {
    return p && p->row < objects.size() ? objects[p->row] : BWResultsObject();
  }
  // Linear search by equality: of two equal objects, the first one's row is returned.
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& o) const override {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i] == o) return BWIndexPath{0, i};
    return std::nullopt;
  }
  // The order matters in all four mutators: will-change goes out first, the rows change next, and
  // the change and did-change follow. By the end of the batch the row count already matches the
  // reported change, which the table needs to accept it.
  void insert(size_t row, const std::string& what) {
    sendWillChange();
    objects.insert(objects.begin() + long(row), obj(what));
    sendChange(obj(what), std::nullopt, Kind::kInsert, BWIndexPath{0, row});
    sendDidChange();
  }
  void remove(size_t row) {
    sendWillChange();
    // Copied before the erase, which would leave a reference into the vector pointing at another
    // row or past the end. The delete then reports the object that left.
    auto gone = objects[row];
    objects.erase(objects.begin() + long(row));
    sendChange(gone, BWIndexPath{0, row}, Kind::kDelete, std::nullopt);
    sendDidChange();
  }
  // The target index counts rows after the removal. With a0, a2, moving 0 to 1 leaves a2 alone,
  // then puts a0 at index 1: a2, a0.
  void move(size_t from, size_t to) {
    sendWillChange();
    auto o = objects[from];
    objects.erase(objects.begin() + long(from));
    objects.insert(objects.begin() + long(to), o);
    sendChange(o, BWIndexPath{0, from}, Kind::kMove, BWIndexPath{0, to});
    sendDidChange();
  }
  // The row is replaced before the change is sent, so the batch carries the new object, with the
  // same path as old and new.
  void update(size_t row, const std::string& now) {
    sendWillChange();
    objects[row] = obj(now);
    sendChange(objects[row], BWIndexPath{0, row}, Kind::kUpdate, BWIndexPath{0, row});
    sendDidChange();
  }
  std::vector<BWResultsObject> objects;
};

// Logs each cell configuration as text@path, which lets a test tell a reconfigured row from an
// untouched one.
class Screen : public BWFetchedTableWithSectionsViewController {
 public:
  using BWFetchedTableWithSectionsViewController::BWFetchedTableWithSectionsViewController;
  void configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& o, const IndexPath& p) override {
    configured.push_back(text(o) + "@" + p.toString());
    cell.textLabel()->setText(text(o));
  }
  std::vector<std::string> configured;
};

// Flattens the table's last batch into "change animation" strings in recorded order. No batch and
// an empty batch both give an empty list. An "invalid" entry goes in front, so a batch the table
// rejected can't equal an expected list of changes.
std::vector<std::string> batch(plat::ui::TableView& table) {
  std::vector<std::string> out;
  auto b = table.lastBatchDescription();
  if (!b) return out;
  if (b->entry("invalid")) out.push_back("invalid: " + b->entry("invalid")->str());
  for (const auto& c : b->entry("changes")->elements())
    out.push_back(c->entry("change")->str() + " " + c->entry("animation")->str());
  return out;
}

std::vector<std::string> shown(plat::ui::TableView& table) {
  std::vector<std::string> out;
  // Layout must run first: after a batch or reload the visible rows and their cells are settled
  // only then.
  table.layoutIfNeeded();
  for (const IndexPath& p : table.indexPathsForVisibleRows()) out.push_back(table.cellForRow(p)->textLabel()->text());
  return out;
}

class BWFetchedTableWithSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    plat::ui::UIClock::setInstant(true);
    // A process-wide switch: a bad batch is recorded, and shows up through batch(), instead of
    // ending the test run. TearDown turns it back on.
    plat::ui::TableView::setAbortsOnInvalidBatch(false);
    a = std::make_shared<Manual>(std::vector<std::string>{"a0", "a1", "a2"}, "A");
    empty = std::make_shared<Manual>(std::vector<std::string>{}, "E");
    // Far more rows than a 400-point table shows.
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back("b" + std::to_string(i));
    b = std::make_shared<Manual>(many, "B");
    // Section 0 has three rows, section 1 none and section 2 forty, so the header, empty-section
    // and off-screen cases are all at hand.
    screen = plat::ui::ViewController::make<Screen>(BWCompositeResultsController::controllerWithControllers({a, empty, b}));
    screen->view()->setFrame(plat::image::makeRect(0, 0, 320, 400));
    screen->view()->layoutIfNeeded();
    // Drops the entries of the first layout, leaving only what a test causes.
    screen->configured.clear();
  }
  void TearDown() override {
    plat::ui::TableView::setAbortsOnInvalidBatch(true);
    plat::ui::UIClock::setInstant(false);
  }
  plat::ui::TableView& table() { return screen->tableView(); }

  std::shared_ptr<Manual> a, empty, b;
  std::shared_ptr<Screen> screen;
};

TEST_F(BWFetchedTableWithSectionsTest, SectionsAreTheChildrenAndEmptyOnesHaveNoHeader) {
  EXPECT_EQ(table().numberOfSections(), 3);
  EXPECT_EQ(table().numberOfRows(0), 3);
  EXPECT_EQ(table().numberOfRows(1), 0);
  EXPECT_EQ(screen->heightForHeader(table(), 0), BWTableSectionHeaderView::height());
  EXPECT_EQ(screen->heightForHeader(table(), 1), 0.0);
  EXPECT_EQ(screen->viewForHeader(table(), 1), nullptr);
  auto header = std::dynamic_pointer_cast<BWTableSectionHeaderView>(table().headerViewForSection(0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->text(), "A");
  EXPECT_EQ(header->reuseIdentifier(), "ThinHeaderReuseID");
  EXPECT_EQ(shown(table()).front(), "a0");

  // The empty section gains a row: its header shows after that batch.
  empty->insert(0, "e0");
  // The row insert is the batch's only change; the header's appearance adds no section change to
  // it.
  EXPECT_EQ(batch(table()), (std::vector<std::string>{"insertRow fade"}));
  EXPECT_GT(screen->heightForHeader(table(), 1).value_or(0), 0);
  table().layoutIfNeeded();
  auto second = std::dynamic_pointer_cast<BWTableSectionHeaderView>(table().headerViewForSection(1));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text(), "E");

  // Index look-ups go through the composite.
  EXPECT_EQ(screen->indexPathForObject(obj("e0")), (IndexPath{1, 0}));
  EXPECT_EQ(screen->sectionForController(b.get()), 2);
  Manual stranger({}, "X");
  EXPECT_EQ(screen->sectionForController(&stranger), BWFetchedTableWithSectionsViewController::kNotFound);
  // Sections run from 0 to 2, so 3 is the first index without a child.
  EXPECT_EQ(screen->controllerForSection(3), nullptr);
  // The first child here is a hand-fed one, not a graph store controller, so frc() raises.
  EXPECT_THROW(screen->frc(), std::logic_error);
}

TEST_F(BWFetchedTableWithSectionsTest, ChangesReplayAsRowUpdates) {
  // a0, a1, a2 becomes a0, a2; the move below starts from that list.
  a->remove(1);
  EXPECT_EQ(batch(table()), (std::vector<std::string>{"deleteRow fade"}));
  a->move(0, 1);
  EXPECT_EQ(batch(table()), (std::vector<std::string>{"deleteRow none", "insertRow none"}));
  EXPECT_EQ(shown(table())[0], "a2");
  EXPECT_EQ(shown(table())[1], "a0");

  // Updates configure visible rows only.
  screen->configured.clear();
  a->update(0, "a2'");
  EXPECT_EQ(screen->configured, (std::vector<std::string>{"a2'@(0, 0)"}));
  screen->configured.clear();
  // Row 39 of the last section lies far below the 400-point view, so no cell is configured and the
  // batch carries no change.
  b->update(39, "b39'");
  EXPECT_TRUE(screen->configured.empty());
  EXPECT_EQ(batch(table()), std::vector<std::string>{});  // an empty batch
}

TEST_F(BWFetchedTableWithSectionsTest, UserDrivenChangesAreNotReplayed) {
  auto before = table().lastBatchDescription();
  screen->setChangeIsUserDriven(true);
  // The counter goes 1, 2, 1: one false doesn't end the outer user-driven span.
  screen->setChangeIsUserDriven(true);
  screen->setChangeIsUserDriven(false);
  EXPECT_TRUE(screen->changeIsUserDriven());
  // The user's own change: in the data (not replayed), then on the table.
  a->remove(0);
  EXPECT_EQ(table().lastBatchDescription(), before);
  // The child already holds two rows while the table still counts three, because the callback was
  // dropped. Deleting the row here brings the two back in step; the later replayed delete depends
  // on that.
  table().deleteRows({{0, 0}}, plat::ui::TableViewRowAnimation::kNone);
  EXPECT_EQ(table().numberOfRows(0), 2);

  // Brings the counter from 1 to 0, so the next removal is replayed again.
  screen->setChangeIsUserDriven(false);
  EXPECT_FALSE(screen->changeIsUserDriven());
  a->remove(0);
  EXPECT_EQ(batch(table()), (std::vector<std::string>{"deleteRow fade"}));
  // One false too many leaves −1: still not user driven.
  screen->setChangeIsUserDriven(false);
  EXPECT_EQ(screen->userDrivenCounter(), -1);
  EXPECT_FALSE(screen->changeIsUserDriven());
}

TEST_F(BWFetchedTableWithSectionsTest, SwipeEditingSetsAndClearsTheFlag) {
  screen->willBeginEditingRow({0, 0});
  EXPECT_TRUE(screen->inSwipeToDeleteMode());
  EXPECT_TRUE(screen->isEditing());
  screen->didEndEditingRow({0, 0});
  EXPECT_FALSE(screen->inSwipeToDeleteMode());
  EXPECT_FALSE(screen->isEditing());
}

// Refetches over the library's podcasts.
class BWFetchedTableWithSectionsRefetchTest : public bw_testing::ScreenLibraryTest {
 protected:
  void SetUp() override {
    ScreenLibraryTest::SetUp();
    for (const char* t : {"Alpha", "Beta", "Gamma"})
      BWPodcast::insertNewPodcast(*main, true, std::string("http://127.0.0.1/") + t + ".xml", t, "", "", std::nullopt,
                                  "", "");
    // Saved before the screen is made, so its first fetch already finds the three podcasts.
    ASSERT_TRUE(main->save().ok());
    // This constructor wraps one graph store controller in a composite, so there is a single
    // section and frc() succeeds.
    screen = plat::ui::ViewController::make<Screen>(BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(),
                                                    Sorts{{"title", true}});
    screen->view()->setFrame(plat::image::makeRect(0, 0, 320, 400));
    screen->view()->layoutIfNeeded();
  }
  using Sorts = BWFetchedTableWithSectionsViewController::Sorts;

  std::shared_ptr<Screen> screen;
};

TEST_F(BWFetchedTableWithSectionsRefetchTest, AnimatedRefetchesDeleteInsertOrReloadSections) {
  auto& table = screen->tableView();
  EXPECT_EQ(shown(table), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  ASSERT_TRUE(screen->frc());

  // Same list: an empty batch.
  screen->refetchWithSortDescriptors({{"title", true}}, true);
  EXPECT_EQ(batch(table), std::vector<std::string>{});
  // Same members, another order: every section reloaded with fade.
  screen->refetchWithSortDescriptors({{"title", false}}, true);
  // One entry, since the composite has one child.
  EXPECT_EQ(batch(table), (std::vector<std::string>{"reloadSection fade"}));
  EXPECT_EQ(shown(table), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));

  // Members and order change together: rows deleted without animation, bottom
  // up, and the visible cells show their new objects.
  auto notAlphaOrGamma = *plat::objectgraph::Predicate::parse("title == 'Beta'");
  // The list was Gamma, Beta, Alpha and only Beta stays, so rows 2 and 0 leave. Deleting 2 first
  // keeps index 0 valid for the second delete.
  screen->refetchWithPredicate(notAlphaOrGamma, {{"title", true}}, true);
  EXPECT_EQ(batch(table), (std::vector<std::string>{"deleteRow none", "deleteRow none"}));
  auto changes = table.lastBatchDescription()->entry("changes")->elements();
  // −1 is no row, so a number that was never read can't pass for one.
  int64_t first = -1, second = -1;
  // Element 1 of "from" is the row within the section.
  changes[0]->entry("from")->elements()[1]->numberAs(first);
  changes[1]->entry("from")->elements()[1]->numberAs(second);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(shown(table), (std::vector<std::string>{"Beta"}));

  // From Beta alone to Gamma, Beta, Alpha: rows 0 and 2 are inserted around the row that stays.
  screen->refetchWithPredicate(BWPodcastPredicate::predicateForAllPodcasts(), {{"title", false}}, true);
  EXPECT_EQ(batch(table), (std::vector<std::string>{"insertRow none", "insertRow none"}));
  EXPECT_EQ(shown(table), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
}

TEST_F(BWFetchedTableWithSectionsRefetchTest, PlainRefetchReloadsAndReplaysNothing) {
  auto& table = screen->tableView();
  auto before = table.lastBatchDescription();
  screen->refetchWithPredicate(*plat::objectgraph::Predicate::parse("title != 'Beta'"));
  // The same batch as before the call: a refetch that isn't animated reloads the table and records
  // no row changes.
  EXPECT_EQ(table.lastBatchDescription(), before);
  EXPECT_EQ(shown(table), (std::vector<std::string>{"Alpha", "Gamma"}));
  // The counter must be back at 0 after a refetch; left above it, the saved insert below would be
  // dropped.
  EXPECT_EQ(screen->userDrivenCounter(), 0);
  // A saved change still replays afterwards.
  BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/Delta.xml", "Delta", "", "", std::nullopt, "", "");
  ASSERT_TRUE(main->save().ok());
  // The new podcast sorts between Alpha and Gamma, and its insert has reached the table by the
  // time the save returns.
  EXPECT_EQ(batch(table), (std::vector<std::string>{"insertRow fade"}));
  EXPECT_EQ(shown(table), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
}

}  // namespace
