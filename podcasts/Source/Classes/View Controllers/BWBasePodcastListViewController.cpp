/*
 * Shows a table of library items and keeps one of them selected across launches, reloads and
 * library changes. The selection is an uuid held in selectedUuid_ and, when defaultsKey() is not
 * empty, in the user defaults. restoreSelection reads it back, selectItemWithUuid turns it into a
 * row, and handleRowSelection tells the delegate and stores it again. A refresh is a second state,
 * refreshing_, which can outlast both a drag and the view's time on screen. Observers of defaults
 * and derived properties run while the view is showing, and their callbacks hold the controller
 * weakly. A subclass supplies the uuid look-up and the cell configuration.
 */
#include "podcasts/Source/Classes/View Controllers/BWBasePodcastListViewController.h"

#include <chrono>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWManagedObject.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Utility/BWProgrammingError.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWBasePodcastListViewController, "BWFetchedTableViewController");

using plat::ui::View;

namespace {

constexpr const char* kUser = "mobile";

// The uuid of a library object; none for one without.
std::optional<std::string> uuidOf(const plat::objectgraph::ObjectRef& object) {
  // The attribute is checked first, so an entity without an uuid is never asked for one.
  if (!object || !object->entity().attribute("uuid")) return std::nullopt;
  std::string uuid = object->stringValue("uuid");
  if (uuid.empty()) return std::nullopt;
  return uuid;
}

}  // namespace

// The text size observer lives from viewDidLoad until here. The other two normally stop in
// viewWillDisappear, and stopping them twice does nothing.
BWBasePodcastListViewController::~BWBasePodcastListViewController() {
  stopObservingDefaults();
  stopObservingDerivedProperties();
  if (observingTextSize_) plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
}

// The title is kept even when there is no view or control yet; viewWillAppear applies it later.
void BWBasePodcastListViewController::setAttributedTitleForRefreshControl(const plat::text::AttributedString& title) {
  if (title == refreshTitle_) return;
  refreshTitle_ = title;
  if (isViewLoaded())
    if (auto control = refreshControl()) control->setAttributedTitle(refreshTitle_);
}

// None when the list has no defaults key or when the stored value is not a string.
std::optional<std::string> BWBasePodcastListViewController::storedUuid() const {
  const std::string key = defaultsKey();
  if (key.empty()) return std::nullopt;
  plat::ValueRef v = BWUserDefaults::objectForKey(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

// When the stored uuid is not in a list that has rows, the first row is selected in its place, and
// handleRowSelection then stores that row's uuid over the old one.
void BWBasePodcastListViewController::restoreSelection() {
  selectedUuid_ = storedUuid();
  selectItemWithUuid(selectedUuid_, false);
}

// Leaves the path unset, so without an override no uuid is found and selection falls back to the
// first row. An override must set the path when it finds the item.
void BWBasePodcastListViewController::getObjectIdAndIndexPath(plat::objectgraph::ObjectID*, std::optional<IndexPath>*,
                                                               const std::string&) {}

std::optional<plat::ui::IndexPath> BWBasePodcastListViewController::selectItemWithUuidReturningPath(
    const std::optional<std::string>& uuid) {
  // An empty list leaves selectedUuid_ alone, so a remembered choice survives until rows arrive.
  // In a list with rows, an uuid that is not found clears it.
  if (fetchedObjects().empty()) return std::nullopt;
  plat::objectgraph::ObjectID id;
  std::optional<IndexPath> path;
  if (uuid) getObjectIdAndIndexPath(&id, &path, *uuid);
  if (path)
    selectedUuid_ = uuid;
  else
    selectedUuid_.reset();
  return path;
}

void BWBasePodcastListViewController::selectItemWithUuid(const std::optional<std::string>& uuid, bool forceScroll) {
  std::optional<IndexPath> path = selectItemWithUuidReturningPath(uuid);
  if (!path) path = firstValidIndexPath();
  if (!path) return;
  // A row already selected is neither scrolled to nor announced to the delegate again, unless the
  // caller forces it.
  if (forceScroll || !indexPathIsCurrentlySelectedRow(*path)) {
    tableView().selectRow(*path, false, plat::ui::TableViewScrollPosition::kMiddle);
    handleRowSelection(*path);
  }
}

// Asks the data source directly and looks only at section 0: an empty first section gives none,
// even if a later section has rows.
std::optional<plat::ui::IndexPath> BWBasePodcastListViewController::firstValidIndexPath() {
  auto* source = tableView().dataSource();
  if (source && source->numberOfSections(tableView()) > 0 && source->numberOfRows(tableView(), 0) > 0)
    return IndexPath{0, 0};
  return std::nullopt;
}

bool BWBasePodcastListViewController::indexPathIsCurrentlySelectedRow(const IndexPath& path) {
  auto selected = tableView().indexPathForSelectedRow();
  return selected && *selected == path;
}

// Counts the rows of the sections before the path's own: with sections of 3 and 4 rows, {2, 1}
// gives 3 + 4 + 1 = 8. The limit keeps a section past the end from asking the table for sections
// it does not have.
int64_t BWBasePodcastListViewController::flattenedCellIndexForIndexPath(const IndexPath& path) {
  int64_t index = 0;
  const int64_t sections = std::min(path.section, tableView().numberOfSections());
  for (int64_t s = 0; s < sections; ++s) index += tableView().numberOfRows(s);
  return index + path.row;
}

// A call with the current value returns at once, so each start is matched by one end and the
// user-driven mark is set and cleared in pairs. While that mark is set, didHandleChangeContent
// leaves the selection alone. On the way out the table reloads before the mark is cleared, and the
// delegate hears last, when the control has already stopped.
void BWBasePodcastListViewController::setRefreshing(bool refreshing) {
  if (refreshing == refreshing_) return;
  if (refreshing) {
    refreshing_ = true;
    setChangeIsUserDriven(true);
  } else {
    // During a drag the end is put off and refreshing_ stays true. The scroll callbacks call back
    // here once the table is at rest.
    if (isViewLoaded() && tableView().isDragging()) {
      endRefreshingWhenDraggingCompletes();
      return;
    }
    refreshing_ = false;
    if (isViewLoaded()) tableView().reloadData();
    setChangeIsUserDriven(false);
  }
  if (isViewLoaded())
    if (auto control = refreshControl()) {
      if (refreshing_ && !control->isRefreshing()) control->beginRefreshing();
      if (!refreshing_ && control->isRefreshing()) control->endRefreshing();
    }
  if (!refreshing_)
    if (auto d = refreshDelegate()) d->didEndRefreshing();
}

// The drag is tested here again, so this can be called directly; without a drag the refresh ends
// at once.
void BWBasePodcastListViewController::endRefreshingWhenDraggingCompletes() {
  if (isViewLoaded() && tableView().isDragging())
    endRefreshWhenDraggingEnds_ = true;
  else
    setRefreshing(false);
}

void BWBasePodcastListViewController::didEndDraggingScrollView() {
  if (!endRefreshWhenDraggingEnds_) return;
  // Cleared before the call, because setRefreshing sets it again if a new drag has begun; clearing
  // it afterwards would lose that request.
  endRefreshWhenDraggingEnds_ = false;
  setRefreshing(false);
}

void BWBasePodcastListViewController::scrollViewDidEndDragging(plat::ui::ScrollView&, bool willDecelerate) {
  // When the table will still coast, the pending end waits for scrollViewDidEndDecelerating.
  if (!willDecelerate) didEndDraggingScrollView();
}

void BWBasePodcastListViewController::scrollViewDidEndDecelerating(plat::ui::ScrollView&) {
  didEndDraggingScrollView();
}

void BWBasePodcastListViewController::configureRowHeight() {
  tableView().setEstimatedRowHeight(BWPodcastBaseTableViewCell::estimatedRowHeight());
  tableView().setRowHeight(plat::ui::TableView::kAutomaticDimension);
}

// Hears of a change to any of the application's defaults, so the stored uuid is compared on the
// main queue and the selection restored only when it differs. The weak pointer lets the controller
// go away before the block runs.
void BWBasePodcastListViewController::updatedDefaults() {
  if (defaultsKey().empty()) return;
  std::weak_ptr<ViewController> weak = self();
  plat::SerialQueue::main()->async([weak] {
    auto self = std::static_pointer_cast<BWBasePodcastListViewController>(weak.lock());
    if (!self) return;
    if (self->storedUuid() != self->selectedUuid_) self->restoreSelection();
  });
}

void BWBasePodcastListViewController::contentSizeCategoryDidChange() {
  view()->setNeedsLayout();
  if (const auto& header = tableView().tableHeaderView()) header->setNeedsLayout();
}

std::string BWBasePodcastListViewController::reuseIdentifierForRow(const IndexPath&) {
  return kSourceListCellIdentifier;
}

std::shared_ptr<plat::ui::TableViewCell> BWBasePodcastListViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  auto cell = std::make_shared<BWPodcastTableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
  cell->init();
  return cell;
}

// Must be overridden: derivedPropertiesChanged calls it as well, to refresh visible cells.
void BWBasePodcastListViewController::configureCell(plat::ui::TableViewCell&, const ObjectRef&, const IndexPath&) {
  BW_RAISE("BWAbstractMethod", "Handle this method in the subclass");
}

void BWBasePodcastListViewController::setEditing(bool editing, bool animated) {
  BWFetchedTableViewController::setEditing(editing, animated);
  if (isViewLoaded()) tableView().setEditing(editing, animated);
  // The delegate is told last, when both the controller and the table are in the new state.
  if (auto d = editingNotificationDelegate()) d->viewControllerDidSetEditing(*this, editing, animated);
}

std::optional<plat::ui::TableViewCellEditingStyle> BWBasePodcastListViewController::editingStyleForRow(
    plat::ui::TableView&, const IndexPath&) {
  return isEditing() ? plat::ui::TableViewCellEditingStyle::kDelete : plat::ui::TableViewCellEditingStyle::kNone;
}

void BWBasePodcastListViewController::willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell,
                                                      const IndexPath&) {
  cell.textLabel()->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  if (const auto& background = cell.backgroundView()) background->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
}

void BWBasePodcastListViewController::didSelectRow(plat::ui::TableView&, const IndexPath& path) {
  handleRowSelection(path);
}

// Serves both a user's tap and a selection made by selectItemWithUuid. An object without an uuid
// is ignored. Without a defaults key the delegate is still told, but nothing is stored and
// selectedUuid_ stays as it was.
void BWBasePodcastListViewController::handleRowSelection(const IndexPath& path) {
  const std::optional<std::string> uuid = uuidOf(objectAtIndexPath(path));
  if (!uuid) return;
  if (auto d = delegate()) d->sourceListDidSelectItemUuid(*this, *uuid, path);
  const std::string key = defaultsKey();
  if (key.empty()) return;
  BWUserDefaults::setObject(key, plat::Value::string(*uuid));
  // Brings selectedUuid_ in line with the value just stored, so the check queued by the defaults
  // observer finds them equal and does not restore the selection again.
  selectItemWithUuidReturningPath(uuid);
}

// Only the selected item matters here. Its deletion returns to the root screen, since the pushed
// screens may show it; other changes go to the delegate.
void BWBasePodcastListViewController::didHandleChangedObject(const ObjectRef& object,
                                                             plat::objectgraph::ResultsChangeType type) {
  const std::optional<std::string> uuid = uuidOf(object);
  if (!uuid || uuid != selectedUuid_) return;
  if (type == plat::objectgraph::ResultsChangeType::kDelete) {
    if (auto* nav = navigationController()) nav->popToRootViewController(true);
  } else if (auto d = delegate()) {
    d->sourceListDidUpdateSelectedItemUuid(*this, *uuid);
  }
}

// Selects a row again when a change has left the table without one. Skipped during a refresh or a
// user's own change, and in compact width, where viewDidAppear clears the selection anyway.
void BWBasePodcastListViewController::didHandleChangeContent() {
  if (changeIsUserDriven() || isHorizontallyCompact() || !isViewLoaded()) return;
  if (!tableView().indexPathForSelectedRow() && tableView().numberOfSections() > 0 && tableView().numberOfRows(0) > 0)
    restoreSelection();
}

bool BWBasePodcastListViewController::isHorizontallyCompact() const {
  return traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact;
}

void BWBasePodcastListViewController::startObservingDefaults() {
  // Zero means no observer, so a repeated viewWillAppear does not register a second one.
  if (defaultsObserver_) return;
  std::weak_ptr<ViewController> weak = self();
  defaultsObserver_ = plat::prefs::addObserver(BWConstants::kApplicationIdentifier, kUser, [weak] {
    // Any thread: the work itself goes to the main queue.
    if (auto self = weak.lock()) static_cast<BWBasePodcastListViewController&>(*self).updatedDefaults();
  });
}

void BWBasePodcastListViewController::stopObservingDefaults() {
  if (!defaultsObserver_) return;
  plat::prefs::removeObserver(defaultsObserver_);
  defaultsObserver_ = 0;
}

void BWBasePodcastListViewController::startObservingDerivedProperties() {
  // The empty token plays the same part as the zero above: one registration at most.
  if (!derivedPropertyToken_.empty()) return;
  std::weak_ptr<ViewController> weak = self();
  // Called on the main queue.
  derivedPropertyToken_ = BWPodcastDerivedPropertyObserver::sharedInstance().addDerivedPropertyChangeHandler(
      [weak](const std::string& uuid, const BWPodcastDerivedPropertyObserver::Values&) {
        if (auto self = weak.lock()) static_cast<BWBasePodcastListViewController&>(*self).derivedPropertiesChanged(uuid);
      });
}

void BWBasePodcastListViewController::stopObservingDerivedProperties() {
  if (derivedPropertyToken_.empty()) return;
  BWPodcastDerivedPropertyObserver::sharedInstance().removeDerivedPropertyChangeHandler(derivedPropertyToken_);
  derivedPropertyToken_.clear();
}

void BWBasePodcastListViewController::derivedPropertiesChanged(const std::string& uuid) {
  // While refreshing, the reload at its end shows the new values.
  if (!isViewLoaded() || refreshing_) return;
  // Only rows on screen are configured again. The loop does not stop at the first match, so an
  // item shown in two rows is updated in both.
  for (const IndexPath& path : tableView().indexPathsForVisibleRows()) {
    const ObjectRef object = objectAtIndexPath(path);
    if (uuidOf(object) != uuid) continue;
    if (auto cell = tableView().cellForRow(path)) {
      configureCell(*cell, object, path);
      cell->setNeedsLayout();
    }
  }
}

void BWBasePodcastListViewController::loadView() {
  auto table = View::make<BWTableView>(plat::ui::Screen::main().bounds());
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWBasePodcastListViewController::viewDidLoad() {
  BWFetchedTableViewController::viewDidLoad();
  tableView().setTableFooterView(View::make<View>());
  tableView().setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  // Only remembered here; viewWillAppear makes the actual row selection after it has reloaded the
  // table.
  selectedUuid_ = storedUuid();
  configureRowHeight();
  // The flag keeps a second viewDidLoad from adding another observer, whose token would overwrite
  // the first.
  if (!observingTextSize_) {
    std::weak_ptr<ViewController> weak = self();
    textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
        plat::ui::kContentSizeCategoryDidChangeNotification, [weak](const std::string&, const plat::ValueRef&) {
          if (auto self = weak.lock()) static_cast<BWBasePodcastListViewController&>(*self).contentSizeCategoryDidChange();
        });
    observingTextSize_ = true;
  }
}

void BWBasePodcastListViewController::viewWillAppear(bool animated) {
  // Read before the reload below, which can drop the table's selection.
  const std::optional<IndexPath> remembered = tableView().indexPathForSelectedRow();
  BWFetchedTableViewController::viewWillAppear(animated);
  startObservingDerivedProperties();
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    tableView().reloadData();
    if (!isHorizontallyCompact()) {
      startObservingDefaults();
      // Putting the old row back first lets restoreSelection find it already selected, so
      // returning to the screen does not announce the same item to the delegate again.
      if (remembered) tableView().selectRow(*remembered, false, plat::ui::TableViewScrollPosition::kNone);
      restoreSelection();
    }
  });
  if (auto control = refreshControl()) {
    if (!control->isRefreshing()) {
      control->beginRefreshing();
      control->endRefreshing();
    }
    control->setAttributedTitle(refreshTitle_);
    // viewWillDisappear stops the control but leaves refreshing_ true, so a refresh still running
    // is shown again here. The table may adjust its offset for the control only during the first
    // 100 ms.
    if (refreshing_ && !control->isRefreshing()) {
      tableView().setAdjustContentOffsetForRefreshControlAsNeeded(true);
      control->beginRefreshing();
      std::weak_ptr<ViewController> weak = self();
      plat::SerialQueue::main()->after(std::chrono::milliseconds(100), [weak] {
        if (auto self = weak.lock())
          static_cast<BWBasePodcastListViewController&>(*self).tableView().setAdjustContentOffsetForRefreshControlAsNeeded(false);
      });
    }
  } else if (hasTargetForRefreshControl() && refreshAction_) {
    auto made = View::make<plat::ui::RefreshControl>();
    // The control holds the target weakly and its own copy of the action, so a pull after the
    // target is gone does nothing.
    std::weak_ptr<void> target = refreshTarget_;
    RefreshAction action = refreshAction_;
    made->addTarget(this, "refresh:", [target, action](plat::ui::Control&) {
      if (target.lock()) action();
    }, plat::ui::controlevent::kValueChanged);
    made->setAttributedTitle(refreshTitle_);
    setRefreshControl(made);
    std::weak_ptr<plat::ui::RefreshControl> weakControl = made;
    plat::SerialQueue::main()->async([weakControl] {
      if (auto control = weakControl.lock(); control && !control->isRefreshing()) {
        control->beginRefreshing();
        control->endRefreshing();
      }
    });
  }
}

void BWBasePodcastListViewController::viewDidAppear(bool animated) {
  BWFetchedTableViewController::viewDidAppear(animated);
  // In compact width the highlight goes once the list is back on screen, where it fades out
  // visibly.
  if (isHorizontallyCompact())
    if (auto selected = tableView().indexPathForSelectedRow()) tableView().deselectRow(*selected, true);
}

void BWBasePodcastListViewController::viewWillDisappear(bool animated) {
  BWFetchedTableViewController::viewWillDisappear(animated);
  // Stops only the control: refreshing_ is untouched, and the next viewWillAppear starts it again
  // if the refresh is still on.
  if (auto control = refreshControl(); control && control->isRefreshing()) control->endRefreshing();
  // Changes missed while hidden are caught up by the reload in viewWillAppear and, outside compact
  // width, by its restoreSelection.
  stopObservingDefaults();
  stopObservingDerivedProperties();
}
