/*
 * Keeps a queue of episode uuids in step with a predicate over the library and moves the current
 * row along as the list changes. _refetch() augments the tracked predicate, runs a new results
 * controller on the private context and stores the uuids; later controller callbacks refresh that
 * store. Either way _frcDidChangeResults() compares it with the list in use, works out the current
 * row's new place and posts the change. Fetched objects are read on the context's queue, deferred
 * work goes through RWAVPlayer, and fieldsMutex_ guards the fields the two sides share.
 */
#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

#include <algorithm>
#include <unordered_set>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

using P = PredicateBWAdditions;
using plat::objectgraph::FetchedResultsController;
using plat::objectgraph::ObjectRef;

namespace {

// Rows carry only the uuid, so two copies of one episode look the same to the change generator.
std::vector<BWResultsObject> rowsOf(const std::vector<std::string>& uuids) {
  std::vector<BWResultsObject> rows;
  rows.reserve(uuids.size());
  for (const auto& u : uuids) rows.emplace_back(plat::Value::string(u));
  return rows;
}

// The generator pairs the copies of one episode (Up Next may hold it twice)
// in no set order, so it may call the current row deleted while a copy of its
// episode stays. The copies that stay keep their order, and those gone are
// taken to be the earliest (Up Next drops the entries before the one
// playing): the current row is the kept copy of that rank. None when no copy
// is kept.
uint64_t rowOfKeptCopy(const std::vector<std::string>& old, const std::vector<std::string>& fresh, uint64_t row) {
  if (row >= old.size()) return RWPlayerManifest::kNone;
  const std::string& uuid = old[row];
  const auto before = static_cast<uint64_t>(std::count(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(row), uuid));
  const auto oldCopies = static_cast<uint64_t>(std::count(old.begin(), old.end(), uuid));
  const auto keptCopies = static_cast<uint64_t>(std::count(fresh.begin(), fresh.end(), uuid));
  if (keptCopies == 0 || keptCopies >= oldCopies) return RWPlayerManifest::kNone;
  // With old [A, B, A, A], row 3 and fresh [B, A, A], before is 2 and gone is 1, so rank is 1 and
  // the loop returns row 2. When the current copy is itself among those gone, rank becomes 0, the
  // first kept copy, and the unsigned subtraction cannot wrap.
  const uint64_t gone = oldCopies - keptCopies;
  uint64_t rank = before > gone ? before - gone : 0;
  for (uint64_t i = 0; i < fresh.size(); ++i)
    if (fresh[i] == uuid && rank-- == 0) return i;
  return RWPlayerManifest::kNone;
}

}  // namespace

bool BWPredicateManifest::sameSortDescriptors(const Sorts& a, const Sorts& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].ascending != b[i].ascending) return false;
  return true;
}

// Oldest first, with ties settled by the higher episodeLevel and then by title. Used when the
// constructor gets no descriptors; setSortDescriptors() with nullopt gives an empty list instead.
BWPredicateManifest::Sorts BWPredicateManifest::defaultSortDescriptors() {
  return {{"pubDate", true}, {"episodeLevel", false}, {"title", true}};
}

std::shared_ptr<BWPredicateManifest> BWPredicateManifest::create(std::optional<std::string> initialEpisodeUuid,
                                                                 PredicateRef predicateToTrack,
                                                                 std::optional<Sorts> sortDescriptors) {
  std::shared_ptr<BWPredicateManifest> m(
      new BWPredicateManifest(std::move(initialEpisodeUuid), std::move(predicateToTrack), std::move(sortDescriptors)));
  // Kept out of the constructor because shared_from_this() works only once a shared_ptr owns the
  // object; the derived create() functions make the same call.
  m->startObservingNotifications();
  return m;
}

BWPredicateManifest::BWPredicateManifest(std::optional<std::string> initialEpisodeUuid, PredicateRef predicateToTrack,
                                         std::optional<Sorts> sortDescriptors)
    : BWBaseEpisodeListManifest(std::move(initialEpisodeUuid)),
      predicate_(std::move(predicateToTrack)),
      fetchRequest_(BWEpisode::kEntityName) {
  fetchRequest_.sortDescriptors = sortDescriptors ? std::move(*sortDescriptors) : defaultSortDescriptors();
  fetchRequest_.predicate = predicate_;
}

BWPredicateManifest::~BWPredicateManifest() {
  plat::LocalNotificationCenter::shared().removeObserver(explicitObserver_);
  if (allPropertyChangeObserver_) allPropertyChangeObserver_->cleanup();
  // The controller is used only on its context's queue: let it go there.
  if (frc_ && context_) {
    // The block owns the controller, so it is detached and released on the context's queue even if
    // the manifest is gone by then.
    context_->perform([frc = std::move(frc_)] {
      frc->setDelegate(nullptr);
      frc->stopObserving();
    });
  }
}

const RWPlayerManifest::Class& BWPredicateManifest::manifestClass() const {
  static const Class& c = *new Class{"BWPredicateManifest", std::nullopt, nullptr};
  return c;
}

void BWPredicateManifest::startObservingNotifications() {
  std::weak_ptr<BWPredicateManifest> weak = std::static_pointer_cast<BWPredicateManifest>(shared_from_this());
  // The explicit filter is built into the predicate at fetch time, so a changed setting needs a
  // refetch. Both lambdas hold weak references, so neither keeps the manifest alive.
  explicitObserver_ = plat::LocalNotificationCenter::shared().addObserver(
      kExplicitContentAllowedChangedNotification, [weak](const std::string&, const plat::ValueRef&) {
        RWAVPlayer::performAsync([weak] {
          if (auto self = weak.lock()) self->_refetch();
        });
      });
}

BWPredicateManifest::Sorts BWPredicateManifest::sortDescriptors() const {
  std::lock_guard lock(fieldsMutex_);
  return fetchRequest_.sortDescriptors;
}

void BWPredicateManifest::setSortDescriptors(std::optional<Sorts> sortDescriptors) {
  std::lock_guard lock(fieldsMutex_);
  fetchRequest_.sortDescriptors = sortDescriptors ? std::move(*sortDescriptors) : Sorts{};
}

BWPredicateManifest::PredicateRef BWPredicateManifest::predicate() const {
  std::lock_guard lock(fieldsMutex_);
  return predicate_;
}

void BWPredicateManifest::setPredicate(PredicateRef predicate) {
  std::lock_guard lock(fieldsMutex_);
  // Takes effect at the next _refetch(). predicate_ stays the plain tracked predicate and the
  // augmented one goes into fetchRequest_, so the clause for an earlier current episode does not
  // pile up.
  predicate_ = std::move(predicate);
}

std::optional<std::vector<std::string>> BWPredicateManifest::explicitSortOrder() const {
  std::lock_guard lock(fieldsMutex_);
  return explicitSortOrder_;
}

void BWPredicateManifest::setExplicitSortOrder(std::optional<std::vector<std::string>> order) {
  std::lock_guard lock(fieldsMutex_);
  explicitSortOrder_ = std::move(order);
}

BWPredicateManifest::PredicateRef BWPredicateManifest::_predicateForFilteringExplicitEpisodes() {
  return BWIsExplicitContentAllowed() ? P::truePredicate() : BWEpisodePredicate::predicateForExplicit(false);
}

BWPredicateManifest::PredicateRef BWPredicateManifest::_augmentPredicate(const PredicateRef& predicate) {
  // Episodes of deleted feeds stay only while downloaded.
  PredicateRef a = P::AND(predicate, P::NOT(P::AND(BWEpisodePredicate::predicateForDownloaded(false),
                                                   BWEpisodePredicate::predicateForFeedDeleted(true))));
  // The episode playing (or about to) is never lost to the tracked predicate.
  std::string u;
  if (auto item = std::dynamic_pointer_cast<BWPlayerItem>(currentItem())) u = item->episodeUuid().value_or("");
  if (u.empty()) u = initialEpisodeUuid().value_or("");
  // The place of this OR decides what the current episode is exempt from: it survives the tracked
  // predicate and the deleted-feed rule above, but the hidden, external and explicit filters below
  // are ANDed afterwards and can still remove it.
  if (!u.empty()) a = P::OR(a, BWEpisodePredicate::predicateForEpisodeUuid(u));
  a = P::AND(a, BWEpisodePredicate::predicateForPodcastIsHidden(false));
  a = P::AND(a, BWEpisodePredicate::predicateForExternalType(false));
  return P::AND(a, _predicateForFilteringExplicitEpisodes());
}

void BWPredicateManifest::_load() {
  // Set first, because _refetch() returns at once without a context.
  context_ = BWLibrary::sharedInstance().privateQueueContext();
  _refetch();
}

std::vector<std::string> BWPredicateManifest::uuidsOf(const std::vector<ObjectRef>& objects) {
  std::vector<std::string> uuids;
  uuids.reserve(objects.size());
  for (const auto& o : objects) uuids.push_back(BWEpisode(o).uuid());
  return uuids;
}

void BWPredicateManifest::_refetch() {
  if (!isLoaded() || !context_) return;
  PredicateRef tracked = predicate();
  PredicateRef augmented = tracked ? _augmentPredicate(tracked) : nullptr;
  plat::objectgraph::FetchRequest request(BWEpisode::kEntityName);
  {
    std::lock_guard lock(fieldsMutex_);
    if (augmented) fetchRequest_.predicate = augmented;
    request = fetchRequest_;
  }
  // A request that still has no predicate gets the false one, so it fetches no episodes.
  if (!request.predicate) request.predicate = P::falsePredicate();
  auto ctx = context_;
  auto fresh = FetchedResultsController::create(request, ctx);
  std::shared_ptr<plat::objectgraph::FetchedResultsControllerDelegate> delegate(
      shared_from_this(), static_cast<plat::objectgraph::FetchedResultsControllerDelegate*>(this));
  fresh->setDelegate(delegate);
  bool fetched = false;
  auto old = frc_;
  // Waits for the fetch, so the uuids are stored before _frcDidChangeResults() reads them below.
  ctx->performAndWait([&] {
    plat::Status status = fresh->performFetch();
    if (!status.ok()) {
      // The previous results stay.
      RW_LOG("Play queue fetch failed: %@", status.message());
      // Only the new controller is taken down; frc_ and its delegate remain, so the old controller
      // goes on updating the queue.
      fresh->setDelegate(nullptr);
      fresh->stopObserving();
      return;
    }
    fetched = true;
    if (old) {
      // Detached before the new uuids are stored, so that a late callback from the old controller
      // cannot overwrite them.
      old->setDelegate(nullptr);
      old->stopObserving();
    }
    auto uuids = uuidsOf(fresh->fetchedObjects());
    {
      std::lock_guard lock(fieldsMutex_);
      frcEpisodeUuids_ = std::move(uuids);
      hasFRCChanges_ = false;
    }
    _processResults(fresh->fetchedObjects());
  });
  if (!fetched) return;
  frc_ = fresh;
  _frcDidChangeResults();
}

void BWPredicateManifest::_frcDidChangeResults() {
  if (!isLoaded()) return;
  std::vector<std::string> fresh;
  {
    std::lock_guard lock(fieldsMutex_);
    if (explicitSortOrder_) {
      // The explicit order leads and the fetch only filters it: order [C, A, C] with B and C
      // fetched gives [C, C]. Repeats survive, and a fetched episode that the order does not name
      // is left out.
      std::unordered_set<std::string> fetched(frcEpisodeUuids_.begin(), frcEpisodeUuids_.end());
      for (const auto& u : *explicitSortOrder_)
        if (fetched.count(u)) fresh.push_back(u);
    } else {
      fresh = frcEpisodeUuids_;
    }
  }
  std::vector<std::string> old = episodeUuids();
  // An unchanged list posts nothing; this also absorbs a second queued call after the first has
  // applied the latest uuids.
  if (fresh == old) return;
  const uint64_t n = fresh.size();
  std::vector<BWResultsObject> freshRows = rowsOf(fresh);
  const uint64_t index = currentIndex();
  const uint64_t keptCopy = index == kNone ? kNone : rowOfKeptCopy(old, fresh, index);
  setEpisodeUuids(std::move(fresh));
  if (n > 0 && index != kNone) {
    indexPathShifter_.setInitialIndexPath({0, index});
    rowChanges_.clear();
    // Reports each difference to generatorDidChangeObject(), which fills rowChanges_ for the shift
    // on the next line.
    changeGenerator_.generateChangesForExistingObjects(rowsOf(old), freshRows, 0);
    shiftCurrentRowBy(rowChanges_);
    uint64_t row = indexPathShifter_.shiftedIndexPath().row;
    // A row outside the list means the current row was deleted, so a kept copy takes over. The
    // second test catches the case without one and counts on kNone being no valid row.
    if (row >= n) row = keptCopy;
    if (row >= n) {
      setCurrentIndex(kNone);
    } else {
      // The item made for the new row then equals the held one, which stays.
      if (auto item = currentItem()) item->setManifestIndex(row);
      setCurrentIndex(row);
    }
  }
  postManifestDidChangeNotification();
}

void BWPredicateManifest::generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject&,
                                                   std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                                   std::optional<BWIndexPath> newIndexPath) {
  rowChanges_.push_back({indexPath, type, newIndexPath});
}

// Deleted rows are rows before the batch and inserted ones rows after it, and
// the generator gives its changes in no set order. The shifter follows the
// row exactly when the move of the current row (if any) comes first, then the
// deletes, then the inserts from the lowest row up; any other order can land
// on a neighbour, and the player would switch episodes.
void BWPredicateManifest::shiftCurrentRowBy(const std::vector<RowChange>& changes) {
  using Type = BWResultsChangeType;
  std::vector<BWIndexPath> deleted, inserted;
  for (const RowChange& c : changes) {
    // The move's target is already the final row, so the other changes must not shift it again.
    if (c.type == Type::kMove && c.from && c.to && *c.from == indexPathShifter_.initialIndexPath()) {
      indexPathShifter_.processChangeAtIndexPath(c.from, c.type, c.to);
      return;
    }
    // A move of another row counts twice, as a delete at its old place and an insert at its new
    // one.
    if ((c.type == Type::kDelete || c.type == Type::kMove) && c.from) deleted.push_back(*c.from);
    if ((c.type == Type::kInsert || c.type == Type::kMove) && c.to) inserted.push_back(*c.to);
  }
  // When [A, B] at row 1 becomes [X, Y, B], the delete gives row 0 and the inserts at 0 and 1 give
  // rows 1 and 2. Taking the insert at 1 first would leave row 0 as it is, and the insert at 0
  // would then end on row 1, which is Y.
  std::sort(inserted.begin(), inserted.end(), [](const BWIndexPath& a, const BWIndexPath& b) {
    return a.section != b.section ? a.section < b.section : a.row < b.row;
  });
  for (const BWIndexPath& at : deleted) indexPathShifter_.processChangeAtIndexPath(at, Type::kDelete, std::nullopt);
  for (const BWIndexPath& at : inserted) indexPathShifter_.processChangeAtIndexPath(std::nullopt, Type::kInsert, at);
}

void BWPredicateManifest::controllerDidChangeObject(FetchedResultsController&, const ObjectRef&,
                                                    std::optional<BWIndexPath>, BWResultsChangeType type,
                                                    std::optional<BWIndexPath>) {
  // An update changes an episode's properties but not which rows exist or their order, so it does
  // not mark the list as changed.
  if (type == BWResultsChangeType::kUpdate) return;
  std::lock_guard lock(fieldsMutex_);
  hasFRCChanges_ = true;
}

void BWPredicateManifest::controllerDidChangeContent(FetchedResultsController& frc) {
  {
    std::lock_guard lock(fieldsMutex_);
    if (!hasFRCChanges_) return;
    hasFRCChanges_ = false;
  }
  // Read here, on the context's queue, so that only strings cross to the player's side.
  auto uuids = uuidsOf(frc.fetchedObjects());
  {
    std::lock_guard lock(fieldsMutex_);
    frcEpisodeUuids_ = std::move(uuids);
  }
  _willApplyChanges(frc.fetchedObjects());
  std::weak_ptr<BWPredicateManifest> weak = std::static_pointer_cast<BWPredicateManifest>(shared_from_this());
  // The block reads frcEpisodeUuids_ when it runs, so after two quick batches the first block may
  // already apply both.
  RWAVPlayer::performAsync([weak] {
    if (auto self = weak.lock()) self->_frcDidChangeResults();
  });
}

void BWPredicateManifest::_observeAllPropertyChangesForEntityName(const std::string& entityName, PredicateRef predicate) {
  std::weak_ptr<BWPredicateManifest> weak = std::static_pointer_cast<BWPredicateManifest>(shared_from_this());
  RWAVPlayer::perform([weak, entityName, predicate] {
    auto self = weak.lock();
    if (!self) return;
    auto observer = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(entityName, predicate);
    // The handler is in place before startObserving(), so no early result is missed.
    observer->addResultsChangedHandler([weak](const std::optional<BWBaseQueryObserver::Objects>&) {
      if (auto s = weak.lock()) s->_propertyDidChange();
    });
    if (self->allPropertyChangeObserver_) self->allPropertyChangeObserver_->cleanup();
    self->allPropertyChangeObserver_ = observer;
    observer->startObserving();
  });
}
