/*
 * Lets a table adjust the visible rectangle used for its floating section headers. One hook,
 * installed once however often load() is called, serves the table views.
 */
#include "podcasts/Source/Classes/Extensions/ObjectTableRowData.h"

#include <mutex>

void ObjectTableRowData::load() {
  static std::once_flag once;
  std::call_once(once,
                 [] { plat::ui::TableView::setFloatingHeaderHook(&ObjectTableRowData::bwFloatingRectForVisibleRect); });
}

plat::image::Rect ObjectTableRowData::bwFloatingRectForVisibleRect(plat::ui::TableView& table,
                                                                   const plat::image::Rect& visible) {
  // The table itself is asked whether it implements the interface, not its delegate; other tables
  // keep the rectangle unchanged.
  if (auto* d = dynamic_cast<BWTableViewRowDataDelegate*>(&table))
    return d->adjustedVisibleRectForFloatingSectionHeaderInTableView(visible, table);
  return visible;
}
