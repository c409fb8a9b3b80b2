// BWEpisodeListViewController: the base of the episode lists: every row a
// BWEpisodeCell of one style (chosen from the table's width), rows of a
// fixed height but the one expanded episode's, measured once per width, the
// playing episode's cell marked (on the TV only while it plays; elsewhere
// also while paused).
//
// - Choosing the row of the episode that plays toggles its expansion;
//   choosing another plays it (playEpisodeAtIndexPath, the subclass's) and
//   expands it.
// - Editing collapses the expanded row (unless it is a swipe), shows mark,
//   save and delete in the editing toolbar and, by default, takes the
//   refresh control off the table until editing ends. Each row offers one
//   "Delete" swipe action, committed through commitEditing.
// - Refresh states: 0 idle, 1 refreshing (beginRefreshing, the control's
//   action), 2 ending (endRefreshing), idle again 0.35 s later or when the
//   control reports it went idle. An end in the wrong state logs and changes
//   nothing. While refreshing the edit item is disabled (by default).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/RefreshControl.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCell.h"

class BWEpisodeListViewController;

// Every message optional.
class BWEpisodeListViewControllerDelegate {
 public:
  virtual ~BWEpisodeListViewControllerDelegate() = default;
  virtual void detailListControllerDidSelectRow(BWEpisodeListViewController&, const plat::ui::IndexPath&) {}
  virtual void detailListControllerDidUpdateFocus(BWEpisodeListViewController&, const plat::ui::FocusUpdateContext&,
                                                  plat::ui::FocusAnimationCoordinator&) {}
  virtual void detailListControllerDidChangeEditing(BWEpisodeListViewController&, bool /*editing*/,
                                                    bool /*animated*/) {}
  virtual void detailListControllerDidTransitionToState(BWEpisodeListViewController&, int64_t /*state*/) {}
};

class BWEpisodeListViewController : public BWListViewController,
                                    public BWEpisodeCellDelegate,
                                    public RWActionControllerDelegate {
  PLAT_UI_CLASS(BWEpisodeListViewController)
 public:
  static constexpr const char* kCellIdentifier = "BWEpisodeCell";
  static constexpr double kRefreshEndDelay = 0.35;
  enum RefreshState : int32_t { kRefreshIdle = 0, kRefreshRefreshing = 1, kRefreshEnding = 2 };

  explicit BWEpisodeListViewController(Composite composite = nullptr);
  ~BWEpisodeListViewController() override;

  std::shared_ptr<BWEpisodeListViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWEpisodeListViewControllerDelegate> d) { delegate_ = std::move(d); }
  uint64_t cellStyle() const { return cellStyle_; }
  void setCellStyle(uint64_t style);
  bool showsArtworkInCells() const { return showsArtwork_; }
  void setShowsArtworkInCells(bool shows);
  bool showFooterView() const { return showFooterView_; }
  void setShowFooterView(bool show);
  plat::ui::ViewRef footerView() const override;
  const std::optional<std::string>& playingUuid() const { return playingUuid_; }
  const std::optional<std::string>& expandedEpisodeUuid() const { return expandedUuid_; }
  void setExpandedEpisodeUuid(const std::optional<std::string>& uuid);
  void toggleExpansionForEpisodeUuid(const std::string& uuid);
  double fixedRowHeight() const { return fixedHeight_; }
  plat::image::Size cachedExpandedSize() const { return expandedSize_; }
  uint64_t expandedMeasurements() const { return expandedMeasurements_; }

  // Style, heights and margins.
  void updateCellStyle();
  void updateEstimatedRowHeight();
  plat::ui::EdgeInsets layoutMargins();
  plat::ui::EdgeInsets layoutMarginsForViewWidth(double width);
  void setLayoutMargins(const plat::ui::EdgeInsets& margins) { margins_ = margins; }
  std::optional<plat::ui::EdgeInsets> contentInsetsForSectionHeaderView(BWSectionHeaderView&) override {
    return layoutMargins();
  }
  std::optional<IndexPath> indexPathForEpisodeUuid(const std::optional<std::string>& uuid);

  // Now playing.
  virtual bool shouldShowNowPlayingGlyphWhenPaused();
  void updateNowPlayingGlyph();
  // The episode that takes the playing mark: the player's current one while
  // it plays, or while paused where the mark stays then; none otherwise.
  std::optional<std::string> nowPlayingGlyphEpisodeUuid();

  // Selection.
  void selectedItemAtIndexPath(const IndexPath& path) override;
  // Raises std::logic_error: every concrete list plays its own way.
  virtual void playEpisodeAtIndexPath(const IndexPath& path);
  void scrollToExpandedEpisodeAnimated(bool animated);
  void scrollToLatestIfNeeded(bool animated);
  void refetchWithSortDescriptors(Sorts sorts, bool animated) override;

  void dismissActionSheetsAndPopovers();
  void updateActionSheetsAndPopovers();

  // Editing and row actions.
  bool disablesEditWhileRefreshing() const { return disablesEditWhileRefreshing_; }
  void setDisablesEditWhileRefreshing(bool on) { disablesEditWhileRefreshing_ = on; }
  bool disablesPullToRefreshWhileEditing() const { return disablesPullWhileEditing_; }
  void setDisablesPullToRefreshWhileEditing(bool on) { disablesPullWhileEditing_ = on; }
  void setEditing(bool editing, bool animated) override;
  Items editingToolbarItems() override;
  void markSelectedItems(bool played) override;
  void markSelectedItemsAsSaved(bool saved) override;
  void dismissSwipeToDeleteMode();
  void transitionToState(int64_t state, bool animated) override;

  // Refresh.
  const std::shared_ptr<plat::ui::RefreshControl>& bwRefreshControl() const { return refreshControl_; }
  void bwSetRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control);
  int32_t refreshControlState() const { return refreshState_; }
  void setRefreshControlState(int32_t state) { refreshState_ = state; }
  virtual void beginRefreshing();
  virtual void endRefreshing();
  virtual void didEndRefreshing() { setRefreshControlState(kRefreshIdle); }

  // Cells.
  std::string reuseIdentifierForRow(const IndexPath&) override { return kCellIdentifier; }
  std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& object, const IndexPath& path) override;
  void cellMoreButtonTapped(BWEpisodeCell& cell, plat::ui::Button& button) override;
  void cellDidChangeSize(BWEpisodeCell& cell) override;
  void contentSizeCategoryDidChange() override;

  // Batches.
  void controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                 std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                 std::optional<BWIndexPath> newIndexPath) override;
  void controllerDidChangeContent(BWResultsController& controller) override;

  // Table.
  bool canEditRow(plat::ui::TableView&, const IndexPath&) override { return true; }
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath&) override;
  std::optional<std::vector<std::shared_ptr<plat::ui::TableViewRowAction>>> trailingActionsForRow(
      plat::ui::TableView&, const IndexPath& path) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const IndexPath& path) override;
  void willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell, const IndexPath&) override;

  // Action controllers.
  bool isHorizontallyCompact() override;
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                             std::function<void()> completion) override {
    present(controller, animated, std::move(completion));
  }
  void didPerformActionInSheet(RWAction&) override { dismissSwipeToDeleteMode(); }

  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  // An empty batch: the table asks every height again.
  void reloadRowHeights();

 private:
  double expandedHeight(const BWEpisode& episode);
  void observe(const char* name, void (BWEpisodeListViewController::*handler)());
  void nowPlayingItemChanged() { updateNowPlayingGlyph(); }
  void nowPlayingStateChanged() {
    if (!shouldShowNowPlayingGlyphWhenPaused()) updateNowPlayingGlyph();
  }

  std::weak_ptr<BWEpisodeListViewControllerDelegate> delegate_;
  uint64_t cellStyle_ = 0;
  bool showsArtwork_ = false, showFooterView_ = false;
  std::optional<std::string> playingUuid_, expandedUuid_;
  plat::ui::EdgeInsets margins_;
  bool sizeChangedWhileHidden_ = false, needsScrollAdjust_ = false;
  double fixedHeight_ = 0;
  plat::image::Size expandedSize_;
  uint64_t expandedMeasurements_ = 0;
  bool disablesEditWhileRefreshing_ = true, disablesPullWhileEditing_ = true;
  std::shared_ptr<plat::ui::RefreshControl> refreshControl_;
  uint64_t refreshObserver_ = 0;
  int32_t refreshState_ = kRefreshIdle;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};
