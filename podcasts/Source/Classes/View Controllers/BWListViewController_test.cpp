/*
 * Drives a list screen through a subclass that records its hook calls, over a composite of one
 * in-memory results controller. The fixture builds a new clock, controller and list for each test;
 * show() sends the appearance calls that bring the first state update, and frames() moves the
 * clock so that fades progress. Rows pushed straight into the controller's objects before show()
 * are the initial content, while insert() and removeAll() announce their changes and so make the
 * list change state by itself. Selection and editing are driven by calling the list's table
 * callbacks directly.
 */
#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"

namespace {

using plat::ui::IndexPath;
using Kind = BWResultsChangeType;

BWResultsObject obj(const std::string& s) { return BWResultsObject(plat::Value::string(s)); }

// An in-memory results controller with one section. Its objects are public: a test may edit them
// silently before the list is shown, or use the two methods that also send the change messages.
class Manual : public BWResultsController {
 public:
  explicit Manual(size_t count) {
    for (size_t i = 0; i < count; ++i) objects.push_back(obj("r" + std::to_string(i)));
  }
  std::optional<std::vector<BWResultsObject>> allObjects() const override { return objects; }
  uint64_t numberOfObjects() const override { return objects.size(); }
  uint64_t numberOfObjectsInSection(uint64_t) const override { return objects.size(); }
  // The section is ignored. No path, or a row at or past the end, gives an empty object instead of
  // reading outside the vector.
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& p) const override {
    return p && p->row < objects.size() ? objects[p->row] : BWResultsObject();
  }
  // The object is added between the will-change and did-change messages, so listeners that read
  // the controller at did-change see the new count. The path is taken after the push: inserting
  // into an empty controller reports row 0.
  void insert(const std::string& what) {
    sendWillChange();
    objects.push_back(obj(what));
    sendChange(obj(what), std::nullopt, Kind::kInsert, BWIndexPath{0, objects.size() - 1});
    sendDidChange();
  }
  void removeAll() {
    sendWillChange();
    // Deletions are reported from the last row up while the objects are still in place, so each
    // message can carry its object and its row from before the batch. The vector is cleared before
    // did-change, so the count read then is 0.
    for (size_t i = objects.size(); i-- > 0;) sendChange(objects[i], BWIndexPath{0, i}, Kind::kDelete, std::nullopt);
    objects.clear();
    sendDidChange();
  }
  std::vector<BWResultsObject> objects;
};

// The list under test. Each hook appends what it was given to a vector, so tests can check the
// order of calls as well as their number.
class List : public BWListViewController, public BWViewControllerEditingNotificationDelegate {
 public:
  using BWListViewController::BWListViewController;
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath& p) override {
    // Row 5 refuses deletion only while skipFive is set; otherwise each row can be deleted.
    return p.row == 5 && skipFive ? plat::ui::TableViewCellEditingStyle::kNone
                                  : plat::ui::TableViewCellEditingStyle::kDelete;
  }
  // Records the row and removes nothing, so rows and selection stay as they were and a test can
  // remove the same selection twice.
  void commitEditing(plat::ui::TableView&, plat::ui::TableViewCellEditingStyle, const IndexPath& p) override {
    committed.push_back(p.row);
  }
  Items toolbarButtonItems() override { return std::vector<plat::ui::BarButtonItemRef>{markButtonItem()}; }
  Items editingToolbarItems() override { return std::vector<plat::ui::BarButtonItemRef>{deleteButtonItem()}; }
  void selectedItemAtIndexPath(const IndexPath& p) override { chosen.push_back(p.row); }
  void markSelectedItems(bool played) override { marked.push_back(played); }
  void viewControllerDidSetEditing(plat::ui::ViewController&, bool editing, bool) override {
    editingChanges.push_back(editing);
  }
  std::vector<int64_t> committed, chosen;
  std::vector<bool> marked, editingChanges;
  bool skipFive = false;
};

class BWListViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    rw_testing::useBuildTreeMainBundle();  // the string table
    rows = std::make_shared<Manual>(0);
    list = plat::ui::ViewController::make<List>(BWCompositeResultsController::controllerWithControllers({rows}));
    list->setTitle("Episodes");
    list->setEmptyListMessage("Nothing here");
  }
  // The view that show() put in the screen's window is taken out again here. A list whose view was
  // never loaded is left alone, and so is one held by a parent, which show() did not add to the
  // window.
  void TearDown() override {
    if (list->isViewLoaded() && !list->parentViewController()) list->view()->removeFromSuperview();
  }
  void show(bool animated = false) {
    // In the screen's window, whose frames end the animations (unless a parent holds it).
    if (!list->parentViewController()) plat::ui::Screen::main().window()->addSubview(list->view());
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->sendViewWillAppear(animated);
    list->sendViewDidAppear(animated);
    list->view()->layoutIfNeeded();
  }
  // Advances one display frame at a time, so animations get their intermediate frames instead of a
  // single jump. The loop rounds up to whole frames, so at least the given time passes.
  void frames(double seconds) {
    for (double t = 0; t < seconds; t += plat::ui::DisplayLink::kFrameInterval)
      clock.advance(plat::ui::DisplayLink::kFrameInterval);
  }
  // Stands for taps on the rows: the table holds the selection that the list counts, and
  // didSelectRow is the list's cue to refresh its title and buttons. Calls add up, so {2} followed
  // by {5, 9} leaves three rows selected.
  void select(std::vector<int64_t> rowsToSelect) {
    for (int64_t r : rowsToSelect) {
      list->tableView().selectRow({0, r}, false, plat::ui::TableViewScrollPosition::kNone);
      list->didSelectRow(list->tableView(), {0, r});
    }
  }

  // Declared before the controller and the list, so it is destroyed after both.
  plat::ManualClock clock;
  std::shared_ptr<Manual> rows;
  std::shared_ptr<List> list;
};

TEST_F(BWListViewControllerTest, EmptyAndFilledStatesFadeTheOverlayAndSwapTheFooter) {
  // The state is still unknown here because the list has not appeared; the first appearance moves
  // it from -1 to 0.
  EXPECT_EQ(list->state(), -1);
  show(false);
  EXPECT_EQ(list->state(), 0);
  auto overlay = list->currentOverlay();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(list->bwTableView().overlayView(), overlay);
  // The first transition is not animated, so the overlay is fully opaque at once, with no frames
  // needed.
  EXPECT_EQ(overlay->alpha(), 1);
  EXPECT_EQ(overlay->message(), std::optional<std::string>("Nothing here"));
  EXPECT_FALSE(overlay->isUserInteractionEnabled());
  EXPECT_EQ(list->tableView().tableFooterView(), list->defaultFooterView());
  EXPECT_EQ(list->defaultFooterView()->frame().size.height, 1);
  EXPECT_FALSE(list->editButtonItem()->isEnabled());

  // Staying empty only changes the message.
  list->setEmptyListMessage("Still nothing");
  // The state stays 0, so no transition runs even though animation is asked for: the same overlay
  // object is kept and takes the new text.
  list->updateListStateAnimated(true);
  EXPECT_EQ(list->currentOverlay(), overlay);
  EXPECT_EQ(overlay->message(), std::optional<std::string>("Still nothing"));

  // Filled, animated: the overlay fades out over 0.2 s, then goes.
  auto footer = plat::ui::View::make<plat::ui::View>(plat::image::makeRect(0, 0, 10, 20));
  // The footer is set while the list is empty and is expected in the table once the list fills.
  list->setFooterView(footer);
  // No explicit state update is needed: the did-change message travels through the composite to
  // the list, which then finds an item.
  rows->insert("a");
  EXPECT_EQ(list->state(), 1);
  EXPECT_TRUE(list->editButtonItem()->isEnabled());
  EXPECT_EQ(list->tableView().tableFooterView(), footer);
  // 0.15 s is short of the 0.2 s fade, so the overlay must still be in the table. The next 0.1 s
  // brings the total to 0.25 s, past the end, and both references to it are dropped.
  frames(0.15);
  EXPECT_EQ(list->bwTableView().overlayView(), overlay);
  frames(0.1);
  EXPECT_EQ(list->bwTableView().overlayView(), nullptr);
  EXPECT_EQ(list->currentOverlay(), nullptr);

  // Empty again, animated: a new overlay fading in from 0 to 1 over 0.2 s.
  rows->removeAll();
  EXPECT_EQ(list->state(), 0);
  auto again = list->currentOverlay();
  ASSERT_TRUE(again);
  EXPECT_NE(again, overlay);
  // The fade is read from the presentation layer, which holds the value on screen at that moment;
  // the view's own alpha would not show the values in between.
  EXPECT_LT(again->layer()->presentation(plat::ui::UIClock::now()).opacity, 0.01);
  frames(0.1);
  const double mid = again->layer()->presentation(plat::ui::UIClock::now()).opacity;
  // Halfway through the fade, the wide bounds accept an eased curve as well as a linear one, yet
  // exclude a fade that has not started or has already finished.
  EXPECT_GT(mid, 0.2);
  EXPECT_LT(mid, 0.8);
  frames(0.15);
  EXPECT_EQ(again->layer()->presentation(plat::ui::UIClock::now()).opacity, 1);
}

TEST_F(BWListViewControllerTest, WithoutAMessageOrFooterHidingThereIsNoOverlay) {
  list->setEmptyListMessage(std::nullopt);
  show(false);
  EXPECT_EQ(list->state(), 0);
  EXPECT_EQ(list->currentOverlay(), nullptr);
  EXPECT_EQ(list->tableView().tableFooterView(), list->defaultFooterView());

  // A second list over the same empty controller, this time with a message but with footer hiding
  // switched off. Both the overlay and the separator footer depend on that flag, so neither
  // appears.
  auto other = plat::ui::ViewController::make<List>(BWCompositeResultsController::controllerWithControllers({rows}));
  other->setEmptyListMessage("Nothing");
  other->setHidesFooterWhenEmpty(false);
  other->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
  other->sendViewWillAppear(false);
  EXPECT_EQ(other->bwTableView().overlayView(), nullptr);
  EXPECT_NE(other->tableView().tableFooterView(), other->defaultFooterView());
}

TEST_F(BWListViewControllerTest, SelectionCountsTitleButtonsAndRemovesBottomUp) {
  // The rows go in without change messages, before the view is shown, so the first state update
  // goes straight from -1 to 1.
  for (int i = 0; i < 12; ++i) rows->objects.push_back(obj("r" + std::to_string(i)));
  show(false);
  EXPECT_EQ(list->state(), 1);
  list->setEditing(true, false);
  EXPECT_TRUE(list->tableView().allowsMultipleSelectionDuringEditing());
  // With editing on but nothing selected, the title stays the list's own and the mark button is
  // disabled.
  EXPECT_EQ(list->navigationItem().title(), "Episodes");
  EXPECT_FALSE(list->markButton()->isEnabled());

  select({2});
  EXPECT_EQ(list->navigationItem().title(), "1 Selected");
  EXPECT_EQ(list->deleteButton()->titleForState(plat::ui::controlstate::kNormal), "Delete");
  EXPECT_TRUE(list->markButton()->isEnabled());
  select({5, 9});
  EXPECT_EQ(list->navigationItem().title(), "3 Selected");
  // The button titles follow the count: one selected row gives the singular form, three give the
  // plural.
  EXPECT_EQ(list->deleteButton()->titleForState(plat::ui::controlstate::kNormal), "Delete All");
  EXPECT_EQ(list->markButton()->titleForState(plat::ui::controlstate::kNormal), "Mark All");
  // Values, not episodes: nothing to save (and the TV never saves).
  EXPECT_FALSE(list->saveButtonItem()->isEnabled());

  list->removeSelectedItems();
  // The rows were selected in the order 2, 5, 9 and are committed in reverse. Working from the
  // bottom up keeps the remaining paths valid when a commit really removes its row: deleting 9
  // does not shift 5 or 2.
  EXPECT_EQ(list->committed, (std::vector<int64_t>{9, 5, 2}));
  list->committed.clear();
  // The selection is still 2, 5 and 9, but row 5 now answers with no editing style, so it is
  // passed over and the others keep their order.
  list->skipFive = true;
  list->removeSelectedItems();
  EXPECT_EQ(list->committed, (std::vector<int64_t>{9, 2}));

  // The mark sheet: played, unplayed, cancel.
  list->markButtonTapped();
  ASSERT_NE(list->markAlertId(), 0u);
  auto sheets = plat::ui::AlertCenter::shared().list();
  auto sheet = sheets->elements().back();
  EXPECT_EQ(sheet->entry("style")->str(), "actionSheet");
  ASSERT_EQ(sheet->entry("actions")->elements().size(), 3u);
  EXPECT_EQ(sheet->entry("actions")->elements()[0]->entry("title")->str(), "Mark Episodes as Played");
  // Index 1 is the second action, unplayed, so the hook receives false. The answer also clears the
  // sheet's id.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(list->markAlertId(), 1).ok());
  frames(0.05);  // the answer's handler runs on the main queue
  EXPECT_EQ(list->marked, (std::vector<bool>{false}));
  EXPECT_EQ(list->markAlertId(), 0u);

  // Deselecting takes the same two steps as selecting. Once no row is left, the title returns to
  // the list's own and the buttons are disabled.
  for (const IndexPath& p : list->tableView().indexPathsForSelectedRows()) {
    list->tableView().deselectRow(p, false);
    list->didDeselectRow(list->tableView(), p);
  }
  EXPECT_EQ(list->navigationItem().title(), "Episodes");
  EXPECT_FALSE(list->deleteButton()->isEnabled());

  // Outside editing a chosen row goes to the hook.
  list->setEditing(false, false);
  list->didSelectRow(list->tableView(), {0, 4});
  // Only row 4 is recorded, which also shows that the three selections made while editing never
  // reached this hook.
  EXPECT_EQ(list->chosen, (std::vector<int64_t>{4}));
}

TEST_F(BWListViewControllerTest, SwipeEditingLeavesTheToolbarAloneAndIsNotRestored) {
  for (int i = 0; i < 3; ++i) rows->objects.push_back(obj("r" + std::to_string(i)));
  // With a parent in place, show() does not add the list's view to the window. The parent is also
  // where the tab bar record can be checked.
  auto nav = plat::ui::ViewController::make<plat::ui::NavigationController>(list);
  nav->view();  // takes its root
  show(false);

  list->setEditing(true, false);
  EXPECT_TRUE(list->isEditingToolbarShown());
  // The tab bar gives way to the editing toolbar, and finishEditing() below must undo both, along
  // with the swap of the edit item for the done item.
  EXPECT_TRUE(nav->isTabBarExplicitlyHidden());
  ASSERT_EQ(list->navigationItem().rightBarButtonItems().size(), 1u);
  EXPECT_EQ(list->navigationItem().rightBarButtonItems()[0], list->doneButtonItem());
  EXPECT_TRUE(list->navigationItem().hidesBackButton());
  list->finishEditing();
  EXPECT_FALSE(list->isEditingToolbarShown());
  EXPECT_FALSE(nav->isTabBarExplicitlyHidden());
  EXPECT_EQ(list->navigationItem().rightBarButtonItems()[0], list->editButtonItem());

  // Starts a swipe on one row: the list is editing, but the toolbar stays hidden because only one
  // row is concerned.
  list->willBeginEditingRow({0, 1});
  EXPECT_TRUE(list->isEditing());
  EXPECT_TRUE(list->inSwipeToDeleteMode());
  EXPECT_FALSE(list->isEditingToolbarShown());
  // A disappearance ends it for good.
  list->sendViewWillDisappear(false);
  EXPECT_FALSE(list->isEditing());
  // The swipe flag is cleared by hand before the next appearance, which must still find no editing
  // to restore.
  list->setInSwipeToDeleteMode(false);
  list->sendViewWillAppear(false);
  EXPECT_FALSE(list->isEditing());

  // Editing from the edit item comes back after a disappearance.
  list->setEditing(true, false);
  list->sendViewWillDisappear(false);
  EXPECT_FALSE(list->isEditing());
  list->sendViewWillAppear(false);
  EXPECT_TRUE(list->isEditing());

  // Entering the empty state ends editing.
  rows->removeAll();
  EXPECT_FALSE(list->isEditing());
  EXPECT_FALSE(list->inSwipeToDeleteMode());
}

TEST_F(BWListViewControllerTest, TopToolbarFollowsTheItemsUnlessDisallowed) {
  rows->objects.push_back(obj("r0"));
  show(false);
  auto header = list->bwTableView().pinnableHeaderView();
  ASSERT_TRUE(header);
  EXPECT_EQ(header, list->toolbarHeader());
  // The change applies at once, in both directions, without another appearance.
  list->setDisallowTopToolbarItems(true);
  EXPECT_EQ(list->bwTableView().pinnableHeaderView(), nullptr);
  list->setDisallowTopToolbarItems(false);
  EXPECT_TRUE(list->bwTableView().pinnableHeaderView());
}

TEST_F(BWListViewControllerTest, EditingNotifiesAParentThatListens) {
  // A navigation controller that is itself a listener. No delegate is set on the list, so the
  // notices can reach this object only through its place as the list's parent.
  struct Parent : plat::ui::NavigationController, BWViewControllerEditingNotificationDelegate {
    using NavigationController::NavigationController;
    void viewControllerDidSetEditing(plat::ui::ViewController&, bool editing, bool) override {
      changes.push_back(editing);
    }
    std::vector<bool> changes;
  };
  rows->objects.push_back(obj("r0"));
  auto parent = plat::ui::ViewController::make<Parent>(list);
  parent->view();
  show(false);
  list->setEditing(true, false);
  list->setEditing(false, false);
  EXPECT_EQ(parent->changes, (std::vector<bool>{true, false}));
}

}  // namespace
