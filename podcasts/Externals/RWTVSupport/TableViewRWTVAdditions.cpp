/*
 * Finds which row or item of a list holds the focus by walking up the view tree from the window's
 * focused view. Both public overloads use one template and differ in the cell class it looks for.
 * A list that is in no window, or a focus elsewhere, gives no path.
 */
#include "podcasts/Externals/RWTVSupport/TableViewRWTVAdditions.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

// The nearest cell of the list at or above the window's focused view.
template <typename Cell, typename List>
std::optional<plat::ui::IndexPath> focusedIn(const List& list) {
  plat::ui::Window* window = list.window();
  if (!window) return std::nullopt;
  auto focused = window->focusEngine().focusedView();
  // The walk stops at the list itself, so a focused list with no focused cell inside answers
  // nullopt.
  for (plat::ui::View* v = focused.get(); v && v != &list; v = v->superview())
    if (auto* cell = dynamic_cast<Cell*>(v); cell && cell->isDescendantOf(&list)) return list.indexPathForCell(*cell);
  return std::nullopt;
}

}  // namespace

std::optional<plat::ui::IndexPath> TableViewRWTVAdditions::rw_indexPathForFocusedCell(const plat::ui::TableView& table) {
  return focusedIn<plat::ui::TableViewCell>(table);
}

std::optional<plat::ui::IndexPath> TableViewRWTVAdditions::rw_indexPathForFocusedCell(
    const plat::ui::CollectionView& collection) {
  return focusedIn<plat::ui::CollectionViewCell>(collection);
}
