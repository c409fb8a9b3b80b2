// plat::ui::LayoutDirection: whether the interface is laid out left to
// right or right to left. The process's direction is that of the person's
// first preferred language (plat::locale), read once, unless set. Views that
// place their parts by direction ask it at layout. Main thread.
#pragma once

namespace plat::ui {

enum class LayoutDirection { kLeftToRight = 0, kRightToLeft = 1 };

LayoutDirection userInterfaceLayoutDirection();
inline bool isRightToLeftLayout() { return userInterfaceLayoutDirection() == LayoutDirection::kRightToLeft; }
// Replaces the language's direction (tests, a setting); views lay out anew when next asked.
void setUserInterfaceLayoutDirection(LayoutDirection direction);

}  // namespace plat::ui
