/*
 * Shows the children of a composite results controller in one table, one section per child, with
 * the section number equal to the child's index. Changes reach the screen through a forwarding
 * delegate and are replayed as a table batch between the "will change" and "did change" calls.
 * While a change is marked as user driven the replay is skipped, and whoever made the change must
 * bring the table up to date. Refetching works on the first child only, which must be a
 * `BWGraphstoreResultsController`. Subclasses supply cells and header behaviour through the hook
 * methods.
 */
#include "podcasts/Source/Classes/View Controllers/BWFetchedTableWithSectionsViewController.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Screen.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewControllerRWAdditions.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"

PLAT_UI_REGISTER_CLASS(BWFetchedTableWithSectionsViewController, "ViewController");

using plat::ui::TableViewRowAnimation;

namespace {

// Lets results objects go into an unordered set. Membership there also uses `==`, so two equal
// objects must give the same hash.
struct ObjectHash {
  size_t operator()(const BWResultsObject& o) const { return o.hash(); }
};

}  // namespace

// The composite holds its delegate weakly and the screen is not shared yet
// while it is made: a small object of its own stands in for it.
class BWFetchedTableWithSectionsViewController::Forwarder : public BWResultsControllerDelegate {
 public:
  explicit Forwarder(BWFetchedTableWithSectionsViewController* owner) : owner_(owner) {}
  void controllerWillChangeContent(BWResultsController& c) override { owner_->controllerWillChangeContent(c); }
  void controllerDidChangeObject(BWResultsController& c, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                 BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    owner_->controllerDidChangeObject(c, o, at, t, to);
  }
  void controllerDidChangeContent(BWResultsController& c) override { owner_->controllerDidChangeContent(c); }

 private:
  // Not owning. The screen owns the forwarder and detaches it from the composite in its
  // destructor.
  BWFetchedTableWithSectionsViewController* owner_;
};

BWFetchedTableWithSectionsViewController::BWFetchedTableWithSectionsViewController(Composite composite)
    : composite_(std::move(composite)), forwarder_(std::make_shared<Forwarder>(this)) {
  if (composite_) composite_->setDelegate(forwarder_);
}

// Wraps one fetch in a composite of a single child, so the rest of the class has one path for one
// or many sections and `frc()` finds its controller in section 0.
BWFetchedTableWithSectionsViewController::BWFetchedTableWithSectionsViewController(
    const std::string& entityName, plat::objectgraph::PredicateRef predicate, Sorts sortDescriptors,
    std::optional<std::vector<std::string>> propertyKeys)
    : BWFetchedTableWithSectionsViewController(BWCompositeResultsController::controllerWithControllers(
          {BWGraphstoreResultsController::create(entityName, std::move(predicate), std::move(sortDescriptors),
                                                 std::move(propertyKeys))})) {}

// Cuts every link that leads back here by raw pointer: the forwarder's owner, and the table's data
// source and delegate. The composite and the table can be held elsewhere and outlive the screen.
BWFetchedTableWithSectionsViewController::~BWFetchedTableWithSectionsViewController() {
  if (composite_) composite_->setDelegate({});
  if (textSizeToken_) plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
  if (isViewLoaded())
    if (auto* table = dynamic_cast<plat::ui::TableView*>(view().get())) {
      table->setDataSource(nullptr);
      table->setTableDelegate(nullptr);
    }
}

// The old composite is detached first, so its later changes are not replayed into a table that
// shows the new one. Passing the same composite again skips that step but still reloads a loaded
// table. Null is allowed and leaves the table with no sections.
void BWFetchedTableWithSectionsViewController::setCompositeResultsController(Composite composite) {
  if (composite_ && composite_ != composite) composite_->setDelegate({});
  composite_ = std::move(composite);
  if (composite_) composite_->setDelegate(forwarder_);
  if (isViewLoaded()) tableView().reloadData();
}

// Throws when there is no composite, when it has no first child, or when that child is of another
// type. The refetch methods all pass through here, so they share this precondition.
std::shared_ptr<BWGraphstoreResultsController> BWFetchedTableWithSectionsViewController::frc() {
  auto first = std::dynamic_pointer_cast<BWGraphstoreResultsController>(controllerForSection(0));
  if (!first) throw std::logic_error("Using the [frc] method assumes a BWGraphstoreResultsController");
  return first;
}

// The unchecked cast relies on `loadView` having installed a table view. A subclass that sets
// another kind of root view has to replace this as well.
plat::ui::TableView& BWFetchedTableWithSectionsViewController::tableView() {
  return static_cast<plat::ui::TableView&>(*view());
}

// ---- Content ----

BWResultsObject BWFetchedTableWithSectionsViewController::objectAtIndexPath(const IndexPath& path) const {
  // Negative values are turned away before the conversion to unsigned, where -1 would become a
  // huge index.
  if (!composite_ || path.section < 0 || path.row < 0) return {};
  return composite_->objectAtIndexPath(BWIndexPath{uint64_t(path.section), uint64_t(path.row)});
}

std::optional<plat::ui::IndexPath> BWFetchedTableWithSectionsViewController::indexPathForObject(
    const BWResultsObject& object) const {
  if (!composite_) return std::nullopt;
  auto p = composite_->indexPathForObject(object);
  if (!p) return std::nullopt;
  return toUI(*p);
}

std::optional<std::vector<plat::ui::IndexPath>> BWFetchedTableWithSectionsViewController::indexPathsForObject(
    const BWResultsObject& object) const {
  if (!composite_) return std::nullopt;
  auto paths = composite_->indexPathsForObject(object);
  if (!paths) return std::nullopt;
  std::vector<IndexPath> out;
  for (const auto& p : *paths) out.push_back(toUI(p));
  return out;
}

std::shared_ptr<BWResultsController> BWFetchedTableWithSectionsViewController::controllerForSection(
    int64_t section) const {
  if (!composite_ || section < 0) return nullptr;
  return composite_->controllerAtIndex(uint64_t(section));
}

// The composite and the table use different "not found" values, one unsigned and one signed, so
// the answer is translated and not merely cast.
int64_t BWFetchedTableWithSectionsViewController::sectionForController(const BWResultsController* controller) const {
  if (!composite_) return kNotFound;
  const uint64_t at = composite_->indexOfController(controller);
  return at == BWResultsController::kNotFound ? kNotFound : int64_t(at);
}

// ---- Hooks ----

std::string BWFetchedTableWithSectionsViewController::reuseIdentifierForRow(const IndexPath&) { return className(); }

std::shared_ptr<plat::ui::TableViewCell> BWFetchedTableWithSectionsViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  return plat::ui::View::make<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
}

void BWFetchedTableWithSectionsViewController::configureCell(plat::ui::TableViewCell&, const BWResultsObject&,
                                                             const IndexPath&) {}

// With true, a section without rows gives no title, and therefore no header view and a header
// height of zero.
bool BWFetchedTableWithSectionsViewController::hideHeaderForEmptySection(int64_t) { return true; }

void BWFetchedTableWithSectionsViewController::contentSizeCategoryDidChange() {
  if (isViewLoaded()) tableView().reloadData();
}

std::optional<plat::ui::EdgeInsets> BWFetchedTableWithSectionsViewController::contentInsetsForSectionHeaderView(
    BWSectionHeaderView&) {
  // The toolkit's views have no layout margins of their own: its default ones.
  return plat::ui::EdgeInsets{kDefaultLayoutMargin, kDefaultLayoutMargin + 4, kDefaultLayoutMargin, kDefaultLayoutMargin};
}

// The single source for header text, view and height, so these agree. It is empty for an unknown
// section, for an empty section whose header is hidden, and for a child without a title.
std::optional<std::string> BWFetchedTableWithSectionsViewController::titleForSection(int64_t section) {
  auto child = controllerForSection(section);
  if (!child) return std::nullopt;
  if (hideHeaderForEmptySection(section) && child->numberOfObjects() == 0) return std::nullopt;
  return child->title();
}

// ---- Refetching ----

void BWFetchedTableWithSectionsViewController::refetchWithPredicate(plat::objectgraph::PredicateRef predicate) {
  frc()->setPredicate(std::move(predicate));
  updateTableAnimated(false);
}

// The table is brought up to date here too, as refetchWithPredicate does.
void BWFetchedTableWithSectionsViewController::refetchWithSortDescriptors(Sorts sorts, bool animated) {
  frc()->setSortDescriptors(std::move(sorts));
  updateTableAnimated(animated);
}

void BWFetchedTableWithSectionsViewController::refetchWithPredicate(plat::objectgraph::PredicateRef predicate,
                                                                    Sorts sorts, bool animated) {
  auto first = frc();
  // Both values are set before the one update, so the table never shows the new predicate in the
  // old order.
  first->setPredicate(std::move(predicate));
  first->setSortDescriptors(std::move(sorts));
  updateTableAnimated(animated);
}

// Fetches again and brings the table along in one of three ways: a full reload, a batch of inserts
// and deletes when the members changed, or a fade of the sections when only the order did.
void BWFetchedTableWithSectionsViewController::updateTableAnimated(bool animated) {
  auto first = frc();
  if (!animated || !isViewLoaded()) {
    // Holds back the row-by-row replay while the controller reloads; the table's own reload then
    // covers everything at once. The flag is taken back on the same path, so the two calls
    // balance.
    setChangeIsUserDriven(true);
    first->reloadData();
    if (isViewLoaded()) tableView().reloadData();
    setChangeIsUserDriven(false);
    return;
  }
  // Must be read before the reload, since the batch is worked out by comparing the list before and
  // after.
  const std::vector<BWResultsObject> old = first->allObjects().value_or(std::vector<BWResultsObject>{});
  first->reloadData();
  const std::vector<BWResultsObject> now = first->allObjects().value_or(std::vector<BWResultsObject>{});
  // Sets make each membership test cheap, so comparing two long lists does not take time in
  // proportion to their product. From A, B, C to B, C, D, row 0 is deleted and row 2 inserted.
  std::unordered_set<BWResultsObject, ObjectHash> oldSet(old.begin(), old.end()), newSet(now.begin(), now.end());
  std::vector<IndexPath> deleted, inserted;
  // Deletions are numbered in the old list, insertions in the new one. Both use section 0, because
  // `frc()` is the first child.
  for (size_t i = 0; i < old.size(); ++i)
    if (!newSet.count(old[i])) deleted.push_back({0, int64_t(i)});
  // Bottom up.
  std::reverse(deleted.begin(), deleted.end());
  for (size_t i = 0; i < now.size(); ++i)
    if (!oldSet.count(now[i])) inserted.push_back({0, int64_t(i)});
  auto& table = tableView();
  const bool same = now == old;
  // An unchanged list also comes this way and runs an empty batch, so the sections do not fade for
  // nothing.
  if (!inserted.empty() || !deleted.empty() || same) {
    table.performBatchUpdates([&] {
      table.insertRows(inserted, TableViewRowAnimation::kNone);
      table.deleteRows(deleted, TableViewRowAnimation::kNone);
    });
    // Rows that stayed keep their cells while their objects may have moved.
    if (!same) reconfigureVisibleCells();
    return;
  }
  // Reached only when the same objects came back in another order, which inserts and deletes
  // cannot express.
  std::vector<int64_t> all;
  for (int64_t s = 0; s < table.numberOfSections(); ++s) all.push_back(s);
  table.performBatchUpdates([&] { table.reloadSections(all, TableViewRowAnimation::kFade); });
}

void BWFetchedTableWithSectionsViewController::reconfigureVisibleCells() {
  auto& table = tableView();
  // Layout comes first, so the visible paths and their cells belong to the table as it is after
  // the batch.
  table.layoutIfNeeded();
  for (const IndexPath& p : table.indexPathsForVisibleRows())
    if (auto cell = table.cellForRow(p)) configureCell(*cell, objectAtIndexPath(p), p);
}

// ---- Change replay ----

void BWFetchedTableWithSectionsViewController::controllerWillChangeContent(BWResultsController&) {
  // The same test stands in all three replay methods. The flag must not change between "will
  // change" and "did change", or `beginUpdates` and `endUpdates` would no longer pair up.
  if (changeIsUserDriven() || !isViewLoaded()) return;
  tableView().beginUpdates();
}

void BWFetchedTableWithSectionsViewController::controllerDidChangeObject(BWResultsController&,
                                                                         const BWResultsObject& object,
                                                                         std::optional<BWIndexPath> indexPath,
                                                                         BWResultsChangeType type,
                                                                         std::optional<BWIndexPath> newIndexPath) {
  if (changeIsUserDriven() || !isViewLoaded()) return;
  auto& table = tableView();
  switch (type) {
    case BWResultsChangeType::kInsert:
      // The position after the change counts for an insert, the position before it for a delete. A
      // missing one means there is no row to act on.
      if (newIndexPath) table.insertRows({toUI(*newIndexPath)}, TableViewRowAnimation::kFade);
      break;
    case BWResultsChangeType::kDelete:
      if (indexPath) table.deleteRows({toUI(*indexPath)}, TableViewRowAnimation::kFade);
      break;
    case BWResultsChangeType::kMove:
      // A move is replayed as a delete at the old place and an insert at the new one, without
      // animation. The inserted row gets its cell from `cellForRow`, so it is configured with the
      // current values.
      if (indexPath) table.deleteRows({toUI(*indexPath)}, TableViewRowAnimation::kNone);
      if (newIndexPath) table.insertRows({toUI(*newIndexPath)}, TableViewRowAnimation::kNone);
      break;
    case BWResultsChangeType::kUpdate: {
      if (!indexPath || !object) break;
      const IndexPath at = toUI(*indexPath);
      const auto visible = table.indexPathsForVisibleRows();
      // A row off screen needs nothing now: `cellForRow` configures it from the current object
      // when it scrolls into view.
      if (std::find(visible.begin(), visible.end(), at) == visible.end()) break;
      // The existing cell is filled in again in place, so an update does not replace the row or
      // animate it.
      if (auto cell = table.cellForRow(at)) configureCell(*cell, object, at);
      break;
    }
  }
}

void BWFetchedTableWithSectionsViewController::controllerDidChangeContent(BWResultsController& controller) {
  if (changeIsUserDriven() || !isViewLoaded()) return;
  const int64_t section = sectionForController(&controller);
  // A controller that is not one of the composite's children has no header to refresh, but the
  // batch still has to be closed.
  if (section != kNotFound) reloadHeaderForSection(section);
  tableView().endUpdates();
}

// The batch's end asks every section's header height again and makes a
// header that was hidden; a header on screen is told its new title here.
void BWFetchedTableWithSectionsViewController::reloadHeaderForSection(int64_t section) {
  auto header = std::dynamic_pointer_cast<BWTableSectionHeaderView>(tableView().headerViewForSection(section));
  // Null for a header that is not on screen, or for one of another class, such as a subclass's
  // own.
  if (!header) return;
  header->setText(titleForSection(section).value_or(""));
}

// ---- Swipes ----

void BWFetchedTableWithSectionsViewController::willBeginEditingRow(const IndexPath&) {
  // Set before `setEditing` and cleared only after it in the method below, so an override of
  // `setEditing` sees the flag during both calls and can tell a swipe from ordinary editing.
  inSwipeToDeleteMode_ = true;
  setEditing(true, true);
}

void BWFetchedTableWithSectionsViewController::didEndEditingRow(const IndexPath&) {
  setEditing(false, true);
  inSwipeToDeleteMode_ = false;
}

// ---- Table ----

int64_t BWFetchedTableWithSectionsViewController::numberOfSections(plat::ui::TableView&) {
  return composite_ ? int64_t(composite_->controllers().size()) : 0;
}

int64_t BWFetchedTableWithSectionsViewController::numberOfRows(plat::ui::TableView&, int64_t section) {
  if (!composite_ || section < 0) return 0;
  return int64_t(composite_->numberOfObjectsInSection(uint64_t(section)));
}

std::shared_ptr<plat::ui::TableViewCell> BWFetchedTableWithSectionsViewController::cellForRow(
    plat::ui::TableView& table, const IndexPath& path) {
  const std::string identifier = reuseIdentifierForRow(path);
  auto cell = table.dequeueReusableCell(identifier);
  if (!cell) cell = newCellInstanceWithReuseIdentifier(identifier);
  // Runs for new and reused cells alike. A reused cell still carries its last row's content, so
  // `configureCell` has to set everything it may ever change, including the empty case.
  configureCell(*cell, objectAtIndexPath(path), path);
  return cell;
}

std::string BWFetchedTableWithSectionsViewController::titleForHeader(plat::ui::TableView&, int64_t section) {
  return titleForSection(section).value_or("");
}

plat::ui::ViewRef BWFetchedTableWithSectionsViewController::viewForHeader(plat::ui::TableView& table, int64_t section) {
  const std::string title = titleForSection(section).value_or("");
  // No view for a section without a title; `heightForHeader` answers 0 for the same sections, so
  // no gap is left.
  if (title.empty()) return nullptr;
  // Relies on the class registered under this identifier in `viewDidLoad`.
  auto header = std::dynamic_pointer_cast<BWTableSectionHeaderView>(
      table.dequeueReusableHeaderFooterView(kHeaderReuseIdentifier));
  if (!header) return nullptr;
  header->setText(title);
  header->sectionHeaderView()->setBackdropGroupName(ViewControllerRWAdditions::backdropGroupName(*this));
  // The pointer shares ownership with the screen but points at its delegate base. It needs
  // `self()`, so the screen must already be held by a shared pointer when headers are made.
  header->sectionHeaderView()->setDelegate(
      std::shared_ptr<BWSectionHeaderViewDelegate>(self(), static_cast<BWSectionHeaderViewDelegate*>(this)));
  return header;
}

std::optional<double> BWFetchedTableWithSectionsViewController::heightForHeader(plat::ui::TableView&, int64_t section) {
  return titleForSection(section).value_or("").empty() ? 0.0 : BWTableSectionHeaderView::height();
}

// ---- View ----

void BWFetchedTableWithSectionsViewController::loadView() {
  auto table = plat::ui::View::make<plat::ui::TableView>(plat::ui::Screen::main().bounds());
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  // The table gets plain pointers to the screen, which is why the destructor sets both back to
  // null.
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWFetchedTableWithSectionsViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  tableView().registerHeaderFooter(kHeaderReuseIdentifier, [](const std::string& identifier) {
    return plat::ui::View::make<BWTableSectionHeaderView>(identifier);
  });
  // The token doubles as a marker, so a second load of the view does not add a second observer and
  // reload the table twice for each change of text size.
  if (!textSizeToken_) {
    // Held weakly, so the notification centre does not keep the screen alive; a notification that
    // arrives after the screen has gone does nothing.
    std::weak_ptr<ViewController> weak = self();
    textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
        plat::ui::kContentSizeCategoryDidChangeNotification, [weak](const std::string&, const plat::ValueRef&) {
          if (auto screen = weak.lock())
            static_cast<BWFetchedTableWithSectionsViewController&>(*screen).contentSizeCategoryDidChange();
        });
  }
}
