// BWSearchBar: the application's search bar, the library search screen's.
// The toolkit's bar never strips its side margins, so nothing here undoes
// that; the class stays so that screens and dumps name the application's bar.
// Main thread.
#pragma once

#include "platform/ui/SearchBar.h"

class BWSearchBar : public plat::ui::SearchBar {
  PLAT_UI_CLASS(BWSearchBar)
 public:
  using plat::ui::SearchBar::SearchBar;
};
