// TableViewCell(BWTVFloatingAdditions): a TV row's focus-lift container.
#pragma once

#include <memory>

#include "platform/ui/FloatingContentView.h"
#include "platform/ui/TableViewCell.h"

class TableViewCellBWTVFloatingAdditions {
 public:
  // The first direct subview of the cell that is the toolkit's floating
  // content view; none before the cell first took focus.
  static std::shared_ptr<plat::ui::FloatingContentView> floatingContentView(const plat::ui::TableViewCell& cell);
};
