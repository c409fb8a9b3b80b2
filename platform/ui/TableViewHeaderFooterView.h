// plat::ui::TableViewHeaderFooterView: a section's header or footer,
// reused by identifier like cells; the table shows a section's title in one
// of its own when the delegate gives no view. floating() tells whether a
// plain table holds it at the top of the visible area. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace plat::ui {

class TableViewHeaderFooterView : public View {
  PLAT_UI_CLASS(TableViewHeaderFooterView)
 public:
  explicit TableViewHeaderFooterView(std::string reuseIdentifier = "");
  ~TableViewHeaderFooterView() override;

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const ViewRef& contentView() const { return contentView_; }
  const std::shared_ptr<Label>& textLabel();
  const ViewRef& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef view);
  bool isFloating() const { return floating_; }
  virtual void setFloating(bool floating) { floating_ = floating; }
  virtual void prepareForReuse();

  void layoutSubviews() override;

 private:
  std::string reuseIdentifier_;
  ViewRef contentView_, backgroundView_;
  std::shared_ptr<Label> text_;
  bool floating_ = false;
};

}  // namespace plat::ui
