/*
 * Keeps observers in the order they were added, each under a token that is not reused, and calls
 * those registered for a changed key.
 */
#include "platform/ui/KeyValueObserving.h"

#include <algorithm>

namespace plat::ui {

uint64_t KeyValueObserving::addObserver(const std::string& key, Observer observer) {
  observers_.push_back({next_, key, std::move(observer)});
  return next_++;
}

void KeyValueObserving::removeObserver(uint64_t token) {
  std::erase_if(observers_, [&](const Entry& e) { return e.token == token; });
}

void KeyValueObserving::didChangeValue(const std::string& key, const ValueRef& old, const ValueRef& now) {
  // Tokens are gathered first because an observer may add or remove entries, which would
  // invalidate iterators; one added during the round waits for the next change.
  std::vector<uint64_t> tokens;
  for (const auto& e : observers_)
    if (e.key == key) tokens.push_back(e.token);
  for (uint64_t t : tokens) {
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Entry& e) { return e.token == t; });
    if (it == observers_.end()) continue;  // removed by an earlier observer
    auto observer = it->observer;          // may remove itself
    observer(key, old, now);
  }
}

}  // namespace plat::ui
