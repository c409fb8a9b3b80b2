/*
 * Keeps one process-wide direction in a function-local optional: the getter fills it from the
 * first preferred language while it is empty, and the setter overwrites it.
 */
#include "platform/ui/LayoutDirection.h"

#include <optional>

#include "platform/locale/Locale.h"

namespace plat::ui {

namespace {

std::optional<LayoutDirection>& current() {
  static std::optional<LayoutDirection> direction;
  return direction;
}

}  // namespace

LayoutDirection userInterfaceLayoutDirection() {
  auto& d = current();
  if (!d) {
    const auto languages = plat::locale::preferredLanguages();
    // An empty language list counts as left to right.
    const bool rtl = !languages.empty() && plat::locale::isRightToLeft(languages.front());
    d = rtl ? LayoutDirection::kRightToLeft : LayoutDirection::kLeftToRight;
  }
  return *d;
}

void setUserInterfaceLayoutDirection(LayoutDirection direction) { current() = direction; }

}  // namespace plat::ui
