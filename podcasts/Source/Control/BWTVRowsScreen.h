// BWTVRowsScreen: a podcast's episodes in the three TV row classes, one
// section each (generic rows, podcast-list rows, unplayed-list rows), under
// the podcast page's header (title and tabs, placed as the page places it):
// what a person sees of the rows until the TV lists that use them exist. The
// rows take the first focus; up reaches the tabs, whose picks the screen only
// notes (the rows stay). `show tv-rows UUID [dark|light]` makes it; the
// screen sets the interface style its rows are in (light unless asked). A
// held select on a row offers its episode's actions
// (BWTVEpisodeActionController) as a sheet. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/QTV/BWTVPodcastHeaderViewDelegate.h"

class BWTVEpisodeActionController;
class BWTVPodcastHeaderView;

class BWTVRowsScreen : public plat::ui::ViewController,
                       public plat::ui::TableViewDataSource,
                       public plat::ui::TableViewDelegate,
                       public RWActionControllerDelegate,
                       public BWTVPodcastHeaderViewDelegate {
  PLAT_UI_CLASS(BWTVRowsScreen)
 public:
  // The header's insets and the gap under it, as on the podcast page.
  static constexpr double kHeaderLeft = 180, kHeaderRight = 114, kTableLeft = 160, kTableRight = 94, kHeaderToTable = 50;

  BWTVRowsScreen(std::string podcastUuid, int64_t interfaceStyle);
  ~BWTVRowsScreen() override;
  // Registers "tv-rows".
  static void install();

  const std::shared_ptr<plat::ui::TableView>& tableView() const { return table_; }
  const std::shared_ptr<BWTVPodcastHeaderView>& headerView() const { return header_; }
  uint64_t selectedTab() const { return tab_; }

  void loadView() override;
  void viewDidLoad() override;
  // Places the header and the rows under it, as the page does.
  void viewWillAppear(bool animated) override;

  int64_t numberOfSections(plat::ui::TableView&) override { return 3; }
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                      const plat::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) override;

  const std::shared_ptr<BWTVEpisodeActionController>& actionController() const { return actions_; }
  bool isHorizontallyCompact() override { return false; }
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                             std::function<void()> completion) override;
  void podcastHeaderDidSwitchToTab(uint64_t tab) override { tab_ = tab; }

 private:
  std::string podcastUuid_;
  int64_t style_;
  BWPodcast podcast_;
  std::vector<BWEpisode> episodes_;
  uint64_t tab_ = 0;
  std::shared_ptr<BWTVPodcastHeaderView> header_;
  std::shared_ptr<plat::ui::TableView> table_;
  std::shared_ptr<BWTVEpisodeActionController> actions_;

  // The held select: the focused row's episode's actions as a sheet.
  void presentActionsForFocusedRow();
};
