// plat::ui::KeyValueObserving: observers of an object's named properties.
//
// A class that publishes a property calls didChangeValue(key, old, new)
// after the change; each observer of that key hears the key with the old
// and the new value, in the order the observers were added. An observer
// removed while the values are told hears nothing more. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::ui {

class KeyValueObserving {
 public:
  using Observer = std::function<void(const std::string& key, const ValueRef& old, const ValueRef& now)>;

  // A token for removeObserver.
  uint64_t addObserver(const std::string& key, Observer observer);
  void removeObserver(uint64_t token);

 protected:
  ~KeyValueObserving() = default;
  void didChangeValue(const std::string& key, const ValueRef& old, const ValueRef& now);

 private:
  struct Entry {
    uint64_t token;
    std::string key;
    Observer observer;
  };
  std::vector<Entry> observers_;
  uint64_t next_ = 1;
};

}  // namespace plat::ui
