/*
 * Keeps observers in the order they were added and finds them by tokens that are not reused, so a
 * token still identifies its entry after the list changes.
 */
#include "platform/ui/TVChangeNotices.h"

#include <algorithm>

namespace plat::ui {

uint64_t TVChangeNotices::addObserver(const std::string& key, Observer observer) {
  observers_.push_back({next_, key, std::move(observer)});
  return next_++;
}

void TVChangeNotices::removeObserver(uint64_t token) {
  std::erase_if(observers_, [&](const Entry& e) { return e.token == token; });
}

void TVChangeNotices::change(const std::string& key, const std::function<void()>& change) {
  willChange(key);
  // An empty function is allowed and both notices are still sent.
  if (change) change();
  didChange(key);
}

void TVChangeNotices::tell(const std::string& key, bool prior) {
  // Tokens first: an observer may add or remove others while it runs.
  std::vector<uint64_t> tokens;
  for (const auto& e : observers_)
    if (e.key == key) tokens.push_back(e.token);
  for (uint64_t t : tokens) {
    auto found = std::find_if(observers_.begin(), observers_.end(), [&](const Entry& e) { return e.token == t; });
    if (found == observers_.end()) continue;
    // The copy keeps the function alive if the observer removes itself while running.
    Observer copy = found->observer;
    copy(key, prior);
  }
}

}  // namespace plat::ui
