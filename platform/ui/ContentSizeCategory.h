// plat::ui content size category: the person's preferred text size (a name
// of Font.h's textSizeMultiplier table, "large" by default). A change posts
// kContentSizeCategoryDidChangeNotification on the process's local
// notification centre, with {"category": name}. Main thread.
#pragma once

#include <string>

namespace plat::ui {

inline constexpr const char* kContentSizeCategoryDidChangeNotification = "plat.ui.ContentSizeCategoryDidChange";

std::string preferredContentSizeCategory();
void setPreferredContentSizeCategory(const std::string& category);

}  // namespace plat::ui
