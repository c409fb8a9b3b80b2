// plat::ui::AccessibilityNotices: the notices a program gives the screen
// reader. There is no screen reader here: each notice is recorded in order
// (its number, its name and its argument: an announcement's text, or the
// object a screen-changed or layout-changed notice names) for the
// `accessibility` control command and tests. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/MethodTable.h"

namespace plat::ui {

class AccessibilityNotices {
 public:
  static constexpr int64_t kScreenChanged = 1000;
  static constexpr int64_t kLayoutChanged = 1001;
  static constexpr int64_t kAnnouncement = 1008;
  static constexpr int64_t kPageScrolled = 1009;

  struct Notice {
    int64_t number;
    std::string name;
    std::string argument;  // the text, or the class name of the object ("" for none)
  };

  static void post(int64_t number, const AnyValue& argument = {});
  static const std::vector<Notice>& recorded();
  static void clear();
};

}  // namespace plat::ui
