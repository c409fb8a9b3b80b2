// BWBasePodcastListViewController: the base of the single-list screens whose
// rows are library objects with a uuid (podcasts, stations), over the
// fetched table screen. It adds:
// - a selected item kept by uuid, stored in the user defaults under the
//   class's defaultsKey() (none here: nothing stored), selected again when
//   the view is about to show, after the list changed while nothing is
//   selected and when the stored value changes elsewhere (all but on a
//   compact screen), and reported to the source-list delegate; the selected
//   item deleted from the library pops the navigation stack to its root;
// - refreshing: while on, library changes reach the table only as one reload
//   when it ends, and an end asked for while the person drags waits for the
//   drag (and any deceleration) to end;
// - podcast cells (BWPodcastTableViewCell, reuse identifier
//   "BWSourceListCell") in self-sizing rows; configureCell is the
//   subclass's (the base stops with "BWAbstractMethod");
// - rows configured again when a podcast's derived values (its counts)
//   change while the screen shows: those are worked out after the save
//   that the fetched results report, so that change alone can show old
//   counts.
// Delegates are held weakly. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/text/AttributedString.h"
#include "podcasts/Source/Classes/View Controllers/BWFetchedTableViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWRefreshControlDelegate.h"
#include "podcasts/Source/Classes/View Controllers/BWSourceListDelegate.h"
#include "podcasts/Source/Classes/View Controllers/BWViewControllerEditingNotificationDelegate.h"
#include "podcasts/Source/Classes/Views/BWTableView.h"

class BWBasePodcastListViewController : public BWFetchedTableViewController {
  PLAT_UI_CLASS(BWBasePodcastListViewController)
 public:
  static constexpr const char* kSourceListCellIdentifier = "BWSourceListCell";
  // The refresh control's action: what the subclass's target does.
  using RefreshAction = std::function<void()>;

  using BWFetchedTableViewController::BWFetchedTableViewController;
  ~BWBasePodcastListViewController() override;

  // The user-defaults key of the selected uuid; none: nothing is stored.
  virtual std::string defaultsKey() const { return {}; }

  std::shared_ptr<BWSourceListDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWSourceListDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<BWRefreshControlDelegate> refreshDelegate() const { return refreshDelegate_.lock(); }
  void setRefreshDelegate(std::weak_ptr<BWRefreshControlDelegate> d) { refreshDelegate_ = std::move(d); }
  std::shared_ptr<BWViewControllerEditingNotificationDelegate> editingNotificationDelegate() const {
    return editingDelegate_.lock();
  }
  void setEditingNotificationDelegate(std::weak_ptr<BWViewControllerEditingNotificationDelegate> d) {
    editingDelegate_ = std::move(d);
  }
  // The refresh control's target and action: the control is made only
  // while the target lives and an action is set.
  void setTargetForRefreshControl(std::weak_ptr<void> target) { refreshTarget_ = std::move(target); }
  bool hasTargetForRefreshControl() const { return !refreshTarget_.expired(); }
  void setSelectorForRefreshControl(RefreshAction action) { refreshAction_ = std::move(action); }
  const RefreshAction& selectorForRefreshControl() const { return refreshAction_; }
  const plat::text::AttributedString& attributedTitleForRefreshControl() const { return refreshTitle_; }
  void setAttributedTitleForRefreshControl(const plat::text::AttributedString& title);

  const std::optional<std::string>& selectedUuid() const { return selectedUuid_; }
  void setSelectedUuid(std::optional<std::string> uuid) { selectedUuid_ = std::move(uuid); }
  BWTableView& tableView() { return static_cast<BWTableView&>(BWFetchedTableViewController::tableView()); }

  // Selection.
  std::optional<std::string> storedUuid() const;
  virtual void restoreSelection();
  // The item with the uuid: its object id and table index path (none here).
  virtual void getObjectIdAndIndexPath(plat::objectgraph::ObjectID* objectId, std::optional<IndexPath>* path,
                                       const std::string& uuid);
  std::optional<IndexPath> selectItemWithUuidReturningPath(const std::optional<std::string>& uuid);
  void selectItemWithUuid(const std::optional<std::string>& uuid, bool forceScroll);
  virtual std::optional<IndexPath> firstValidIndexPath();
  bool indexPathIsCurrentlySelectedRow(const IndexPath& path);
  int64_t flattenedCellIndexForIndexPath(const IndexPath& path);

  // Refreshing.
  bool isRefreshing() const { return refreshing_; }
  virtual void setRefreshing(bool refreshing);
  void endRefreshingWhenDraggingCompletes();
  void didEndDraggingScrollView();

  void configureRowHeight();
  // The user defaults changed (while the screen shows).
  void updatedDefaults();
  void contentSizeCategoryDidChange();

  // Cells and rows.
  std::string reuseIdentifierForRow(const IndexPath& path) override;
  std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object, const IndexPath& path) override;

  // Editing.
  void setEditing(bool editing, bool animated) override;
  bool canEditRow(plat::ui::TableView&, const IndexPath&) override { return true; }
  bool canMoveRow(plat::ui::TableView&, const IndexPath&) override { return true; }
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath&) override;
  std::optional<IndexPath> targetIndexPathForMove(plat::ui::TableView&, const IndexPath&,
                                                  const IndexPath& proposed) override {
    return proposed;
  }

  // Table delegate.
  void willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell, const IndexPath&) override;
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;
  void scrollViewDidEndDragging(plat::ui::ScrollView&, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(plat::ui::ScrollView&) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didHandleChangedObject(const ObjectRef& object, plat::objectgraph::ResultsChangeType type) override;
  void didHandleChangeContent() override;
  bool isHorizontallyCompact() const;
  // The row chosen (a tap, or a selection by code): the base tells the
  // delegate and stores the uuid.
  virtual void handleRowSelection(const IndexPath& path);

 private:
  void startObservingDefaults();
  void stopObservingDefaults();
  void startObservingDerivedProperties();
  void stopObservingDerivedProperties();
  void derivedPropertiesChanged(const std::string& uuid);

  bool endRefreshWhenDraggingEnds_ = false;
  bool refreshing_ = false;
  std::weak_ptr<BWSourceListDelegate> delegate_;
  std::weak_ptr<BWRefreshControlDelegate> refreshDelegate_;
  std::optional<std::string> selectedUuid_;
  plat::text::AttributedString refreshTitle_;
  RefreshAction refreshAction_;
  std::weak_ptr<void> refreshTarget_;
  std::weak_ptr<BWViewControllerEditingNotificationDelegate> editingDelegate_;
  plat::prefs::ObserverId defaultsObserver_ = 0;
  std::string derivedPropertyToken_;
  plat::LocalNotificationCenter::Token textSizeToken_{};
  bool observingTextSize_ = false;
};
