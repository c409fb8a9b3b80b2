// plat::ui::TVChangeNotices: change notices of the TV playback interface's
// objects, told before and after a property changes.
//
// The owner calls willChange(key) and then didChange(key) around a change
// (or the two alone as an "empty" notice, so observers read the property
// again). Each observer of the key hears (key, true) before and (key,
// false) after, in the order the observers were added; one removed while
// notices are told hears nothing more. Main thread.
//
//   auto token = playlist->notices().addObserver("upcomingItems", [](const std::string&, bool prior) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::ui {

class TVChangeNotices {
 public:
  using Observer = std::function<void(const std::string& key, bool prior)>;

  uint64_t addObserver(const std::string& key, Observer observer);
  void removeObserver(uint64_t token);

  void willChange(const std::string& key) { tell(key, true); }
  void didChange(const std::string& key) { tell(key, false); }
  // willChange, change(), didChange.
  void change(const std::string& key, const std::function<void()>& change);

 private:
  void tell(const std::string& key, bool prior);
  struct Entry {
    uint64_t token;
    std::string key;
    Observer observer;
  };
  std::vector<Entry> observers_;
  uint64_t next_ = 1;
};

}  // namespace plat::ui
