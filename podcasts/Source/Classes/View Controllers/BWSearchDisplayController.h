// BWSearchDisplayController: searches the user's own library as the person
// types. Three sections: a row handing the text over to a store search, the
// matching podcasts and the matching episodes (BWTextQuery: every typed word
// a bound "contains[cl]" value, so "%" or "_" match only themselves).
//
// - A change of the text runs one search 0.25 s after the last change (a
//   newer change cancels the pending one).
// - A text matching nothing shows "No Results" 80 points below the top of
//   the store-search row and stops the table scrolling.
// - Choosing an episode plays it from its podcast's all-unplayed queue
//   (reason "user") and expands it; choosing the one that plays toggles its
//   expansion.
// - The store-search row only tells the delegate: nothing here searches a
//   store. The keyboard insets stay zero while no keyboard frame is posted.
//
// The toolkit draws no title views in its navigation bar, so the search bar
// (also the navigation item's title view) lies at the top of the screen's
// own view, above the results; its height is the screen's top guide.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Source/Classes/Database/BWTextQuery.h"
#include "podcasts/Source/Classes/Utility/BWKeyboardStateObserver.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCell.h"
#include "podcasts/Source/Classes/Views/BWSearchBar.h"

class BWSearchDisplayController;

// Every message optional: an empty body is a message not answered.
class BWSearchDisplayControllerDelegate {
 public:
  virtual ~BWSearchDisplayControllerDelegate() = default;
  virtual void searchDisplayControllerWillBeginSearch(BWSearchDisplayController&) {}
  virtual void searchDisplayControllerWillEndSearch(BWSearchDisplayController&) {}
  virtual void searchDisplayControllerDidSelectPodcast(BWSearchDisplayController&, const BWPodcast&) {}
  virtual void searchDisplayControllerDidSelectEpisode(BWSearchDisplayController&, const BWEpisode&) {}
  virtual void searchDisplayControllerDidRecognizeUrlString(BWSearchDisplayController&, const std::string&) {}
  virtual void searchDisplayControllerDidStoreSearch(BWSearchDisplayController&, const std::string& /*text*/) {}
};

class BWSearchDisplayController : public plat::ui::ViewController,
                                  public plat::ui::TableViewDataSource,
                                  public plat::ui::TableViewDelegate,
                                  public plat::ui::SearchBarDelegate,
                                  public BWEpisodeCellDelegate,
                                  public RWActionControllerDelegate {
  PLAT_UI_CLASS(BWSearchDisplayController)
 public:
  using IndexPath = plat::ui::IndexPath;
  static constexpr const char* kStoreCellIdentifier = "BWSearchCell";
  static constexpr const char* kPodcastCellIdentifier = "BWSourceListCell";
  static constexpr const char* kEpisodeCellIdentifier = "BWEpisodeCell";
  static constexpr int64_t kStoreSection = 0, kPodcastSection = 1, kEpisodeSection = 2;
  static constexpr double kSearchDelay = 0.25;
  static constexpr double kNoResultsOffset = 80;
  static constexpr double kRegularTableWidth = 640;
  static constexpr double kBarHeight = 44;

  BWSearchDisplayController();
  ~BWSearchDisplayController() override;

  // Not owned.
  BWSearchDisplayControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(BWSearchDisplayControllerDelegate* delegate) { delegate_ = delegate; }
  bool isActive() const { return active_; }
  void setActive(bool active) { active_ = active; }
  bool isVisible() const { return visible_; }

  BWTextQuery& query() { return query_; }
  plat::ui::TableView& tableView();
  const std::shared_ptr<BWSearchBar>& searchBar();
  const plat::ui::ViewRef& dismissView() const { return dismissView_; }
  // The "No Results" label, made on first use.
  const std::shared_ptr<plat::ui::Label>& noResultsLabel();
  const std::unique_ptr<BWKeyboardStateObserver>& keyboardStateObserver() const { return keyboard_; }

  // Search.
  void performSearch(const std::string& text);
  uint64_t searchCount() const { return searches_; }
  const std::vector<BWPodcast>& podcastResults() const;
  const std::vector<BWEpisode>& episodeResults() const;

  // Episodes.
  const std::optional<std::string>& expandedEpisodeUuid() const { return expandedUuid_; }
  void setExpandedEpisodeUuid(const std::optional<std::string>& uuid);
  void toggleExpansionForEpisodeUuid(const std::string& uuid);
  std::optional<IndexPath> indexPathForEpisodeUuid(const std::optional<std::string>& uuid);
  void selectedEpisodeAtIndexPath(const IndexPath& path);
  virtual void playEpisodeAtIndexPath(const IndexPath& path);
  uint64_t cellStyle() const { return cellStyle_; }
  void setCellStyle(uint64_t style);
  void updateEstimatedRowHeight();
  double fixedRowHeight() const { return fixedHeight_; }
  void dismissActionSheetsAndPopovers();
  void updateActionSheetsAndPopovers();
  // The cancel item and a tap on the dimmed area.
  void dismissSearch();

  // The screen's own layout, before its view lays out its subviews.
  void layoutSubviews();
  void keyboardStateChanged(int32_t state, const plat::ValueRef& userInfo);

  // Table.
  int64_t numberOfSections(plat::ui::TableView&) override { return 3; }
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView&, const IndexPath&) override;
  std::string titleForHeader(plat::ui::TableView&, int64_t section) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const IndexPath&) override;
  void didSelectRow(plat::ui::TableView&, const IndexPath&) override;

  // Search bar.
  void searchBarTextDidChange(plat::ui::SearchBar&, const std::string& text) override;
  void searchBarSearchButtonClicked(plat::ui::SearchBar&) override;
  void searchBarCancelButtonClicked(plat::ui::SearchBar&) override;

  // Cells and their action controllers.
  void cellMoreButtonTapped(BWEpisodeCell& cell, plat::ui::Button& button) override;
  void cellDidChangeSize(BWEpisodeCell& cell) override;
  bool isHorizontallyCompact() override;
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                             std::function<void()> completion) override {
    present(controller, animated, std::move(completion));
  }
  void didPerformActionInSheet(RWAction&) override;

  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;
  void reachabilityChanged();

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  class Relay;
  BWEpisode episodeAt(const IndexPath& path) const;
  void reloadSoon();
  void reloadRowHeights();

  BWTextQuery query_;
  std::shared_ptr<plat::ui::TableView> table_;
  std::shared_ptr<BWSearchBar> searchBar_;
  plat::ui::ViewRef dismissView_;
  std::shared_ptr<plat::ui::Label> noResults_;
  std::unique_ptr<BWKeyboardStateObserver> keyboard_;
  std::optional<std::string> expandedUuid_;
  uint64_t cellStyle_ = 0;
  double fixedWidth_ = 0, fixedHeight_ = 0;
  bool visible_ = false, active_ = false;
  BWSearchDisplayControllerDelegate* delegate_ = nullptr;
  uint64_t pendingSearch_ = 0, searches_ = 0;
  std::shared_ptr<Relay> relay_;
  plat::LocalNotificationCenter::Token textSizeToken_ = 0;
};
