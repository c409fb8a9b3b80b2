// BWTVGenericSettingsViewController: the TV styling of the settings
// screens: the table 90 points in from either side of its container, no
// bottom inset or margins, rows remembered by focus, no separators or
// selected backgrounds, headline text, on/off rows (BWOnOffTableViewCell:
// Select anywhere on the row flips the value) and text rows (BWTVTextCell:
// Select opens the full-screen text entry, titled "Station Name"), the TV
// option picker, and footers aligned to their top.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/View Controllers/Settings/BWGenericSettingsViewController.h"

class BWTVGenericSettingsViewController : public BWGenericSettingsViewController {
  PLAT_UI_CLASS(BWTVGenericSettingsViewController)
 public:
  static constexpr double kSideInset = 90;

  BWTVGenericSettingsViewController();

  plat::ui::Font footerFont() const override;
  std::optional<std::string> cellClassForSettingType(int32_t type, const std::string& groupIdentifier) const override;
  std::shared_ptr<plat::ui::TableViewCell> newCellForDescriptionType(int32_t type,
                                                                     const std::string& groupIdentifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const plat::ui::IndexPath& path,
                     const std::shared_ptr<BWSetting>& setting, const std::string& groupIdentifier) override;
  std::shared_ptr<BWOptionsTableViewController> optionsTableViewControllerWithOption(
      const std::shared_ptr<BWOptionSetting>& option) override;
  void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;
  plat::ui::ViewRef viewForFooter(plat::ui::TableView& table, int64_t section) override;
  void viewWillLayoutSubviews() override;

 protected:
  void viewDidLoad() override;
};
