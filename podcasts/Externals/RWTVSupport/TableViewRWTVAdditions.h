// Table and collection additions of RWTVSupport: the index path of the row or
// item that holds the focus (the focused view or one of its ancestors is a
// cell of that list), or none. Main thread.
#pragma once

#include <optional>

#include "platform/ui/IndexPath.h"

namespace plat::ui {
class CollectionView;
class TableView;
}  // namespace plat::ui

class TableViewRWTVAdditions {
 public:
  static std::optional<plat::ui::IndexPath> rw_indexPathForFocusedCell(const plat::ui::TableView& table);
  static std::optional<plat::ui::IndexPath> rw_indexPathForFocusedCell(const plat::ui::CollectionView& collection);
};
