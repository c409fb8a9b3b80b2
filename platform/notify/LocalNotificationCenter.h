// plat::LocalNotificationCenter: the process-local notification centre.
//
// Observers register a callback for a notification name; post() delivers at
// once, synchronously, on the posting thread, to every observer of that name
// in the order they were added. Contract:
// - Callbacks run outside the centre's lock: a callback may post, add or
//   remove observers (itself included).
// - removeObserver(token) returns only when no call of that observer is
//   running on another thread, and the observer is never called after it
//   returns. An observer that removes itself from inside its callback does not
//   wait for itself. With `waitForRunningCalls` false it returns at once: a
//   call already running may still finish, none starts after it — for owners
//   that outlive the observer and whose running call may itself wait for the
//   remover's thread.
// - Thread-safe; shared() is one centre per process, never destroyed.
//
//   auto& centre = plat::LocalNotificationCenter::shared();
//   auto token = centre.addObserver("com.zarvo.geofixd.DumpDiagnostics",
//                                   [](const std::string&, const plat::ValueRef&) { dump(); });
//   centre.post("com.zarvo.geofixd.DumpDiagnostics");
//   centre.removeObserver(token);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/value/Value.h"

namespace plat {

class LocalNotificationCenter {
 public:
  // (notification name, user information or nullptr)
  using Callback = std::function<void(const std::string& name, const ValueRef& userInfo)>;
  // Never 0; 0 stands for "no observer".
  using Token = uint64_t;

  static LocalNotificationCenter& shared();

  LocalNotificationCenter() = default;
  LocalNotificationCenter(const LocalNotificationCenter&) = delete;
  LocalNotificationCenter& operator=(const LocalNotificationCenter&) = delete;

  Token addObserver(std::string name, Callback callback);
  // Unknown tokens (and 0) are ignored.
  void removeObserver(Token token, bool waitForRunningCalls = true);
  void post(std::string_view name, const ValueRef& userInfo = nullptr);

 private:
  struct Observer;

  std::mutex mutex_;
  std::condition_variable idle_;
  Token nextToken_ = 1;
  std::map<Token, std::shared_ptr<Observer>> observers_;
};

}  // namespace plat
