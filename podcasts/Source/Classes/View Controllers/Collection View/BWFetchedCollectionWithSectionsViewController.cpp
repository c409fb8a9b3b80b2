/*
 * Feeds a collection view from a copy of a composite controller's objects and turns the children's
 * change callbacks into one batch update. The composite reports through the forwarder to the
 * will-change, did-change-object and did-change-content callbacks, which share a depth counter and
 * a change list under one lock. When the depth returns to zero, the list goes to the batch, which
 * rebuilds the copy and then edits the collection view. Item counts, cells and header sizes are
 * answered from that copy, while header titles are asked of the composite directly. Subclasses
 * shape the result through the virtual hooks for cells, headers and the moments around a batch.
 */
#include "podcasts/Source/Classes/View Controllers/Collection View/BWFetchedCollectionWithSectionsViewController.h"

#include <algorithm>

#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewControllerRWAdditions.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"
#include "podcasts/Source/Classes/Views/BWCollectionSectionHeaderView.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewCell.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

PLAT_UI_REGISTER_CLASS(BWFetchedCollectionWithSectionsViewController, "ViewController");

using plat::ui::IndexPath;

namespace {

IndexPath toUI(const BWIndexPath& p) { return {int64_t(p.section), int64_t(p.row)}; }

// Makes an optional path printable for the log, so a change without an old or a new path can still
// be reported.
std::string describe(const std::optional<BWIndexPath>& p) {
  return p ? toUI(*p).toString() : std::string("(null)");
}

bool contains(const std::vector<IndexPath>& paths, const IndexPath& p) {
  return std::find(paths.begin(), paths.end(), p) != paths.end();
}

}  // namespace

// The composite holds its delegate weakly and the screen is not yet shared
// while it is made, so a small object of its own stands in for it.
class BWFetchedCollectionWithSectionsViewController::Forwarder : public BWResultsControllerDelegate {
 public:
  // A plain pointer is enough because the screen owns the forwarder and its destructor detaches
  // the composite before its members go.
  explicit Forwarder(BWFetchedCollectionWithSectionsViewController* owner) : owner_(owner) {}
  void controllerWillChangeContent(BWResultsController& c) override { owner_->controllerWillChangeContent(c); }
  void controllerDidChangeObject(BWResultsController& c, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                 BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    owner_->controllerDidChangeObject(c, o, at, t, to);
  }
  void controllerDidChangeContent(BWResultsController& c) override { owner_->controllerDidChangeContent(c); }

 private:
  BWFetchedCollectionWithSectionsViewController* owner_;
};

BWFetchedCollectionWithSectionsViewController::BWFetchedCollectionWithSectionsViewController(
    std::shared_ptr<BWCompositeResultsController> composite)
    : BWFetchedCollectionWithSectionsViewController(std::make_shared<BWCollectionViewFlowLayout>(),
                                                    std::move(composite)) {}

// The forwarder is made in the initializer list because the setter called in the body passes it on
// as the delegate. Calls to virtual methods from here reach this class's versions, so a subclass's
// own reloadDataSource does not run during construction.
BWFetchedCollectionWithSectionsViewController::BWFetchedCollectionWithSectionsViewController(
    std::shared_ptr<plat::ui::CollectionViewLayout> layout, std::shared_ptr<BWCompositeResultsController> composite)
    : layout_(std::move(layout)), forwarder_(std::make_shared<Forwarder>(this)) {
  setCompositeResultsController(std::move(composite));
}

BWFetchedCollectionWithSectionsViewController::~BWFetchedCollectionWithSectionsViewController() {
  // The composite is shared and may outlive the screen, so its link to the forwarder is cut here.
  if (composite_) composite_->setDelegate({});
  if (isViewLoaded())
    if (auto* cv = dynamic_cast<plat::ui::CollectionView*>(view().get())) {
      // The collection view was given plain pointers to this screen in loadView. Someone else may
      // still hold the view, so both are cleared.
      cv->setDataSource(nullptr);
      cv->setCollectionDelegate(nullptr);
    }
}

const std::shared_ptr<BWCompositeResultsController>& BWFetchedCollectionWithSectionsViewController::
    compositeResultsController() {
  // Goes through the setter so that the empty composite gets its delegate and the snapshot is
  // rebuilt, just as for one passed in.
  if (!composite_) setCompositeResultsController(BWCompositeResultsController::controllerWithControllers({}));
  return composite_;
}

void BWFetchedCollectionWithSectionsViewController::setCompositeResultsController(
    std::shared_ptr<BWCompositeResultsController> composite) {
  // Setting the composite already in place does nothing: the snapshot is not taken again and the
  // collection view is not reloaded. This also covers a null composite passed to the constructor.
  if (composite == composite_) return;
  // The old composite is detached first, otherwise its later changes would be applied to a
  // snapshot that no longer comes from it.
  if (composite_) composite_->setDelegate({});
  composite_ = std::move(composite);
  if (composite_) composite_->setDelegate(forwarder_);
  // The snapshot must be rebuilt before reloadData, because the collection view's questions about
  // counts and cells are answered from it.
  reloadDataSource();
  if (isViewLoaded()) collectionView()->reloadData();
}

std::shared_ptr<plat::ui::CollectionView> BWFetchedCollectionWithSectionsViewController::collectionView() {
  // Null when a subclass installs a view that is not a collection view; callers here use the
  // result without checking it.
  return std::dynamic_pointer_cast<plat::ui::CollectionView>(view());
}

std::shared_ptr<plat::ui::CollectionView> BWFetchedCollectionWithSectionsViewController::makeCollectionView(
    plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout) {
  return plat::ui::View::make<BWCollectionView>(frame, std::move(layout));
}

void BWFetchedCollectionWithSectionsViewController::loadView() {
  auto cv = makeCollectionView(plat::ui::Screen::main().bounds(), layout_);
  cv->setDataSource(this);
  cv->setCollectionDelegate(this);
  setView(cv);
}

void BWFetchedCollectionWithSectionsViewController::viewDidLoad() {
  view()->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  registerCollectionViewClasses();
}

// An override must keep the two default identifiers registered unless it also replaces the code
// that dequeues with them.
void BWFetchedCollectionWithSectionsViewController::registerCollectionViewClasses() {
  auto cv = collectionView();
  cv->registerCell(kDefaultCellIdentifier, [] { return plat::ui::View::make<BWCollectionViewCell>(); });
  cv->registerSupplementaryView(plat::ui::kCollectionElementKindSectionHeader, kDefaultHeaderIdentifier,
                                [] { return plat::ui::View::make<BWCollectionSectionHeaderView>(); });
}

// ---- The snapshot ----

void BWFetchedCollectionWithSectionsViewController::reloadDataSource() {
  // Built aside and moved into place at the end, so the previous snapshot stays whole while the
  // children are read.
  std::vector<std::vector<BWResultsObject>> sections;
  if (composite_)
    for (const auto& child : composite_->controllers()) {
      // Tested before the general case because these rows have a count but no objects. A count of
      // 3 gives a section of three empty objects, which still counts as filled.
      if (auto* null = dynamic_cast<BWNullResultsController*>(child.get())) {
        sections.emplace_back(null->numberOfObjects(), BWResultsObject());
        continue;
      }
      // A missing child, or one that returns no list, still adds an empty section. Skipping it
      // would shift later sections away from their child's index.
      auto all = child ? child->allObjects() : std::nullopt;
      sections.push_back(all ? std::move(*all) : std::vector<BWResultsObject>{});
    }
  sections_ = std::move(sections);
}

BWResultsObject BWFetchedCollectionWithSectionsViewController::objectAtIndexPath(const IndexPath& ip) const {
  // Negative values are refused before the casts, which would turn them into huge unsigned
  // numbers. An out-of-range path gives the same empty object as a placeholder row, so callers
  // cannot tell the two apart.
  if (ip.section < 0 || ip.row < 0 || size_t(ip.section) >= sections_.size()) return {};
  const auto& section = sections_[size_t(ip.section)];
  return size_t(ip.row) < section.size() ? section[size_t(ip.row)] : BWResultsObject();
}

// Gives at most one path per section, the first match, in rising section order. An object at row 2
// of section 0 and row 0 of section 1 yields (0,2) and (1,0).
std::vector<IndexPath> BWFetchedCollectionWithSectionsViewController::indexPathsForObject(
    const BWResultsObject& object) const {
  std::vector<IndexPath> paths;
  for (size_t s = 0; s < sections_.size(); ++s) {
    auto it = std::find(sections_[s].begin(), sections_[s].end(), object);
    if (it != sections_[s].end()) paths.push_back({int64_t(s), int64_t(it - sections_[s].begin())});
  }
  return paths;
}

// When several sections hold the object, the path in the lowest one wins.
std::optional<IndexPath> BWFetchedCollectionWithSectionsViewController::indexPathForObject(
    const BWResultsObject& object) const {
  auto paths = indexPathsForObject(object);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

// ---- Hooks ----

std::string BWFetchedCollectionWithSectionsViewController::reuseIdentifierForItemAtIndexPath(const IndexPath&) {
  return kDefaultCellIdentifier;
}

void BWFetchedCollectionWithSectionsViewController::configureReusableView(plat::ui::CollectionView& view,
                                                                          plat::ui::CollectionReusableView& reusable,
                                                                          const std::string& kind,
                                                                          const IndexPath& ip) {
  if (kind != plat::ui::kCollectionElementKindSectionHeader) return;
  // A reusable view of another class is left untouched, so a subclass that registers its own
  // header type has to configure it in an override.
  auto* header = dynamic_cast<BWCollectionSectionHeaderView*>(&reusable);
  if (!header) return;
  header->setDelegate(std::dynamic_pointer_cast<BWSectionHeaderViewDelegate>(self()));
  header->setBackdropGroupName(ViewControllerRWAdditions::backdropGroupName(*this));
  // A missing title is written as empty text, since a reused header may still carry the title of
  // another section.
  header->textLabel()->setText(titleForHeaderInSection(view, ip.section).value_or(""));
  header->setNeedsLayoutOfHeader();
}

// The title comes from the live child at this index, not from the snapshot. It is absent without a
// composite, for a negative section or for a missing child.
std::optional<std::string> BWFetchedCollectionWithSectionsViewController::titleForHeaderInSection(
    plat::ui::CollectionView&, int64_t section) {
  if (!composite_ || section < 0) return std::nullopt;
  auto child = composite_->controllerAtIndex(uint64_t(section));
  return child ? child->title() : std::nullopt;
}

bool BWFetchedCollectionWithSectionsViewController::hideHeaderForEmptySection(int64_t) { return true; }

// ---- Data source ----

int64_t BWFetchedCollectionWithSectionsViewController::numberOfSections(plat::ui::CollectionView&) {
  return int64_t(sections_.size());
}

int64_t BWFetchedCollectionWithSectionsViewController::numberOfItems(plat::ui::CollectionView&, int64_t section) {
  // An unknown section reports zero items instead of reading outside the snapshot.
  return section >= 0 && size_t(section) < sections_.size() ? int64_t(sections_[size_t(section)].size()) : 0;
}

std::shared_ptr<plat::ui::CollectionViewCell> BWFetchedCollectionWithSectionsViewController::cellForItem(
    plat::ui::CollectionView& view, const IndexPath& ip) {
  auto cell = view.dequeueReusableCell(reuseIdentifierForItemAtIndexPath(ip), ip);
  // The object passed on is empty for a placeholder row, so an override of configureCell must cope
  // with that.
  configureCell(view, cell.get(), objectAtIndexPath(ip), ip);
  return cell;
}

std::shared_ptr<plat::ui::CollectionReusableView> BWFetchedCollectionWithSectionsViewController::
    viewForSupplementaryElement(plat::ui::CollectionView& view, const std::string& kind, const IndexPath& ip) {
  if (kind != plat::ui::kCollectionElementKindSectionHeader) return nullptr;
  auto header = view.dequeueReusableSupplementaryView(kind, kDefaultHeaderIdentifier, ip);
  if (header) configureReusableView(view, *header, kind, ip);
  return header;
}

std::optional<plat::image::Size> BWFetchedCollectionWithSectionsViewController::referenceSizeForHeader(
    plat::ui::CollectionView& view, plat::ui::CollectionViewFlowLayout&, int64_t section) {
  // Placeholder rows count as objects here, so a section made of them shows its header even though
  // it has no real content.
  const bool hasObjects = section >= 0 && size_t(section) < sections_.size() && !sections_[size_t(section)].empty();
  if (hasObjects || !hideHeaderForEmptySection(section))
    return plat::image::Size{view.frame().size.width, BWCollectionSectionHeaderView::height()};
  return plat::image::Size{0, 0};
}

// ---- Change passes ----

void BWFetchedCollectionWithSectionsViewController::controllerWillChangeContent(BWResultsController&) {
  // The lock is recursive because hooks run while it is held and may lead back into these
  // callbacks on the same thread.
  std::lock_guard guard(lock_);
  // Only the outermost pass starts a fresh list. For two overlapping passes the depth runs 1, 2,
  // 1, 0, and both write to the list made at the first step.
  if (frcState_ == 0) changes_ = BWFRCChanges{};
  ++frcState_;
}

void BWFetchedCollectionWithSectionsViewController::controllerDidChangeObject(BWResultsController&,
                                                                              const BWResultsObject& object,
                                                                              std::optional<BWIndexPath> at,
                                                                              BWResultsChangeType type,
                                                                              std::optional<BWIndexPath> to) {
  std::lock_guard guard(lock_);
  // A change outside any pass has no list to go to.
  BWFRCChanges ignored;
  BWFRCChanges& list = changes_ ? *changes_ : ignored;
  bool update = false;
  // The cases show the codes used: 1 inserts, 2 deletes, 3 moves and 4 updates. A change lacking
  // the path its case needs is dropped.
  switch (static_cast<unsigned>(type)) {
    case 1:
      if (to) list.insertions.push_back(toUI(*to));
      break;
    case 2:
      if (at) list.deletions.push_back(toUI(*at));
      break;
    case 3:
      if (at && to) {
        list.moves.emplace_back(toUI(*at), toUI(*to));
        // A move onto its own path, such as (0,2) to (0,2), means the content changed in place, so
        // it is handled as an update as well as recorded as a move.
        update = toUI(*at) == toUI(*to);
      }
      break;
    case 4:
      update = true;
      break;
    default:
      RW_LOG("Unknown change of type %ld indexPath %@ newIndexPath %@", int64_t(type), describe(at), describe(to));
      return;
  }
  if (!update || !at) return;
  const IndexPath old = toUI(*at);
  if (isViewLoaded()) {
    auto cv = collectionView();
    auto visible = cv->indexPathsForVisibleItems();
    // The old path is the right key here because the collection view has not yet seen this pass's
    // changes. A visible item returns without being recorded, so a pass of such updates alone ends
    // with an empty change list.
    if (contains(visible, old)) {
      auto cell = cv->cellForItem(old);
      if (object && cell) configureCell(*cv, cell.get(), object, old);
      return;
    }
  }
  // These two lists are parallel: entry i of one belongs to entry i of the other, so they must
  // grow together.
  list.updates.push_back(old);
  list.updatedObjects.push_back(object);
}

void BWFetchedCollectionWithSectionsViewController::controllerDidChangeContent(BWResultsController&) {
  std::lock_guard guard(lock_);
  // An end without a matching start is ignored; decrementing the unsigned depth from zero would
  // wrap to a huge value and no later pass would finish properly.
  if (frcState_ == 0) return;
  if (--frcState_ > 0) return;
  // The list is taken out and cleared before the batch, so a hook that asks for the pending
  // changes during the batch finds none.
  const BWFRCChanges changes = changes_ ? std::move(*changes_) : BWFRCChanges{};
  changes_.reset();
  // Counts are those before the changes, since the snapshot is rebuilt only later, inside the
  // update.
  std::vector<uint64_t> counts;
  for (const auto& s : sections_) counts.push_back(s.size());
  // The insertion check has to come first, because the deletion check lowers the counts as it
  // goes. A pass without recorded changes still runs the update, unanimated, so the snapshot is
  // refreshed.
  const bool animated = !updatesContainsInsertSection(changes, counts) &&
                        !updatesContainsDeleteSection(changes, counts) && updatesContainChanges(changes);
  updateCollectionViewForUpdates(changes, animated);
}

bool BWFetchedCollectionWithSectionsViewController::updatesContainsInsertSection(const BWFRCChanges& changes,
                                                                                 const std::vector<uint64_t>& counts) {
  // Looks at the counts before the pass, so inserting into a section of 0 gives true. A section
  // outside the counts is treated as empty.
  for (const auto& p : changes.insertions) {
    const uint64_t count = p.section >= 0 && size_t(p.section) < counts.size() ? counts[size_t(p.section)] : 0;
    if (count == 0) return true;
  }
  return false;
}

bool BWFetchedCollectionWithSectionsViewController::updatesContainsDeleteSection(const BWFRCChanges& changes,
                                                                                 std::vector<uint64_t>& counts) {
  for (const auto& p : changes.deletions) {
    if (p.section < 0 || size_t(p.section) >= counts.size()) return true;
    // Works on the caller's counts by reference. With a count of 2, the first deletion lowers it
    // to 1 and the second finds less than 2 and returns true. Insertions are not added back, so
    // replacing a section's single object also gives true.
    uint64_t& count = counts[size_t(p.section)];
    if (count < 2) return true;
    --count;
  }
  return false;
}

bool BWFetchedCollectionWithSectionsViewController::updatesContainChanges(const BWFRCChanges& changes) {
  return !changes.deletions.empty() || !changes.insertions.empty() || !changes.moves.empty() ||
         !changes.updates.empty();
}

void BWFetchedCollectionWithSectionsViewController::updateCollectionViewForUpdates(const BWFRCChanges& changes,
                                                                                   bool animated) {
  if (animated)
    updateCollectionViewForUpdates(changes);
  else
    plat::ui::ViewAnimation::performWithoutAnimation([&] { updateCollectionViewForUpdates(changes); });
}

void BWFetchedCollectionWithSectionsViewController::updateCollectionViewForUpdates(const BWFRCChanges& changes) {
  // Runs while the old snapshot is still in place, whereas didUpdateCollectionView sees the new
  // one. Both hooks run whether or not the view is loaded.
  willUpdateCollectionView(changes);
  if (!isViewLoaded()) {
    // Nothing shows yet: the new snapshot is all the view will read.
    reloadDataSource();
    didUpdateCollectionView(changes);
    return;
  }
  auto cv = collectionView();
  cv->performBatchUpdates(
      [&] {
        // Comes first because the lookups below search the new snapshot for the updated objects.
        reloadDataSource();
        if (auto* bw = dynamic_cast<BWCollectionView*>(cv.get()))
          if (bw->swipedCellIndexPath() && contains(changes.deletions, *bw->swipedCellIndexPath())) {
            plat::ui::CollectionViewLayoutInvalidationContext context;
            context.invalidatedItems.insert(*bw->swipedCellIndexPath());
            layout_->invalidateLayoutWithContext(context);
          }
        // Deletions use paths from before the pass and insertions use paths from after it; a move
        // pairs one of each.
        cv->deleteItems(changes.deletions);
        cv->insertItems(changes.insertions);
        for (const auto& [from, to] : changes.moves) cv->moveItem(from, to);
        // Each updated object at its path in the new snapshot, in the old path's section first.
        // (old path, new path) of each updated object; an absent placeholder stays where it was.
        std::vector<std::pair<IndexPath, IndexPath>> updated;
        for (size_t i = 0; i < changes.updates.size(); ++i) {
          const IndexPath old = changes.updates[i];
          const BWResultsObject& object = changes.updatedObjects[i];
          std::optional<IndexPath> now;
          if (!object) now = old;
          for (const auto& p : object ? indexPathsForObject(object) : std::vector<IndexPath>{})
            if (p.section == old.section) now = p;
          if (!now) now = indexPathForObject(object);
          // An object that is in no section any more gets no path and is left out of the
          // reconfiguring.
          if (now) updated.emplace_back(old, *now);
        }
        if (!updated.empty()) {
          plat::ui::CollectionViewLayoutInvalidationContext context;
          for (const auto& [old, p] : updated) context.invalidatedItems.insert(p);
          cv->collectionViewLayout()->invalidateLayoutWithContext(context);
        }
        for (const auto& [old, p] : updated) {
          // If an insertion pushed an updated object from (0,3) to (0,4), asking for the cell at
          // (0,4) could return its neighbour's, so none is passed.
          auto cell = old == p ? cv->cellForItem(p) : nullptr;
          // The object is read again from the new snapshot, so the hook gets what the data source
          // would now give for that path.
          configureCell(*cv, cell.get(), objectAtIndexPath(p), p);
        }
      },
      // The batch may end after the screen went (its collection view runs the
      // completions as it goes): reach it weakly.
      [weak = std::weak_ptr<plat::ui::ViewController>(self()), changes](bool) {
        if (auto screen = weak.lock())
          static_cast<BWFetchedCollectionWithSectionsViewController&>(*screen).didUpdateCollectionView(changes);
      });
}
