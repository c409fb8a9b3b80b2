// Object(TableRowData): lets a table shift the rectangle its floating
// section headers are held in. A table class adopting
// BWTableViewRowDataDelegate answers the adjusted rectangle; load() puts
// the hook into the toolkit's tables once per process.
#pragma once

#include <cstdint>

#include "platform/image/Geometry.h"
#include "platform/ui/TableView.h"

class BWTableViewRowDataDelegate {
 public:
  virtual ~BWTableViewRowDataDelegate() = default;
  virtual plat::image::Rect adjustedVisibleRectForFloatingSectionHeaderInTableView(const plat::image::Rect& rect,
                                                                                   plat::ui::TableView& table) = 0;
};

class ObjectTableRowData {
 public:
  static void load();
  // The visible rectangle the table's floating headers are placed by.
  static plat::image::Rect bwFloatingRectForVisibleRect(plat::ui::TableView& table, const plat::image::Rect& visible);
};
