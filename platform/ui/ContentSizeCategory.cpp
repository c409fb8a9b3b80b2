/*
 * Holds the process's one text size category behind a mutex and posts a notification when a set
 * call really changes it.
 */
#include "platform/ui/ContentSizeCategory.h"

#include <mutex>

#include "platform/notify/LocalNotificationCenter.h"

namespace plat::ui {
namespace {

std::mutex& guard() {
  static std::mutex m;
  return m;
}
std::string& current() {
  static std::string category = "large";
  return category;
}

}  // namespace

std::string preferredContentSizeCategory() {
  std::lock_guard lock(guard());
  return current();
}

void setPreferredContentSizeCategory(const std::string& category) {
  {
    std::lock_guard lock(guard());
    if (current() == category) return;
    current() = category;
  }
  // Posted after the lock is released, since an observer reading the category back during the post
  // would block on it.
  auto info = Value::dictionary();
  info->setEntry("category", Value::string(category));
  LocalNotificationCenter::shared().post(kContentSizeCategoryDidChangeNotification, info);
}

}  // namespace plat::ui
