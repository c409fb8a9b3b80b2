// TableView(Override) and TableView(RWAdditions): the scroll indicators set
// on the scroll view itself, and deselecting the selected row.
#pragma once

#include "platform/ui/TableView.h"

class TableViewRWAdditions {
 public:
  static void setShowsHorizontalScrollIndicator(plat::ui::TableView& table, bool shows);
  static void setShowsVerticalScrollIndicator(plat::ui::TableView& table, bool shows);
  static void updateShowScrollIndicatorsFlag(plat::ui::TableView& table);
  static void deselectSelectedCell(plat::ui::TableView& table, bool animated);
};
