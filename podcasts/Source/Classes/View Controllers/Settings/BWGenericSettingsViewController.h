// BWGenericSettingsViewController: the grouped table that draws a settings
// controller: a section per group (its title over it, its footer under it),
// a row per setting with a cell class per setting type, selection by type
// (buttons call their handler, drill-downs push their generator's screen,
// options push the picker, radio buttons move the check mark), disabled
// groups and settings drawn disabled and not selectable, and the write-back
// of edited values through each setting's change handler.
//
// Cell classes are named by string (cellClassForSettingType) and made by
// the maker registered for the name (registerCellClass); the class must be
// the generic screen's class for the type or derive from it in the class
// registry, else "BWInvalidCellClass" is raised. Cells are looked up and
// made under one compound reuse identifier (class name, then the type's
// cell identifier), so rows reuse cells of their own class.
//
// The screen reloads on each appearance, follows its controller through the
// delegate calls, sets its row height again on a text-size change and calls
// syncControllerOperationCompleted on "BWSyncControllerOperationCompleted".
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsController.h"

class BWOptionsTableViewController;

class BWGenericSettingsViewController : public plat::ui::ViewController,
                                        public plat::ui::TableViewDataSource,
                                        public plat::ui::TableViewDelegate,
                                        public BWSettingsControllerDelegate {
  PLAT_UI_CLASS(BWGenericSettingsViewController)
 public:
  static constexpr const char* kInvalidCellClass = "BWInvalidCellClass";
  static constexpr double kHeaderHeight = 30;
  static constexpr double kRowHeight = 44;
  static constexpr double kEmptyFooterHeight = 16;
  using CellMaker = std::function<std::shared_ptr<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle style,
                                                                           const std::string& reuseIdentifier)>;

  BWGenericSettingsViewController();
  ~BWGenericSettingsViewController() override;

  // Class-level values; virtual so that a styling changes them.
  virtual std::optional<plat::image::Color> selectedColor() const;
  virtual plat::ui::Font footerFont() const;
  virtual plat::ui::Font settingFont() const;
  virtual double rowHeight() const;
  virtual std::optional<std::string> cellClassForSettingType(int32_t type, const std::string& groupIdentifier) const;
  // What this class itself names (the base a subclass's cell must derive from).
  static std::optional<std::string> genericCellClassForSettingType(int32_t type);
  static std::optional<std::string> cellIdentifierForSettingType(int32_t type);
  // The maker of a cell class by name; a later registration replaces one.
  static void registerCellClass(const std::string& className, CellMaker maker);

  const std::shared_ptr<BWSettingsController>& settingsController() const { return settingsController_; }
  void setSettingsController(std::shared_ptr<BWSettingsController> controller);
  plat::ui::TableView& tableView();

  std::shared_ptr<BWSetting> settingAtIndexPath(const plat::ui::IndexPath& path) const;
  std::optional<plat::ui::IndexPath> indexPathForSetting(const BWSetting& setting) const;
  std::string groupIdentifierForSection(int64_t section) const;
  bool isSettingSelectable(const plat::ui::IndexPath& path) const;
  void setCell(plat::ui::TableViewCell& cell, bool enabled, const BWSetting& setting);
  virtual void configureCell(plat::ui::TableViewCell& cell, const plat::ui::IndexPath& path,
                             const std::shared_ptr<BWSetting>& setting, const std::string& groupIdentifier);
  virtual std::shared_ptr<plat::ui::TableViewCell> newCellForDescriptionType(int32_t type,
                                                                             const std::string& groupIdentifier);
  virtual std::shared_ptr<BWOptionsTableViewController> optionsTableViewControllerWithOption(
      const std::shared_ptr<BWOptionSetting>& option);

  void optionSettingChanged(const std::shared_ptr<BWSetting>& setting, uint64_t value);
  void switchSettingChanged(const std::shared_ptr<BWSetting>& setting, bool value);
  void textSettingChanged(const std::shared_ptr<BWSetting>& setting, const std::string& value);
  virtual void syncControllerOperationCompleted() {}
  void contentSizeCategoryDidChange();
  void updateRowHeight();

  // Before each layout pass of the table.
  virtual void viewWillLayoutSubviews() {}

  // The page-metrics data source handed to the screens this one opens.
  virtual plat::ValueRef metricDataSource() const { return nullptr; }

  // Table.
  int64_t numberOfSections(plat::ui::TableView&) override;
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;
  std::string titleForHeader(plat::ui::TableView&, int64_t section) override;
  std::optional<double> heightForHeader(plat::ui::TableView&, int64_t) override { return kHeaderHeight; }
  std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return kRowHeight; }
  std::optional<double> heightForFooter(plat::ui::TableView&, int64_t section) override;
  plat::ui::ViewRef viewForFooter(plat::ui::TableView&, int64_t section) override;
  void willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell, const plat::ui::IndexPath& path) override;
  std::optional<std::optional<plat::ui::IndexPath>> willSelectRow(plat::ui::TableView&,
                                                                  const plat::ui::IndexPath& path) override;
  void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;

  // Settings controller.
  void settingsControllerReloadedGroupWithIdentifier(BWSettingsController&, const std::string& identifier) override;
  void settingsControllerAddedGroup(BWSettingsController&, const std::shared_ptr<BWSettingsGroup>&,
                                    int64_t index) override;
  void settingsControllerRemovedGroupAtIndex(BWSettingsController&, int64_t index) override;
  void settingsControllerRemovedSettingAtIndex(BWSettingsController&, int64_t index,
                                               const std::string& groupIdentifier) override;
  void settingsControllerUpdatedSettingAtIndex(BWSettingsController&, int64_t index,
                                               const std::string& groupIdentifier) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The footer text's height in the screen's width, with the generic rule.
  double footerHeightForText(const std::string& text) const;

 private:
  std::shared_ptr<BWSettingsController> settingsController_;
  plat::LocalNotificationCenter::Token textSizeToken_ = 0, syncToken_ = 0;
};
