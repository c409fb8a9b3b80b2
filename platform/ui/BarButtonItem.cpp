/*
 * Builds each kind of bar entry through a factory that fills in only the fields that kind needs,
 * and runs the entry's action on perform(). The space factories go through withSystemItem, so
 * isSpace() recognises them by their system item.
 */
#include "platform/ui/BarButtonItem.h"

namespace plat::ui {

BarButtonItemRef BarButtonItem::withTitle(std::string title, Style style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->setTitle(std::move(title));
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

BarButtonItemRef BarButtonItem::withImage(image::ImageRef image, Style style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->setImage(std::move(image));
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

BarButtonItemRef BarButtonItem::withSystemItem(SystemItem system, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->system_ = system;
  item->setTitle(systemTitle(system));
  if (system == SystemItem::kDone) item->style_ = Style::kDone;
  // A space drops the action given here, but setAction() can still store one later, so perform()
  // tests isSpace() again.
  if (!item->isSpace()) item->action_ = std::move(action);
  return item;
}

BarButtonItemRef BarButtonItem::withCustomView(ViewRef view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

BarButtonItemRef BarButtonItem::fixedSpace(double width) {
  auto item = withSystemItem(SystemItem::kFixedSpace);
  item->width_ = width;
  return item;
}

bool BarButtonItem::perform() {
  if (!isEnabled() || isSpace() || !action_) return false;
  // Calling a copy keeps the captured state alive if the action calls setAction() on this item
  // while it runs.
  Action keep = action_;  // the action may replace itself
  keep(*this);
  return true;
}

const char* BarButtonItem::systemTitle(SystemItem item) {
  switch (item) {
    case SystemItem::kDone: return "Done";
    case SystemItem::kCancel: return "Cancel";
    case SystemItem::kEdit: return "Edit";
    case SystemItem::kSave: return "Save";
    case SystemItem::kUndo: return "Undo";
    case SystemItem::kRedo: return "Redo";
    // Items such as kAdd end here too, so an empty title does not by itself mean a space.
    default: return "";
  }
}

}  // namespace plat::ui
