// BWEpisodeCollectionViewController: the base of the episode grids, on the
// collection list screen: BWEpisodeCollectionViewCells of one style, one
// episode expanded (kept by uuid, collapsed when list changes move it), the
// playing episode's cell marked, and pull-to-refresh states (0 idle, 1
// refreshing, 2 ending; idle 0.35 s after endRefreshing or at once when the
// control reports its end). Choosing the episode that plays toggles its
// expansion; choosing another plays it (playEpisodeAtIndexPath, which every
// concrete screen provides: the base stops the process) and expands it.
// Entering editing (not by a swipe) collapses and nudges the content up a
// point. Side margins centre the grid's content when the view is wider.
// Reachability changes reload the collection. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/RefreshControl.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Source/Classes/View Controllers/Collection View/BWCollectionListViewController.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCell.h"

class BWEpisodeCollectionViewController : public BWCollectionListViewController,
                                          public BWEpisodeCollectionViewCellDelegate,
                                          public RWActionControllerDelegate {
  PLAT_UI_CLASS(BWEpisodeCollectionViewController)
 public:
  static constexpr const char* kCellIdentifier = "kBWEpisodeCollectionViewCellIdentifier";
  static constexpr double kRefreshEndDelay = 0.35;
  enum RefreshState : int32_t { kRefreshIdle = 0, kRefreshRefreshing = 1, kRefreshEnding = 2 };

  explicit BWEpisodeCollectionViewController(std::shared_ptr<BWCompositeResultsController> composite = nullptr);
  ~BWEpisodeCollectionViewController() override;

  std::shared_ptr<BWCollectionViewCell> makeSizingCell() override;
  double sizingCellMaximumContentWidth() override;

  // Styles and sizes.
  bool showsArtworkInCells() const { return showsArtwork_; }
  void setShowsArtworkInCells(bool shows);
  uint64_t cellStyle() const { return cellStyle_; }
  void setCellStyle(uint64_t style);
  void updateCellStyle();
  void updateCellSizesWithSize(plat::image::Size size) override;
  void contentSizeCategoryDidChange() override;
  double estimatedCellHeightForWidth(double width) override;
  bool shouldCalculateDynamicHeightForIndexPath(const IndexPath& path) override;
  void setNumberOfColumns(uint64_t columns) override;
  plat::ui::EdgeInsets layoutMargins();
  plat::ui::EdgeInsets layoutMarginsForViewWidth(double width);
  void setLayoutMargins(const plat::ui::EdgeInsets& margins) { margins_ = margins; }

  // Selection and expansion.
  void selectedItemAtIndexPath(const IndexPath& path) override;
  void deselectedItemAtIndexPath(const IndexPath&) override { setExpandedEpisodeUuid(std::nullopt); }
  // Stops the process: every concrete screen plays its own way.
  virtual void playEpisodeAtIndexPath(const IndexPath& path);
  const std::optional<std::string>& expandedEpisodeUuid() const { return expandedUuid_; }
  void setExpandedEpisodeUuid(const std::optional<std::string>& uuid) { setExpandedEpisodeUuid(uuid, nullptr); }
  void setExpandedEpisodeUuid(const std::optional<std::string>& uuid, std::function<void()> completion);
  void toggleExpansionForEpisodeUuid(const std::string& uuid);
  std::optional<IndexPath> indexPathForEpisodeUuid(const std::optional<std::string>& uuid);
  void expandCollectionViewCell(plat::ui::CollectionViewCell* cell) override;
  void collapseCollectionViewCell(plat::ui::CollectionViewCell* cell) override;
  void scrollToLatestIfNeeded(bool animated);

  // Editing.
  void setEditing(bool editing, bool animated) override;
  Items editingToolbarItems() override;
  void markSelectedItems(bool played) override;
  void markSelectedItemsAsSaved(bool saved) override;
  void dismissSwipeToDeleteMode();

  // Refresh.
  const std::shared_ptr<plat::ui::RefreshControl>& bwRefreshControl() const { return refreshControl_; }
  void bwSetRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control);
  int32_t refreshControlState() const { return refreshState_; }
  void setRefreshControlState(int32_t state);
  virtual void beginRefreshing();
  virtual void endRefreshing();
  virtual void didEndRefreshing() { setRefreshControlState(kRefreshIdle); }
  virtual void refreshControlStateMovedToIdle() {}
  virtual void refreshControlStateMovedToRefreshing() {}
  virtual void refreshControlStateMovedToEnding() {}

  // Cells and changes.
  std::string reuseIdentifierForItemAtIndexPath(const IndexPath&) override { return kCellIdentifier; }
  void registerCollectionViewClasses() override;
  void configureCell(plat::ui::CollectionView& view, plat::ui::CollectionViewCell* cell, const BWResultsObject& object,
                     const IndexPath& path) override;
  void willDisplayCell(plat::ui::CollectionView&, plat::ui::CollectionViewCell& cell, const IndexPath&) override;
  void didEndDisplayingCell(plat::ui::CollectionView&, plat::ui::CollectionViewCell& cell, const IndexPath&) override;
  void willUpdateCollectionView(const BWFRCChanges& changes) override;
  void didUpdateCollectionView(const BWFRCChanges& changes) override;
  void nowPlayingItemChanged();
  // Reachability changed: the collection reloads (later, on the main queue).
  void reachabilityChanged();
  void dismissActionSheetsAndPopovers();
  void updateActionSheetsAndPopovers();
  void cellMoreButtonTapped(BWEpisodeCollectionViewCell& cell, plat::ui::Button& button) override;
  void cellDidChangeSize(BWEpisodeCollectionViewCell& cell) override;
  // Both delegate bases hear the cell's delete: one answer.
  void cellDidPressDelete(BWCollectionViewCell& cell) override { BWCollectionListViewController::cellDidPressDelete(cell); }
  std::optional<plat::ui::EdgeInsets> contentInsetsForSectionHeaderView(BWSectionHeaderView&) override {
    return layoutMargins();
  }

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
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  class Relay;
  void collapseIfChangesMoveExpanded(const BWFRCChanges& changes);

  bool showsArtwork_ = false, needsScrollAdjust_ = false;
  uint64_t cellStyle_ = 0;
  int32_t refreshState_ = kRefreshIdle;
  std::shared_ptr<plat::ui::RefreshControl> refreshControl_;
  uint64_t refreshObserver_ = 0;
  std::optional<std::string> expandedUuid_;
  plat::ui::EdgeInsets margins_;
  plat::LocalNotificationCenter::Token nowPlayingToken_ = 0;
  std::shared_ptr<Relay> relay_;
};
