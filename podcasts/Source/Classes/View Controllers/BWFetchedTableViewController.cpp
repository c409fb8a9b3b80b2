/*
 * Keeps a table in step with one fetched list of library objects. The results controller holds a
 * flat list; regroup cuts it into sections_, and the data source methods and both index path
 * conversions read those sections, so regroup has to follow whatever changes the list. Changes
 * arrive two ways: the controller's delegate calls carry saved changes into the table, and the
 * refetch methods store new settings and let updateTableAnimated work out the difference. The
 * user-driven counter keeps the first way off the table while other code is changing it.
 */
#include "podcasts/Source/Classes/View Controllers/BWFetchedTableViewController.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWFetchedTableViewController, "ViewController");

using plat::objectgraph::ResultsChangeType;
using plat::ui::TableViewRowAnimation;
using plat::objectgraph::ObjectRef;
using plat::ui::View;

namespace {

// The text of a key path's value ("podcast.title"): to-one steps, then an attribute.
std::string sectionKey(const ObjectRef& object, const std::string& keyPath) {
  ObjectRef at = object;
  size_t begin = 0;
  // For "podcast.title" the first dot is at 7: the loop follows "podcast", sets begin to 8, finds
  // no further dot and leaves "title" for stringValue. A missing relationship ends the walk, and
  // the object is grouped under the empty name.
  for (size_t dot = keyPath.find('.'); at && dot != std::string::npos; dot = keyPath.find('.', begin)) {
    at = at->toOne(keyPath.substr(begin, dot - begin));
    begin = dot + 1;
  }
  return at ? at->stringValue(keyPath.substr(begin)) : std::string();
}

}  // namespace

BWFetchedTableViewController::BWFetchedTableViewController(std::string entityName, PredicateRef predicate, Sorts sorts)
    : entityName_(std::move(entityName)), predicate_(std::move(predicate)), sorts_(std::move(sorts)) {
  setRestorationIdentifier(className());
}

// The button and the controller are shared objects and can outlive the screen, so both let go of
// it here.
BWFetchedTableViewController::~BWFetchedTableViewController() {
  if (editButtonItem_) editButtonItem_->setAction(nullptr);
  if (frc_) frc_->setDelegate(nullptr);
}

// Records the key path in force now, which hasSectionNameKeyPathChanged later compares with the
// wanted one. No delegate is set here: a caller with its own controller has to do that. A null
// controller leaves no sections.
void BWFetchedTableViewController::setFrc(std::shared_ptr<FRC> frc) {
  frc_ = std::move(frc);
  frcSectionNameKeyPath_ = sectionNameKeyPath_;
  regroup();
}

plat::ui::TableView& BWFetchedTableViewController::tableView() {
  // The cast is valid because loadView installs a TableView; a subclass that overrides loadView
  // must do the same.
  return static_cast<plat::ui::TableView&>(*view());
}

std::shared_ptr<plat::objectgraph::FetchedResultsControllerDelegate> BWFetchedTableViewController::delegateRef() {
  // Shares ownership with the screen itself while pointing at its delegate part, so no second
  // owner count is created for the same object.
  return std::shared_ptr<FetchedResultsControllerDelegate>(self(), this);
}

void BWFetchedTableViewController::reportFailure(const plat::Status& status) {
  // Logged without raising: on the main queue a raise would end the process.
  ErrorBWAdditions::logAndThrow(BWError::fromStatus(status), false, true);
}

plat::objectgraph::FetchRequest BWFetchedTableViewController::fetchRequestInManagedObjectContext(
    plat::objectgraph::ObjectContext&) {
  plat::objectgraph::FetchRequest request(entityName_);
  request.sortDescriptors = sorts_;
  if (predicate_) request.predicate = predicate_;
  return request;
}

void BWFetchedTableViewController::initializeFrc() {
  // Safe to call repeatedly: appearance, state restoration and a changed key path all come through
  // here, and an existing controller is kept.
  if (frc_) return;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  auto frc = FRC::create(fetchRequestInManagedObjectContext(*ctx), ctx);
  frc->setDelegate(delegateRef());
  if (plat::Status s = frc->performFetch(); !s.ok()) {
    // Detached and dropped, so frc_ stays null and the next appearance tries the fetch again.
    frc->setDelegate(nullptr);
    reportFailure(s);
    return;
  }
  setFrc(std::move(frc));
}

// Rebuilds the sections from the current list. Without a key path there is one section, even for
// an empty list; with one, an empty list has no sections.
void BWFetchedTableViewController::regroup() {
  sections_.clear();
  if (!frc_) return;
  const auto& objects = frc_->fetchedObjects();
  if (frcSectionNameKeyPath_.empty()) {
    sections_.push_back({sectionName_, 0, objects.size()});
    return;
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    std::string key = sectionKey(objects[i], frcSectionNameKeyPath_);
    // A section opens where the key differs from the one before. Keys A, A, B give A with start 0
    // and count 2, then B with start 2 and count 1. Unsorted keys A, B, A would give three
    // sections, two of them named A.
    if (sections_.empty() || sections_.back().name != key) sections_.push_back({std::move(key), i, 0});
    ++sections_.back().count;
  }
}

std::vector<ObjectRef> BWFetchedTableViewController::fetchedObjects() const {
  return frc_ ? frc_->fetchedObjects() : std::vector<ObjectRef>();
}

ObjectRef BWFetchedTableViewController::objectAtIndexPath(const IndexPath& path) const {
  if (!frc_ || path.section < 0 || size_t(path.section) >= sections_.size()) return nullptr;
  const Section& s = sections_[size_t(path.section)];
  if (path.row < 0 || size_t(path.row) >= s.count) return nullptr;
  // Adds the row to the section's start: with sections of 2 and 1 objects, section 1 row 0 is
  // object 2 of the flat list.
  return frc_->fetchedObjects()[s.start + size_t(path.row)];
}

// The reverse of objectAtIndexPath: the controller gives a flat row, and the section whose range
// holds it turns flat row 2 into section 1, row 0 when section 0 has two objects.
std::optional<plat::ui::IndexPath> BWFetchedTableViewController::indexPathForObject(const ObjectRef& object) const {
  if (!frc_) return std::nullopt;
  auto flat = frc_->indexPathForObject(object);
  if (!flat) return std::nullopt;
  for (size_t s = 0; s < sections_.size(); ++s)
    if (flat->row >= sections_[s].start && flat->row < sections_[s].start + sections_[s].count)
      return IndexPath{int64_t(s), int64_t(flat->row - sections_[s].start)};
  return std::nullopt;
}

void BWFetchedTableViewController::refetchWithPredicate(PredicateRef predicate) {
  // The controller gets its copy first, because the next line moves the argument away.
  if (frc_) frc_->setPredicate(predicate);
  predicate_ = std::move(predicate);
  updateTableAnimated(true);
}

void BWFetchedTableViewController::refetchWithSortDescriptors(Sorts sorts, bool animated) {
  if (frc_) frc_->setSortDescriptors(sorts);
  sorts_ = std::move(sorts);
  updateTableAnimated(animated);
}

void BWFetchedTableViewController::refetchWithPredicate(PredicateRef predicate, Sorts sorts, bool animated) {
  if (frc_) {
    frc_->setPredicate(predicate);
    frc_->setSortDescriptors(sorts);
  }
  predicate_ = std::move(predicate);
  sorts_ = std::move(sorts);
  updateTableAnimated(animated);
}

bool BWFetchedTableViewController::hasSectionNameKeyPathChanged() const {
  return frcSectionNameKeyPath_ != sectionNameKeyPath_;
}

// Picks one of four ways to show a new result: swap all sections when the key path changed,
// reload, apply the rows that came and went, or fade the sections when just the order differs. The
// key path is checked first, since a new one needs a new controller.
void BWFetchedTableViewController::updateTableAnimated(bool animatedFlag) {
  // Before the first appearance there is no controller: the values wait for it.
  if (!frc_) return;
  bool keyPathChanged = false;
  if (hasSectionNameKeyPathChanged()) {
    frc_->setDelegate(nullptr);
    frc_.reset();
    // Read before initializeFrc rebuilds sections_, because the batch must delete the sections the
    // table has now. With one old section and three new ones it deletes 0 and inserts 0, 1 and 2.
    const int64_t shown = isViewLoaded() ? tableView().numberOfSections() : 0;
    initializeFrc();
    keyPathChanged = true;
    if (!frc_) {
      if (isViewLoaded()) tableView().reloadData();
      return;
    }
    const bool animated = animatedFlag && rowAnimation_ != TableViewRowAnimation::kNone;
    if (animated && isViewLoaded()) {
      std::vector<int64_t> old, now;
      for (int64_t s = 0; s < shown; ++s) old.push_back(s);
      for (size_t s = 0; s < sections_.size(); ++s) now.push_back(int64_t(s));
      tableView().performBatchUpdates([&] {
        tableView().deleteSections(old, TableViewRowAnimation::kFade);
        tableView().insertSections(now, TableViewRowAnimation::kFade);
      });
      return;
    }
  }
  const bool animated = animatedFlag && rowAnimation_ != TableViewRowAnimation::kNone;
  // Animated over several sections, the rows of section 0 would not name the
  // table's rows: the table is reloaded instead.
  if (!animated || keyPathChanged || sections_.size() > 1) {
    // Raised around the fetch so that a delegate call arriving during it leaves the table to the
    // reload below. It is lowered on success and failure alike, as the counter must balance.
    setChangeIsUserDriven(true);
    plat::Status s = frc_->performFetch();
    regroup();
    if (s.ok() && isViewLoaded()) tableView().reloadData();
    setChangeIsUserDriven(false);
    if (!s.ok()) reportFailure(s);
    return;
  }
  // A copy, since the fetch replaces the controller's list. It also keeps the old objects alive,
  // so the pointers used as keys below cannot be reused by new ones.
  const std::vector<ObjectRef> old = frc_->fetchedObjects();
  std::unordered_map<const plat::objectgraph::ManagedObject*, size_t> oldIndex;
  for (size_t i = 0; i < old.size(); ++i) oldIndex.emplace(old[i].get(), i);
  if (plat::Status s = frc_->performFetch(); !s.ok()) {
    reportFailure(s);
    return;
  }
  regroup();
  const std::vector<ObjectRef>& now = frc_->fetchedObjects();
  std::unordered_set<const plat::objectgraph::ManagedObject*> newSet;
  for (const auto& o : now) newSet.insert(o.get());
  // Deleted rows carry positions in the old list and inserted rows positions in the new one. From
  // a, b, c to c, d, b this deletes row 0 and inserts row 1.
  std::vector<IndexPath> deleted, inserted;
  for (size_t i = 0; i < old.size(); ++i)
    if (!newSet.count(old[i].get())) deleted.push_back({0, int64_t(i)});
  for (size_t i = 0; i < now.size(); ++i)
    if (!oldIndex.count(now[i].get())) inserted.push_back({0, int64_t(i)});
  if (!isViewLoaded()) return;
  auto& table = tableView();
  const bool same = now == old;
  if (!inserted.empty() || !deleted.empty() || same) {
    table.performBatchUpdates([&] {
      table.insertRows(inserted, rowAnimation_);
      table.deleteRows(deleted, rowAnimation_);
    });
    // Rows that stayed keep their cells: they show their new objects.
    if (!same) {
      // The batch knows nothing of rows that changed order among themselves. From a, b, c to c, d,
      // b it leaves b, d, c on the table, and this pass puts c in row 0 and b in row 2.
      for (const IndexPath& p : table.indexPathsForVisibleRows())
        if (auto cell = table.cellForRow(p)) configureCell(*cell, objectAtIndexPath(p), p);
    }
  } else {
    // Reached when the same objects came back in another order, which gives no rows to insert or
    // delete.
    std::vector<int64_t> all;
    for (int64_t s = 0; s < table.numberOfSections(); ++s) all.push_back(s);
    table.performBatchUpdates([&] { table.reloadSections(all, TableViewRowAnimation::kFade); });
  }
}

void BWFetchedTableViewController::reloadVisibleCellsWithAnimation(TableViewRowAnimation animation) {
  tableView().reloadRows(tableView().indexPathsForVisibleRows(), animation);
}

// One identifier for the whole table, so any reused cell fits any row. A subclass with several
// kinds of cell has to tell them apart here.
std::string BWFetchedTableViewController::reuseIdentifierForRow(const IndexPath&) { return className(); }

std::shared_ptr<plat::ui::TableViewCell> BWFetchedTableViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  return std::make_shared<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
}

void BWFetchedTableViewController::configureCell(plat::ui::TableViewCell&, const ObjectRef&, const IndexPath&) {}

std::shared_ptr<plat::ui::RefreshControl> BWFetchedTableViewController::refreshControl() {
  return tableView().refreshControl();
}

void BWFetchedTableViewController::setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) {
  auto current = tableView().refreshControl();
  // Setting the same control again returns early, so a refresh in progress is not ended.
  if (current == control) return;
  if (current && current->isRefreshing()) current->endRefreshing();
  tableView().setRefreshControl(std::move(control));
}

void BWFetchedTableViewController::willBeginEditingRow(const IndexPath&) {
  // Set before editing starts and cleared after it ends, so a setEditing override sees the flag in
  // both calls and can tell a swipe from the edit button.
  inSwipeToDeleteMode_ = true;
  setEditing(true, true);
}

void BWFetchedTableViewController::didEndEditingRow(const IndexPath&) {
  setEditing(false, true);
  inSwipeToDeleteMode_ = false;
}

int64_t BWFetchedTableViewController::numberOfSections(plat::ui::TableView&) { return int64_t(sections_.size()); }

int64_t BWFetchedTableViewController::numberOfRows(plat::ui::TableView&, int64_t section) {
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  return int64_t(sections_[size_t(section)].count);
}

std::shared_ptr<plat::ui::TableViewCell> BWFetchedTableViewController::cellForRow(plat::ui::TableView& table,
                                                                                   const IndexPath& path) {
  const std::string identifier = reuseIdentifierForRow(path);
  auto cell = table.dequeueReusableCell(identifier);
  if (!cell) cell = newCellInstanceWithReuseIdentifier(identifier);
  // Runs for reused cells too, which still hold another row's content. The object is null when the
  // path lies outside the sections, so overrides must allow for that.
  configureCell(*cell, objectAtIndexPath(path), path);
  return cell;
}

void BWFetchedTableViewController::commitEditing(plat::ui::TableView&, plat::ui::TableViewCellEditingStyle style,
                                                 const IndexPath& path) {
  if (style != plat::ui::TableViewCellEditingStyle::kDelete || !frc_) return;
  ObjectRef object = objectAtIndexPath(path);
  auto ctx = frc_->context();
  if (!object || !ctx) return;
  // The row is not removed here. Deleting and saving changes the controller's results, and its
  // delegate calls take the row out of the table.
  ctx->deleteObject(object);
  ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
}

void BWFetchedTableViewController::controllerWillChangeContent(FRC&) {
  // The same conditions decide about endUpdates in controllerDidChangeContent. The user-driven
  // state must not change within a batch, or the two calls would no longer pair.
  if (changeIsUserDriven() || !isViewLoaded() || !frcSectionNameKeyPath_.empty()) return;
  tableView().beginUpdates();
}

void BWFetchedTableViewController::controllerDidChangeObject(FRC&, const ObjectRef& object,
                                                             std::optional<plat::objectgraph::IndexPath> indexPath,
                                                             ResultsChangeType type,
                                                             std::optional<plat::objectgraph::IndexPath> newIndexPath) {
  if (!changeIsUserDriven() && isViewLoaded() && frcSectionNameKeyPath_.empty()) {
    auto& table = tableView();
    constexpr auto kNone = TableViewRowAnimation::kNone;
    switch (type) {
      case ResultsChangeType::kInsert:
        if (newIndexPath) table.insertRows({tablePath(*newIndexPath)}, kNone);
        break;
      case ResultsChangeType::kDelete:
        if (indexPath) table.deleteRows({tablePath(*indexPath)}, kNone);
        break;
      case ResultsChangeType::kMove:
        // Two separate steps with two numberings: the old path names the row before the batch, the
        // new path its place afterwards.
        if (indexPath) table.deleteRows({tablePath(*indexPath)}, kNone);
        if (newIndexPath) table.insertRows({tablePath(*newIndexPath)}, kNone);
        break;
      case ResultsChangeType::kUpdate:
        if (indexPath)
          if (auto cell = table.cellForRow(tablePath(*indexPath))) configureCell(*cell, object, tablePath(*indexPath));
        break;
    }
  }
  didHandleChangedObject(object, type);
}

void BWFetchedTableViewController::controllerDidChangeContent(FRC&) {
  // Comes before endUpdates, because the table then asks for its row counts, and these must
  // already include the batch's insertions and deletions.
  regroup();
  if (!changeIsUserDriven() && isViewLoaded()) {
    if (frcSectionNameKeyPath_.empty())
      tableView().endUpdates();
    else
      tableView().reloadData();
  }
  didHandleChangeContent();
}

void BWFetchedTableViewController::encodeRestorableState(plat::Value::Dict&) {}

// Restores nothing from the state itself; the fetch runs early so that restored paths have objects
// to refer to.
void BWFetchedTableViewController::decodeRestorableState(const plat::ValueRef&) { initializeFrc(); }

void BWFetchedTableViewController::loadView() {
  auto table = View::make<plat::ui::TableView>(plat::ui::Screen::main().bounds());
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  // The table gets plain pointers to the screen, which holds the table as its view.
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWFetchedTableViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Kept so the destructor can clear the button's action.
  editButtonItem_ = editButtonItem();
}

void BWFetchedTableViewController::viewWillAppear(bool animated) {
  // Fetched before the base class handles the appearance, so sections_ is filled by then. On later
  // appearances the existing controller stays.
  initializeFrc();
  ViewController::viewWillAppear(animated);
}
