// BWOptionsTableViewController: the picker of one option setting: a grouped
// table with a row per choice, a check mark on the current value, a header
// and a footer from the description's callbacks for the current value, and
// a callback told the chosen row. The picker never changes the setting: the
// callback's owner stores the value and the picker reads it again (the
// header follows at once, the footer at the next reload). Main thread.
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

class BWOptionsTableViewController : public plat::ui::ViewController,
                                     public plat::ui::TableViewDataSource,
                                     public plat::ui::TableViewDelegate {
  PLAT_UI_CLASS(BWOptionsTableViewController)
 public:
  static constexpr const char* kCellIdentifier = "OptionCell";
  static constexpr double kFooterLabelInset = 20;

  explicit BWOptionsTableViewController(std::shared_ptr<BWOptionSetting> option);
  ~BWOptionsTableViewController() override;

  // Class-level values, virtual so that a styling can change them.
  virtual double rowHeight() const;
  virtual plat::ui::Font optionFont() const;
  virtual plat::ui::Font footerFont() const;
  virtual std::optional<plat::image::Color> selectedColor() const;

  const std::function<void(uint64_t)>& optionSelectedBlock() const { return selectedBlock_; }
  void setOptionSelectedBlock(std::function<void(uint64_t)> block) { selectedBlock_ = std::move(block); }
  const std::shared_ptr<BWOptionSetting>& option() const { return option_; }
  void setOption(std::shared_ptr<BWOptionSetting> option) { option_ = std::move(option); }
  const plat::ValueRef& metricDataSource() const { return metricDataSource_; }
  void setMetricDataSource(plat::ValueRef source) { metricDataSource_ = std::move(source); }
  std::string metricsName() const;

  uint64_t selectedIndex() const;
  std::optional<std::string> headerText() const;
  std::optional<std::string> footerText() const;
  plat::ui::ViewRef newFooterView();
  void contentSizeCategoryDidChange();
  void updateRowHeight();

  plat::ui::TableView& tableView();

  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;
  std::string titleForHeader(plat::ui::TableView&, int64_t section) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return rowHeight(); }
  std::optional<double> heightForFooter(plat::ui::TableView&, int64_t section) override;
  plat::ui::ViewRef viewForFooter(plat::ui::TableView&, int64_t section) override;
  void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;
  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void styleRow(plat::ui::TableViewCell& cell, bool chosen) const;

 private:
  std::shared_ptr<BWOptionSetting> option_;
  std::function<void(uint64_t)> selectedBlock_;
  plat::ValueRef metricDataSource_;
  plat::LocalNotificationCenter::Token textSizeToken_ = 0;
};
