// BWTVRowsScreen: a podcast's episodes in the three TV row classes, one
// section each (generic rows, podcast-list rows, unplayed-list rows), under
// a plain header with the podcast's title: what a person sees of the rows
// until the TV lists that use them exist. `show tv-rows UUID [dark|light]`
// makes it; the screen sets the interface style its rows are in (light
// unless asked). Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"

class BWTVRowsScreen : public plat::ui::ViewController,
                       public plat::ui::TableViewDataSource,
                       public plat::ui::TableViewDelegate {
  PLAT_UI_CLASS(BWTVRowsScreen)
 public:
  static constexpr double kHeaderHeight = 140;

  BWTVRowsScreen(std::string podcastUuid, int64_t interfaceStyle);
  ~BWTVRowsScreen() override;
  // Registers "tv-rows".
  static void install();

  const std::shared_ptr<plat::ui::TableView>& tableView() const { return table_; }

  void loadView() override;
  void viewDidLoad() override;

  int64_t numberOfSections(plat::ui::TableView&) override { return 3; }
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                      const plat::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;

 private:
  std::string podcastUuid_;
  int64_t style_;
  std::vector<BWEpisode> episodes_;
  std::shared_ptr<plat::ui::Label> header_;
  std::shared_ptr<plat::ui::TableView> table_;
};
