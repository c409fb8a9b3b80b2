/*
 * Small helpers that act on the table passed in and keep no state.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/TableViewRWAdditions.h"

void TableViewRWAdditions::setShowsHorizontalScrollIndicator(plat::ui::TableView& t, bool shows) {
  // Naming ScrollView bypasses any override of the setter in the table class.
  t.ScrollView::setShowsHorizontalScrollIndicator(shows);
}

void TableViewRWAdditions::setShowsVerticalScrollIndicator(plat::ui::TableView& t, bool shows) {
  t.ScrollView::setShowsVerticalScrollIndicator(shows);
}

void TableViewRWAdditions::updateShowScrollIndicatorsFlag(plat::ui::TableView&) {}

void TableViewRWAdditions::deselectSelectedCell(plat::ui::TableView& t, bool animated) {
  // With no row selected this does nothing.
  if (auto selected = t.indexPathForSelectedRow()) t.deselectRow(*selected, animated);
}
