/*
 * Builds toolbar item lists in which the same spacer object appears at each gap.
 */
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"

const BarButtonItemBWAdditions::ItemRef& BarButtonItemBWAdditions::flexibleSpace() {
  // Never deleted, so the returned reference stays valid even during static destruction.
  static const ItemRef& item = *new ItemRef(plat::ui::BarButtonItem::flexibleSpace());
  return item;
}

std::vector<BarButtonItemBWAdditions::ItemRef> BarButtonItemBWAdditions::flexiblySpacedBarButtonItems(
    const std::vector<ItemRef>& items, bool spacersOnEdges) {
  std::vector<ItemRef> out;
  // Otherwise spacersOnEdges would yield a lone spacer.
  if (items.empty()) return out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0 || spacersOnEdges) out.push_back(flexibleSpace());
    out.push_back(items[i]);
  }
  if (spacersOnEdges) out.push_back(flexibleSpace());
  return out;
}
