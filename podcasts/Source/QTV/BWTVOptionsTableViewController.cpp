/*
 * Shows the inherited options list in the TV's layout: loadView() installs a table that calls back
 * to viewWillLayoutSubviews() at each of its layouts, which fits the table to its parent view,
 * while the cell and footer overrides adjust the look.
 */
#include "podcasts/Source/QTV/BWTVOptionsTableViewController.h"

#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWTVOptionsTableViewController, "BWOptionsTableViewController");

namespace {

// The table asks its controller to lay it out before its own layout.
class OptionsTable : public plat::ui::TableView {
 public:
  // The pointer back is weak because the controller holds this table as its view; a strong one
  // would keep both alive.
  explicit OptionsTable(std::weak_ptr<plat::ui::ViewController> owner)
      : TableView(plat::ui::Screen::main().bounds(), plat::ui::TableViewStyle::kGrouped), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    // The cast relies on loadView() being the only place that makes this table. The controller
    // goes first, so the rows are laid out at the final width.
    if (auto o = owner_.lock()) static_cast<BWTVOptionsTableViewController&>(*o).viewWillLayoutSubviews();
    TableView::layoutSubviews();
  }

 private:
  std::weak_ptr<plat::ui::ViewController> owner_;
};

}  // namespace

BWTVOptionsTableViewController::BWTVOptionsTableViewController(std::shared_ptr<BWOptionSetting> option)
    : BWOptionsTableViewController(std::move(option)) {}

plat::ui::Font BWTVOptionsTableViewController::footerFont() const {
  return FontBWAdditions::bw_preferredFontForTextStyle("caption2");
}

void BWTVOptionsTableViewController::loadView() {
  auto table = std::make_shared<OptionsTable>(self());
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWTVOptionsTableViewController::viewWillLayoutSubviews() {
  auto& table = tableView();
  if (auto* super = table.superview()) {
    const plat::image::Rect b = super->bounds();
    // The toolkit's navigation stacks draw no bar: its bottom is their top.
    const double barBottom = b.origin.y;
    // In a parent 1920 points wide with its origin at 0, the table starts at x = 90 and is 1920 -
    // 180 = 1740 wide.
    const plat::image::Rect frame{{b.origin.x + kSideInset, barBottom},
                                  {b.size.width - 2 * kSideInset, b.size.height - (barBottom - b.origin.y)}};
    // This runs inside the table's layout, so only a real difference is set; setting the frame
    // each time could ask for further passes.
    if (table.frame() != frame) table.setFrame(frame);
  }
  plat::ui::EdgeInsets inset = table.contentInset();
  if (inset.top != 0 || inset.bottom != 0) {
    // Only top and bottom are cleared; the left and right insets stay as they were.
    inset.top = inset.bottom = 0;
    table.setContentInset(inset);
  }
}

std::shared_ptr<plat::ui::TableViewCell> BWTVOptionsTableViewController::cellForRow(plat::ui::TableView& table,
                                                                                    const plat::ui::IndexPath& path) {
  auto cell = BWOptionsTableViewController::cellForRow(table, path);
  // Cells of other classes, and a null cell, fail the cast and are returned as they came.
  if (auto* bw = dynamic_cast<BWTableViewCell*>(cell.get())) bw->setShowsSeparator(false);
  return cell;
}
