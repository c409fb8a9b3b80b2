// TableView(BWAdditions): row navigation over any table, for putting focus
// back on the nearest row after the content changed.
//
// A row exists when its section and row are not negative, the section is
// below the number of sections and the row below that section's count.
// "Before" and "after" cross sections, skipping empty ones; the focusable
// forms also skip rows canFocusRowAtIndexPath refuses. The closest row to
// a path that may no longer exist: the path itself when it is a row, else
// the one of the rows before and after that lies in its section, else the
// one that is visible, else the one fewer rows away (a tie: the one before).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"

class TableViewBWAdditions {
 public:
  using TableView = plat::ui::TableView;
  using IndexPath = plat::ui::IndexPath;
  using Path = std::optional<IndexPath>;

  static bool hasRowAtIndexPath(TableView& table, const Path& path);
  static bool hasRowsInSectionAtIndex(TableView& table, int64_t section);
  static bool canFocusRowAtIndexPath(TableView& table, const Path& path);
  static Path indexPathForFirstRow(TableView& table);
  static Path indexPathForLastRow(TableView& table);
  static Path indexPathForFirstRowInSection(TableView& table, int64_t section);
  static Path indexPathForLastRowInSection(TableView& table, int64_t section);
  static Path indexPathForFirstFocusableRow(TableView& table);
  static Path indexPathForRowBeforeIndexPath(TableView& table, const Path& path);
  static Path indexPathForRowAfterIndexPath(TableView& table, const Path& path);
  static Path indexPathForFocusableRowBeforeIndexPath(TableView& table, const Path& path);
  static Path indexPathForFocusableRowAfterIndexPath(TableView& table, const Path& path);
  static Path indexPathForClosestRowToIndexPath(TableView& table, const Path& path);
  static Path indexPathForClosestFocusableRowToIndexPath(TableView& table, const Path& path);
  static uint64_t numberOfRowsFromIndexPathToFromIndexPath(TableView& table, const Path& from, const Path& to);
  // Row: the rows between the two; section: the sections between them.
  static Path distanceFromIndexPathToIndexPath(TableView& table, const Path& from, const Path& to);

  static bool hasRowAtIndexPathFocusable(TableView& table, const Path& path, bool focusable);
  static Path indexPathForRowBeforeIndexPathFocusable(TableView& table, const Path& path, bool focusable);
  static Path indexPathForRowAfterIndexPathFocusable(TableView& table, const Path& path, bool focusable);
  static Path indexPathForClosestRowToIndexPathFocusable(TableView& table, const Path& path, bool focusable);
};
