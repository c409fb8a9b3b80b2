// plat::ui::BarButtonItem: an entry of a navigation item or a toolbar: a
// titled or image button with a style, a system item (its title the
// toolkit's, e.g. "Done"; the two spaces have none and do nothing), a
// custom view, or a space: a flexible one shares the free width, a fixed one
// takes width(). perform() runs the action when the item is enabled and
// not a space, as a press on it would. Main thread; shared through
// shared_ptr.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/BarItem.h"
#include "platform/ui/View.h"

namespace plat::ui {

class BarButtonItem;
using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

class BarButtonItem : public BarItem {
 public:
  enum class Style { kPlain, kBordered, kDone };
  enum class SystemItem { kDone, kCancel, kEdit, kSave, kAdd, kFlexibleSpace, kFixedSpace, kCompose, kReply, kAction,
                          kOrganize, kBookmarks, kSearch, kRefresh, kStop, kCamera, kTrash, kPlay, kPause, kRewind,
                          kFastForward, kUndo, kRedo };
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem() = default;
  static BarButtonItemRef withTitle(std::string title, Style style = Style::kPlain, Action action = {});
  static BarButtonItemRef withImage(image::ImageRef image, Style style = Style::kPlain, Action action = {});
  static BarButtonItemRef withSystemItem(SystemItem item, Action action = {});
  static BarButtonItemRef withCustomView(ViewRef view);
  static BarButtonItemRef flexibleSpace() { return withSystemItem(SystemItem::kFlexibleSpace); }
  static BarButtonItemRef fixedSpace(double width);

  Style style() const { return style_; }
  void setStyle(Style style) { style_ = style; }
  std::optional<SystemItem> systemItem() const { return system_; }
  bool isSpace() const { return system_ == SystemItem::kFlexibleSpace || system_ == SystemItem::kFixedSpace; }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width; }
  const ViewRef& customView() const { return customView_; }
  void setCustomView(ViewRef view) { customView_ = std::move(view); }
  void setAction(Action action) { action_ = std::move(action); }

  // True when the action ran.
  bool perform();

  // The toolkit's title of a system item ("" for the spaces and the image-only ones).
  static const char* systemTitle(SystemItem item);

 private:
  Style style_ = Style::kPlain;
  std::optional<SystemItem> system_;
  double width_ = 0;
  ViewRef customView_;
  Action action_;
};

}  // namespace plat::ui
