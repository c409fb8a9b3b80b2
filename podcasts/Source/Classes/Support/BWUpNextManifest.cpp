/*
 * Presents Up Next as a playable manifest by turning the controller's uuids into a library
 * predicate plus an explicit order. Changes flow both ways: a notification from the controller
 * takes the new list and queues a refetch, while moving ahead or leaving the current item removes
 * entries from the controller. Between a change and its refetch the two lists can differ, and this
 * one may lack entries, so an index is translated by uuid before it is used on Up Next.
 */
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"

#include <algorithm>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

const RWPlayerManifest::Class& BWUpNextManifest::manifestClass() const {
  static const Class& c = *new Class{"BWUpNextManifest", std::nullopt, nullptr};
  return c;
}

// The base starts with no predicate; the list is taken when the manifest loads.
BWUpNextManifest::BWUpNextManifest(RWAVPlayer* player)
    : BWPredicateManifest(std::nullopt, nullptr, std::nullopt), player_(player) {}

// The observers need a weak pointer to the finished object, so they are added here and not in the
// constructor. Holding it weakly keeps the notification centre from extending the manifest's life.
std::shared_ptr<BWUpNextManifest> BWUpNextManifest::create(RWAVPlayer* player) {
  std::shared_ptr<BWUpNextManifest> m(new BWUpNextManifest(player));
  m->startObservingNotifications();
  std::weak_ptr<BWUpNextManifest> weak = m;
  auto& centre = plat::LocalNotificationCenter::shared();
  m->upNextObserver_ =
      centre.addObserver(BWUpNextController::kDidChangeNotification, [weak](const std::string&, const plat::ValueRef&) {
        auto self = weak.lock();
        // Changes before loading can be skipped, because _load reads the controller's list afresh.
        if (!self || !self->isLoaded()) return;
        self->takeUpNextOrder();
        // Always queued: the change may come from this manifest's own work on
        // the playback queue.
        RWAVPlayer::performAsync([weak] {
          if (auto s = weak.lock()) s->_refetch();
        });
      });
  if (player) {
    m->playerObserver_ = centre.addObserver(RWAVPlayer::kNotificationMediaItemWillChange,
                                            [weak](const std::string&, const plat::ValueRef&) {
                                              if (auto self = weak.lock()) self->playerMediaItemWillChange();
                                            });
  }
  return m;
}

BWUpNextManifest::~BWUpNextManifest() {
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.removeObserver(upNextObserver_);
  centre.removeObserver(playerObserver_);
}

void BWUpNextManifest::takeUpNextOrder() {
  auto uuids = BWUpNextController::sharedInstance().episodeUuids();
  // IN only tests membership and gives neither order nor repeats, so the same list is also set as
  // the sort order. The move has to come last, since the predicate is built from `uuids`.
  setPredicate(PredicateBWAdditions::format("%K IN %@", {"uuid", uuids}));
  setExplicitSortOrder(std::move(uuids));
}

void BWUpNextManifest::_load() {
  takeUpNextOrder();
  BWPredicateManifest::_load();
}

// Matches the nth copy here to the nth copy in Up Next. With {a, a, b} in both and index 1, one
// copy comes before: the first match uses it up and the second returns 1. The count drops only on
// a matching uuid, so other entries in between do not disturb it.
uint64_t BWUpNextManifest::upNextPositionOf(uint64_t index) {
  const std::vector<std::string> mine = episodeUuids();
  if (index >= mine.size()) return kNone;
  const std::string& uuid = mine[index];
  auto copiesBefore = std::count(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(index), uuid);
  const std::vector<std::string> all = BWUpNextController::sharedInstance().episodeUuids();
  for (uint64_t i = 0; i < all.size(); ++i)
    if (all[i] == uuid && copiesBefore-- == 0) return i;
  return kNone;
}

void BWUpNextManifest::setCurrentIndex(uint64_t index) {
  BWPredicateManifest::setCurrentIndex(index);
  // Read back after the base call: entries are removed only if the move really took effect.
  if (index == 0 || index == kNone || currentIndex() != index) return;
  // The entries before the one now playing leave Up Next, counted in Up Next
  // itself: it also holds entries this manifest leaves out.
  const uint64_t position = upNextPositionOf(index);
  if (position == kNone) return;
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.beginUpdates();
  // Removing index 0 shifts the rest down, so repeating it takes the leading entries in turn. With
  // {X, a, b} in Up Next and {a, b} here, moving to index 1 gives position 2, and X and a leave.
  for (uint64_t i = 0; i < position; ++i) upNext.removeEpisodeAtIndex(0);
  upNext.endUpdates();
}

void BWUpNextManifest::playerMediaItemWillChange() {
  auto old = player_->changingItems().first;
  auto current = currentItem();
  // Compared by identity, so an item from another manifest, or a second item for the same episode,
  // removes nothing.
  if (!old || old != current) return;
  // The entry left, which need not be Up Next's first: the manifest may not
  // have taken the latest list yet, and it leaves some entries out.
  const uint64_t position = upNextPositionOf(currentIndex());
  if (position != kNone) BWUpNextController::sharedInstance().removeEpisodeAtIndex(position);
}
