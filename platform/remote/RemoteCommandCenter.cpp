/*
 * Routes a transport command to the target at its number and runs the handlers registered there.
 * Each target guards its handlers, enabled flag and advertised settings with its own mutex, so
 * work on one command does not block another. send() copies the handler list under that lock and
 * calls the handlers after releasing it, so a handler may add or remove handlers, itself included,
 * without deadlock.
 */
#include "platform/remote/RemoteCommandCenter.h"

#include <utility>

namespace plat::remote {

CommandTarget::Token CommandTarget::addHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Token token = next_++;
  handlers_.emplace(token, std::make_shared<const Handler>(std::move(handler)));
  return token;
}

void CommandTarget::removeHandler(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.erase(token);
}

bool CommandTarget::hasHandlers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !handlers_.empty();
}

bool CommandTarget::isEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void CommandTarget::setEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
}

std::vector<float> CommandTarget::supportedPlaybackRates() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rates_;
}

void CommandTarget::setSupportedPlaybackRates(std::vector<float> rates) {
  std::lock_guard<std::mutex> lock(mutex_);
  rates_ = std::move(rates);
}

std::vector<double> CommandTarget::preferredIntervals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return intervals_;
}

void CommandTarget::setPreferredIntervals(std::vector<double> intervals) {
  std::lock_guard<std::mutex> lock(mutex_);
  intervals_ = std::move(intervals);
}

bool CommandTarget::canBeControlledByScrubbing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scrubbing_;
}

void CommandTarget::setCanBeControlledByScrubbing(bool can) {
  std::lock_guard<std::mutex> lock(mutex_);
  scrubbing_ = can;
}

CommandStatus CommandTarget::send(const CommandEvent& event) const {
  std::vector<std::shared_ptr<const Handler>> handlers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the handler list, so a disabled target without handlers answers
    // kCommandDisabled, not kNoHandler.
    if (!enabled_) return kCommandDisabled;
    // The shared pointers keep a handler alive for this event even if it is removed before its
    // turn.
    for (const auto& [token, handler] : handlers_) handlers.push_back(handler);
  }
  if (handlers.empty()) return kNoHandler;
  CommandStatus answer = kCommandSuccess;
  for (const auto& handler : handlers) {
    const CommandStatus status = (*handler)(event);
    // Later handlers still run after a failure, but only the first non-success status is kept:
    // answers 0, 200, 100 give 200.
    if (answer == kCommandSuccess) answer = status;
  }
  return answer;
}

RemoteCommandCenter& RemoteCommandCenter::shared() {
  static RemoteCommandCenter* center = new RemoteCommandCenter();  // lives until the process ends
  return *center;
}

CommandStatus RemoteCommandCenter::send(const CommandEvent& event) {
  const int index = static_cast<int>(event.command);
  // The number indexes the array, so it must lie in 0 to 12; 123, for one, answers kNoHandler
  // instead of reading past the end.
  if (index < 0 || index >= kCommandCount) return kNoHandler;
  return targets_[index].send(event);
}

std::vector<CommandDescription> RemoteCommandCenter::supportedCommands() const {
  std::vector<CommandDescription> list;
  for (int i = 0; i < kCommandCount; ++i) {
    if (targets_[i].hasHandlers()) list.push_back({i, targets_[i].isEnabled()});
  }
  return list;
}

}  // namespace plat::remote
