/*
 * Shows the current player item's chapters as the rows of a single section. Two observers drive
 * it: one for a change of item, which leads to reloadData, and one for loaded chapters, which
 * leads to didLoadChapters. reloadData ties the second observer to the new item and then loads
 * whatever chapters the item already has. didLoadChapters rebuilds the rows and reports the swap
 * to the delegate.
 */
#include "podcasts/Source/Classes/Database/FRC/BWChapterResultsController.h"

#include <algorithm>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerChapterInfo.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"

BWChapterResultsController::BWChapterResultsController(BWPlayerController& playerController)
    : playerController_(playerController) {
  setTitle(RWLocalization::string("UP_NEXT_SECTION_TITLE_CHAPTERS", "Chapters"));
  itemToken_ = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationMediaItemDidChange, [this](const std::string&, const plat::ValueRef&) { reloadData(); });
  reloadData();
}

// Both callbacks capture a bare this, so neither may stay registered once the object is gone.
BWChapterResultsController::~BWChapterResultsController() {
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.removeObserver(itemToken_);
  centre.removeObserver(chaptersToken_);
}

BWResultsObject BWChapterResultsController::objectForChapter(const RWPlayerChapterInfo& chapter) {
  plat::ValueRef row = plat::Value::dictionary();
  row->setEntry("title", plat::Value::string(chapter.title()));
  row->setEntry("time", plat::Value::float64(chapter.time()));
  row->setEntry("duration", plat::Value::float64(chapter.duration()));
  return BWResultsObject(row);
}

void BWChapterResultsController::reloadData() {
  auto playing = playerController_.player().currentItem();
  // The same item again, by pointer or by isEqual, keeps its rows and its observer. Both sides
  // must exist for this, so going from no item to no item still runs the whole reload.
  if (currentItem_ && playing && (currentItem_ == playing || currentItem_->isEqual(*playing))) return;
  auto& centre = plat::LocalNotificationCenter::shared();
  // The previous item's observer goes first; otherwise each change of item would leave one more
  // behind, and its chapters could still trigger a load.
  centre.removeObserver(chaptersToken_);
  currentItem_ = playing;
  // Without an item, any item's chapters reload the (empty) rows.
  int64_t identity = currentItem_ ? currentItem_->identity() : 0;
  chaptersToken_ = centre.addObserver(RWPlayerItem::kDidLoadChaptersNotification,
                                      [this, identity](const std::string&, const plat::ValueRef& info) {
                                        if (identity == 0 || RWPlayerManifest::senderOf(info) == identity)
                                          didLoadChapters();
                                      });
  // Chapters loaded before the observer was added would send no further notification, so they are
  // picked up here; those that come later replace them.
  didLoadChapters();
}

// Null chapters are left out, so row numbers count only the chapters kept. Without an item the new
// list is empty and the batch holds just deletes.
void BWChapterResultsController::didLoadChapters() {
  std::vector<BWResultsObject> loaded;
  if (currentItem_)
    for (const auto& chapter : currentItem_->timeChapters())
      if (chapter) loaded.push_back(objectForChapter(*chapter));
  sendWillChange();
  for (size_t row = 0; row < chapters_.size(); ++row)
    sendChange(chapters_[row], BWIndexPath{0, row}, BWResultsChangeType::kDelete, std::nullopt);
  // The swap sits between the two loops because deletes name rows of the old list and inserts rows
  // of the new one. Going from three chapters to two sends deletes for rows 0, 1 and 2, then
  // inserts for rows 0 and 1.
  chapters_ = std::move(loaded);
  for (size_t row = 0; row < chapters_.size(); ++row)
    sendChange(chapters_[row], std::nullopt, BWResultsChangeType::kInsert, BWIndexPath{0, row});
  sendDidChange();
}

BWResultsObject BWChapterResultsController::objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const {
  if (!indexPath || indexPath->row >= chapters_.size()) return {};
  return chapters_[indexPath->row];
}

// A missing object gives a path whose row is kNotFound, not an empty optional, so callers must
// check the row. Among equal rows the first one wins.
std::optional<BWIndexPath> BWChapterResultsController::indexPathForObject(const BWResultsObject& object) const {
  auto it = std::find(chapters_.begin(), chapters_.end(), object);
  return BWIndexPath{0, it == chapters_.end() ? static_cast<size_t>(kNotFound) : static_cast<size_t>(it - chapters_.begin())};
}

uint64_t BWChapterResultsController::numberOfObjectsInSection(uint64_t) const { return chapters_.size(); }

std::optional<std::vector<BWResultsObject>> BWChapterResultsController::allObjects() const { return chapters_; }
