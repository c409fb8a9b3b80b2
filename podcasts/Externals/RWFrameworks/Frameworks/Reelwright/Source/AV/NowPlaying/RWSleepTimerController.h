// RWSleepTimerController: the sleep timer's choice sheet (an action sheet:
// off, 5 to 60 minutes, the episode's end, the chapter's end for items with
// time chapters, cancel) and the choice applied to the engine's auto-stop.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertCenter.h"

class RWAVPlayer;
class RWSleepTimerController;

class RWSleepTimerDelegate {
 public:
  virtual ~RWSleepTimerDelegate() = default;
  virtual void sleepTimerViewControllerDidSelectStopMode(RWSleepTimerController& controller, uint64_t mode) = 0;
};

class RWSleepTimerController {
 public:
  // A sheet and a handler per action (none for Cancel).
  struct Sheet {
    plat::ui::Alert alert;
    std::vector<std::function<void()>> handlers;
  };

  // The engine outlives the controller (the player controller keeps it for
  // the process); the controller outlives the sheets it presents.
  explicit RWSleepTimerController(RWAVPlayer* player) { setPlayer(player); }
  RWAVPlayer* player() const { return player_; }
  void setPlayer(RWAVPlayer* player) { player_ = player; }
  std::shared_ptr<RWSleepTimerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<RWSleepTimerDelegate>& delegate) { delegate_ = delegate; }

  Sheet alertControllerForSleepTimer();
  void addActionForTime(int64_t minutes, Sheet& sheet);
  void addActionWithTitle(const std::string& title, uint64_t autoStop, double timerTime, Sheet& sheet);
  // Presents the sheet in the in-app alert model; its answer runs the chosen handler.
  uint64_t presentSleepTimerSheet();

 private:
  RWAVPlayer* player_ = nullptr;
  std::weak_ptr<RWSleepTimerDelegate> delegate_;
};
