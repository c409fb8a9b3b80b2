/*
 * Builds alert actions and handlers as two parallel vectors joined by index, then gives the
 * actions to the alert center and keeps the handlers in its answer callback. Check marks are read
 * from the engine once, while the sheet is built. The handlers look up the player and the delegate
 * again when they run, so a player set in between gets the choice.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/RWSleepTimerController.h"

#include <utility>

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

RWSleepTimerController::Sheet RWSleepTimerController::alertControllerForSleepTimer() {
  Sheet sheet;
  sheet.alert.style = plat::ui::Alert::Style::kActionSheet;
  // This order fixes the handler indices: 0 is Off, 1 is 5 minutes, 3 is 15 minutes.
  for (int64_t minutes : {0, 5, 10, 15, 30, 45, 60}) addActionForTime(minutes, sheet);
  addActionWithTitle(RWLocalization::string("When Current Episode Ends", ""), RWAVPlayer::kAutoStopItem, 0, sheet);
  std::shared_ptr<RWPlayerItem> item = player_ ? player_->currentItem() : nullptr;
  // Chapters are looked up while building, so a sheet already shown keeps its entries when the
  // item changes.
  if (item && !item->timeChapters().empty())
    addActionWithTitle(RWLocalization::string("When Current Chapter Ends", ""), RWAVPlayer::kAutoStopChapter, 0, sheet);
  sheet.alert.actions.push_back({RWLocalization::string("Cancel", ""), plat::ui::AlertAction::Style::kCancel});
  // The empty handler keeps both vectors equally long.
  sheet.handlers.push_back(nullptr);
  return sheet;
}

void RWSleepTimerController::addActionForTime(int64_t minutes, Sheet& sheet) {
  if (minutes == 0) return addActionWithTitle(RWLocalization::string("Off", ""), RWAVPlayer::kAutoStopOff, 0, sheet);
  if (minutes == 60)
    return addActionWithTitle(RWLocalization::string("In One Hour", ""), RWAVPlayer::kAutoStopTimer, 3600, sheet);
  const std::string title =
      plat::text::format(RWLocalization::format("In %@ Minutes"), RWAccessibilityLocalizedNumber(minutes));
  // Minutes become seconds here: 15 gives 900.
  addActionWithTitle(title, RWAVPlayer::kAutoStopTimer, static_cast<double>(minutes) * 60, sheet);
}

void RWSleepTimerController::addActionWithTitle(const std::string& title, uint64_t autoStop, double timerTime,
                                                Sheet& sheet) {
  plat::ui::AlertAction action{title, plat::ui::AlertAction::Style::kDefault};
  // Mode and length must both match. Whole seconds compare exactly as doubles: 30 minutes is 1800,
  // while a running timer of 1200 checks no entry. Entries other than timers need a stored length
  // of 0.
  action.checked = player_ && player_->autoStop() == autoStop && player_->autoStopTimerTime() == timerTime;
  sheet.alert.actions.push_back(std::move(action));
  sheet.handlers.push_back([this, autoStop, timerTime] {
    if (!player_) return;
    // A length chosen while a timer's remainder is kept (paused) replaces
    // that remainder: the mode is set anew, which clears it.
    if (player_->autoStop() == RWAVPlayer::kAutoStopTimer) player_->clearAutoStop();
    player_->setAutoStop(autoStop);
    player_->setAutoStopTimerTime(timerTime);
    // Told last, so the delegate finds the new mode and length already in the engine.
    if (auto d = delegate()) d->sleepTimerViewControllerDidSelectStopMode(*this, autoStop);
  });
}

uint64_t RWSleepTimerController::presentSleepTimerSheet() {
  Sheet sheet = alertControllerForSleepTimer();
  // std::function copies its callable, so the copies share one vector through this pointer.
  auto handlers = std::make_shared<std::vector<std::function<void()>>>(std::move(sheet.handlers));
  return plat::ui::AlertCenter::shared().present(std::move(sheet.alert),
                                                 [handlers](size_t action, const std::vector<std::string>&) {
                                                   // Cancel's empty handler and an index past the end
                                                   // both do nothing.
                                                   if (action < handlers->size() && (*handlers)[action])
                                                     (*handlers)[action]();
                                                 });
}
