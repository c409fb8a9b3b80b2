/*
 * Scans a cell's direct subviews in order, without descending further, and returns null when none
 * matches.
 */
#include "podcasts/Source/QTV/TableViewCellBWTVFloatingAdditions.h"

std::shared_ptr<plat::ui::FloatingContentView> TableViewCellBWTVFloatingAdditions::floatingContentView(
    const plat::ui::TableViewCell& cell) {
  for (const auto& sub : cell.subviews())
    if (auto floating = std::dynamic_pointer_cast<plat::ui::FloatingContentView>(sub)) return floating;
  return nullptr;
}
