// BWTVOptionsTableViewController: the TV's list of one option row's
// choices: the table 90 points in from either side, from the navigation
// bar's bottom (the toolkit's stacks draw no bar: their top) to the bottom,
// no top or bottom content inset, rows without separators, caption-2
// footers. Main thread.
#pragma once

#include <memory>

#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsTableViewController.h"

class BWTVOptionsTableViewController : public BWOptionsTableViewController {
  PLAT_UI_CLASS(BWTVOptionsTableViewController)
 public:
  static constexpr double kSideInset = 90;

  explicit BWTVOptionsTableViewController(std::shared_ptr<BWOptionSetting> option);

  plat::ui::Font footerFont() const override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;
  void viewWillLayoutSubviews();

 protected:
  void loadView() override;
};
