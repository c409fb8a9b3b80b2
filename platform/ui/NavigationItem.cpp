/*
 * Stores the bar items of a controller's navigation item and writes a summary of them for the
 * dump. The setters filter the items through present(), so readers of either side need not check
 * for null.
 */
#include "platform/ui/NavigationItem.h"

namespace plat::ui {

namespace {

ValueRef titles(const std::vector<BarButtonItemRef>& items) {
  ValueRef out = Value::array();
  for (const auto& i : items)
    if (i && !i->isSpace()) out->append(Value::string(i->accessibilityLabel()));
  return out;
}

// Takes the list by value, so it can erase the nulls in place. Setting a single null item thus
// gives {nullptr}, then an empty list, which clears that side.
std::vector<BarButtonItemRef> present(std::vector<BarButtonItemRef> items) {
  std::erase(items, nullptr);
  return items;
}

}  // namespace

// Nothing is drawn, so animated changes are the same as the others.
void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool) { left_ = present(std::move(items)); }
void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool) { right_ = present(std::move(items)); }
void NavigationItem::setLeftBarButtonItem(BarButtonItemRef item, bool) { left_ = present({std::move(item)}); }
void NavigationItem::setRightBarButtonItem(BarButtonItemRef item, bool) { right_ = present({std::move(item)}); }
void NavigationItem::setHidesBackButton(bool hides, bool) { hidesBack_ = hides; }

// Entries at their default are left out. A side holding just spaces still gets an entry, with an
// empty array.
ValueRef NavigationItem::describe() const {
  ValueRef d = Value::dictionary();
  if (!title_.empty()) d->setEntry("title", Value::string(title_));
  if (!prompt_.empty()) d->setEntry("prompt", Value::string(prompt_));
  if (!left_.empty()) d->setEntry("left", titles(left_));
  if (!right_.empty()) d->setEntry("right", titles(right_));
  if (hidesBack_) d->setEntry("hidesBackButton", Value::boolean(true));
  return d;
}

}  // namespace plat::ui
