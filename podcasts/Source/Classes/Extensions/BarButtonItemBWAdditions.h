// BarButtonItem(BWAdditions): one shared flexible space and toolbars of
// items spread evenly by it.
#pragma once

#include <vector>

#include "platform/ui/BarButtonItem.h"

class BarButtonItemBWAdditions {
 public:
  using ItemRef = plat::ui::BarButtonItemRef;
  // Made on first use and the same for every caller. Main thread.
  static const ItemRef& flexibleSpace();
  // A space before each item (not before the first without spacers on the
  // edges) and, with them, one after the last. Empty for no items.
  static std::vector<ItemRef> flexiblySpacedBarButtonItems(const std::vector<ItemRef>& items,
                                                           bool spacersOnEdges = true);
};
