/*
 * Builds a row action from its parts and picks the colour it is shown in.
 */
#include "platform/ui/TableViewRowAction.h"

namespace plat::ui {

std::shared_ptr<TableViewRowAction> TableViewRowAction::make(Style style, std::string title, Handler handler) {
  auto a = std::make_shared<TableViewRowAction>();
  a->style = style;
  a->title = std::move(title);
  a->handler = std::move(handler);
  return a;
}

image::Color TableViewRowAction::shownBackgroundColor() const {
  if (backgroundColor) return *backgroundColor;
  // kDefault and kDestructive are the same value, so both come out red.
  return style == Style::kNormal ? image::Color{0.78, 0.78, 0.8, 1} : image::Color{1, 0.23, 0.19, 1};
}

}  // namespace plat::ui
