/*
 * Keeps observers in a map by token and runs their callbacks on the posting thread. post copies
 * the matching observers under the lock, then locks again before each call to check `removed` and
 * enter its thread in `running`. removeObserver erases the observer, sets `removed`, and can wait
 * on idle_ until no other thread is listed.
 */
#include "platform/notify/LocalNotificationCenter.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace plat {

struct LocalNotificationCenter::Observer {
  std::string name;
  Callback callback;
  // Guarded by mutex_, like `running`. Needed because a post may still hold the observer after it
  // has left the map.
  bool removed = false;
  // Threads now running the callback (one entry per running call, so a
  // thread that re-enters through a nested post appears twice).
  std::vector<std::thread::id> running;
};

LocalNotificationCenter& LocalNotificationCenter::shared() {
  static auto* centre = new LocalNotificationCenter;
  return *centre;
}

LocalNotificationCenter::Token LocalNotificationCenter::addObserver(std::string name, Callback callback) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->callback = std::move(callback);
  std::lock_guard<std::mutex> guard(mutex_);
  // Tokens only grow, so walking the map visits observers in the order they were added.
  Token token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void LocalNotificationCenter::removeObserver(Token token, bool waitForRunningCalls) {
  std::unique_lock<std::mutex> guard(mutex_);
  auto it = observers_.find(token);
  if (it == observers_.end()) return;
  // Keeps `running` alive for the wait after the map's reference is gone.
  std::shared_ptr<Observer> observer = it->second;
  observers_.erase(it);
  observer->removed = true;
  if (!waitForRunningCalls) return;
  const auto self = std::this_thread::get_id();
  // Calls on this thread are our own callers (self-removal); waiting for them
  // would never end.
  idle_.wait(guard, [&] {
    return std::all_of(observer->running.begin(), observer->running.end(),
                       [&](std::thread::id id) { return id == self; });
  });
}

void LocalNotificationCenter::post(std::string_view name, const ValueRef& userInfo) {
  std::vector<std::shared_ptr<Observer>> targets;
  std::string key(name);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // An observer added by a callback of this post is not in the copy, so it first hears the next
    // post.
    for (const auto& [token, observer] : observers_)
      if (observer->name == key) targets.push_back(observer);
  }
  const auto self = std::this_thread::get_id();
  for (const auto& observer : targets) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The check and the entry in `running` share one lock: a remover either sees this call or
      // prevents it.
      if (observer->removed) continue;
      observer->running.push_back(self);
    }
    // Marks the call finished even when the callback throws.
    struct Finish {
      LocalNotificationCenter& centre;
      Observer& observer;
      std::thread::id self;
      ~Finish() {
        {
          std::lock_guard<std::mutex> guard(centre.mutex_);
          // Takes out one entry only, so an outer call on the same thread stays listed.
          auto it = std::find(observer.running.begin(), observer.running.end(), self);
          if (it != observer.running.end()) observer.running.erase(it);
        }
        centre.idle_.notify_all();
      }
    } finish{*this, *observer, self};
    observer->callback(key, userInfo);
  }
}

}  // namespace plat
