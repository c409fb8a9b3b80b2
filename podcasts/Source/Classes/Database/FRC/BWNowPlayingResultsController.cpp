/*
 * Presents the player's current item as a list of at most one row. An item-change notification
 * leads to reloadData, which compares the held item with the playing one and, when they differ,
 * swaps them inside one batch of change messages. The row queries answer from the held item and
 * not from the player, so they agree with what the delegate was last told.
 */
#include "podcasts/Source/Classes/Database/FRC/BWNowPlayingResultsController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/FRC/BWManifestResultsController.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"

BWNowPlayingResultsController::BWNowPlayingResultsController(BWPlayerController& playerController)
    : playerController_(playerController) {
  setTitle(RWLocalization::string("UP_NEXT_SECTION_TITLE_NOW_PLAYING", "Now Playing"));
  // The callback holds a bare `this`, so the destructor has to remove the observer by this token.
  token_ = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationMediaItemDidChange, [this](const std::string&, const plat::ValueRef&) { reloadData(); });
  // Picks up an item that was current before the observer existed, for which no notification would
  // come.
  reloadData();
}

BWNowPlayingResultsController::~BWNowPlayingResultsController() {
  plat::LocalNotificationCenter::shared().removeObserver(token_);
}

void BWNowPlayingResultsController::reloadData() {
  auto playing = playerController_.player().currentItem();
  // An absent held item equals nothing, so a controller without an item
  // always sends its (maybe empty) batch.
  if (currentItem_ && playing && (currentItem_ == playing || currentItem_->isEqual(*playing))) return;
  sendWillChange();
  if (currentItem_) {
    // Sent while the old item is still held, because the row object is made from it. Going from A
    // to B sends a delete of A and an insert of B; from nothing to A just the insert, from A to
    // nothing just the delete.
    sendChange(BWManifestResultsController::objectForItem(currentItem_), BWIndexPath{0, 0}, BWResultsChangeType::kDelete,
               std::nullopt);
    currentItem_.reset();
  }
  currentItem_ = playing;
  if (currentItem_)
    sendChange(BWManifestResultsController::objectForItem(currentItem_), std::nullopt, BWResultsChangeType::kInsert,
               BWIndexPath{0, 0});
  sendDidChange();
}

BWResultsObject BWNowPlayingResultsController::objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const {
  if (!indexPath || indexPath->section != 0 || indexPath->row != 0) return {};
  return BWManifestResultsController::objectForItem(currentItem_);
}

std::optional<BWIndexPath> BWNowPlayingResultsController::indexPathForObject(const BWResultsObject& object) const {
  // The held item is checked first, so that no object can match while the list is empty.
  if (currentItem_ && object == BWManifestResultsController::objectForItem(currentItem_)) return BWIndexPath{0, 0};
  return std::nullopt;
}

uint64_t BWNowPlayingResultsController::numberOfObjectsInSection(uint64_t) const { return currentItem_ ? 1 : 0; }

std::optional<std::vector<BWResultsObject>> BWNowPlayingResultsController::allObjects() const {
  // Without an item this is an empty list, not an absent one.
  std::vector<BWResultsObject> out;
  if (currentItem_) out.push_back(BWManifestResultsController::objectForItem(currentItem_));
  return out;
}
