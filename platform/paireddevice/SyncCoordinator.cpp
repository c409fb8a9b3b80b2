#include "platform/paireddevice/SyncCoordinator.h"

namespace plat::paireddevice {

void SyncCoordinator::setStartHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  start_ = std::move(handler);
}

int SyncCoordinator::syncRestriction() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return restriction_;
}

void SyncCoordinator::syncDidComplete() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++completions_;
}

void SyncCoordinator::syncDidFail(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back(error);
}

void SyncCoordinator::reportProgress(double progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.push_back(progress);
}

std::vector<double> SyncCoordinator::progress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

void SyncCoordinator::setSyncRestriction(int restriction) {
  std::lock_guard<std::mutex> lock(mutex_);
  restriction_ = restriction;
}

void SyncCoordinator::sendStartSyncCommand() {
  std::function<void()> start;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    start = start_;
  }
  if (start) start();
}

int SyncCoordinator::completions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return completions_;
}

std::vector<std::string> SyncCoordinator::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

void ProgressObserver::setStateHandler(std::function<void(int)> handler, Executor executor) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
  executor_ = std::move(executor);
}

int ProgressObserver::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void ProgressObserver::setState(int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
  if (handler_ && executor_) executor_([handler = handler_, state] { handler(state); });
}

}  // namespace plat::paireddevice
