// plat::ui::TableViewRowAction: a button revealed by dragging a row aside
// (TableView: trailing actions, from the right). The table makes each
// action's button on reveal unless one was installed (setButton): a
// RowActionButton with the title on the background colour. Choosing it
// closes the row and calls the handler with the action and the row.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Color.h"
#include "platform/ui/IndexPath.h"

namespace plat::ui {

class Button;

class TableViewRowAction {
 public:
  enum class Style { kDefault = 0, kDestructive = 0, kNormal = 1 };
  using Handler = std::function<void(TableViewRowAction& action, const IndexPath& indexPath)>;

  static std::shared_ptr<TableViewRowAction> make(Style style, std::string title, Handler handler);

  Style style = Style::kDefault;
  std::string title;
  // Red for the default style, gray for the normal one, unless set.
  std::optional<image::Color> backgroundColor;
  // A background effect by name ("" none), kept for the button.
  std::string backgroundEffect;
  Handler handler;

  image::Color shownBackgroundColor() const;
  const std::shared_ptr<Button>& button() const { return button_; }
  void setButton(std::shared_ptr<Button> button) { button_ = std::move(button); }

 private:
  std::shared_ptr<Button> button_;
};

}  // namespace plat::ui
