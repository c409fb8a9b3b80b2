// BWCollectionListViewController: the list screen over the sectioned
// collection screen: cells in one or more columns (widths from the column
// count and the inter-item spacing, floored to device pixels, capped by the
// sizing cell's maximum content width), an empty-state overlay (-1 undecided,
// 0 empty, 1 items; placeholders never count as items), one item expanded in
// place through an animated switch to a new layout object (a collapse keeps
// the old item expanded in the target layout until the switch ends), and
// editing: multiple selection, the mark, save and delete buttons with their
// counts, the mark sheet and removal by marking played.
//
// The toolkit gives controllers no after-layout hook: viewDidLayoutSubviews
// runs when the screen is about to appear and after size changes. The
// initial content offset is applied by the first such screen of the process
// only. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "podcasts/Source/Classes/View Controllers/BWListEditingControls.h"
#include "podcasts/Source/Classes/View Controllers/BWViewControllerEditingNotificationDelegate.h"
#include "podcasts/Source/Classes/View Controllers/Collection View/BWFetchedCollectionWithSectionsViewController.h"
#include "podcasts/Source/Classes/Views/BWBaseCollectionViewFlowLayout.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewCell.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"

class BWCollectionListViewController : public BWFetchedCollectionWithSectionsViewController,
                                       public BWCollectionViewCellDelegate,
                                       private BWListEditingControls::Owner {
  PLAT_UI_CLASS(BWCollectionListViewController)
 public:
  using Items = std::vector<plat::ui::BarButtonItemRef>;
  static constexpr double kFadeSeconds = 0.2;

  explicit BWCollectionListViewController(std::shared_ptr<BWCompositeResultsController> composite = nullptr);
  ~BWCollectionListViewController() override;

  // Class-level choices.
  virtual std::shared_ptr<BWBaseCollectionViewFlowLayout> makeFlowLayout();
  virtual std::shared_ptr<BWCollectionViewCell> makeSizingCell();
  // The sizing cell class's cap on a cell's width.
  virtual double sizingCellMaximumContentWidth() { return BWCollectionViewCell::maximumContentWidth(); }

  BWCollectionView& bwCollectionView();
  // The collection view's current layout.
  BWBaseCollectionViewFlowLayout& layout();
  const std::shared_ptr<BWCollectionViewCell>& sizingCell();

  // List state.
  int64_t state() const { return state_; }
  const std::optional<std::string>& emptyListMessage() const { return emptyListMessage_; }
  void setEmptyListMessage(std::optional<std::string> message) { emptyListMessage_ = std::move(message); }
  bool hidesFooterWhenEmpty() const { return hidesFooterWhenEmpty_; }
  void setHidesFooterWhenEmpty(bool hides);
  bool hasItems();
  std::shared_ptr<BWContentUnavailableView> emptyOverlay();
  const std::shared_ptr<BWContentUnavailableView>& existingEmptyOverlay() const { return overlay_; }
  void updateListStateAnimated(bool animated);
  virtual void transitionToState(int64_t state, bool animated);

  // Sizes.
  uint64_t numberOfColumns() { return layout().numberOfColumns(); }
  virtual void setNumberOfColumns(uint64_t columns);
  void updateCellSizes();
  virtual void updateCellSizesWithSize(plat::image::Size size);
  // The preferred text size changed (heard once the view loads, run later on
  // the main queue): sizes again, invalidates the layout and reloads.
  virtual void contentSizeCategoryDidChange();
  double calculateCellWidthForCurrentBounds();
  double calculateCellWidthForSize(plat::image::Size size);
  virtual double estimatedCellHeightForWidth(double) { return BWCollectionViewCell::estimatedHeight(); }
  plat::image::Size currentEstimatedCellSize() { return layout().itemSize(); }
  virtual bool shouldCalculateDynamicHeightForIndexPath(const IndexPath&) { return false; }
  plat::image::Point initialLayoutContentOffset() { return {0, 0}; }
  void viewDidLayoutSubviews();
  // Whether a screen of the process applied the initial offset (tests reset it).
  static bool& initialOffsetApplied();

  // Expansion.
  const std::optional<IndexPath>& expandedIndexPath() const { return expanded_; }
  void setExpandedIndexPath(std::optional<IndexPath> path) { setExpandedIndexPath(std::move(path), nullptr); }
  void setExpandedIndexPath(std::optional<IndexPath> path, std::function<void()> completion);
  virtual void expandCollectionViewCell(plat::ui::CollectionViewCell*) {}
  virtual void collapseCollectionViewCell(plat::ui::CollectionViewCell*) {}
  void calculateSectionInsetDueToExpansion();
  int64_t expandedSection() const { return expandedSection_; }
  double expandedSectionBottomInset() const { return expandedBottomInset_; }
  const std::shared_ptr<BWBaseCollectionViewFlowLayout>& transitioningToFlowLayout() const { return transitioning_; }

  // Editing.
  void setEditing(bool editing, bool animated) override;
  bool inSwipeToDeleteMode() const { return inSwipeToDeleteMode_; }
  void setInSwipeToDeleteMode(bool on) { inSwipeToDeleteMode_ = on; }
  std::shared_ptr<BWViewControllerEditingNotificationDelegate> editingNotificationDelegate() const {
    return editingDelegate_.lock();
  }
  void setEditingNotificationDelegate(std::weak_ptr<BWViewControllerEditingNotificationDelegate> d) {
    editingDelegate_ = std::move(d);
  }
  void editButtonTapped() { setEditing(true, true); }
  void finishEditing() override;
  void downloadAll() override {}
  void transitionControlsForEditing(bool editing, bool animated);
  void updateNavigationItemsForEditing(bool editing);
  virtual Items rightButtonItems() { return {editButtonItem()}; }
  virtual Items rightEditingItems() { return {doneButtonItem()}; }
  virtual Items leftButtonItems() { return {}; }
  virtual Items leftEditingItems() { return {}; }
  virtual Items toolbarButtonItems() { return {}; }
  virtual Items editingToolbarItems() { return {}; }
  void refreshBarButtons();
  bool isEditingToolbarHidden() const { return !editingToolbarShown_; }
  void setEditingToolbarHidden(bool hidden, bool animated);
  const Items& shownEditingToolbarItems() const { return shownToolbarItems_; }
  uint64_t tabBarChanges() const { return tabBarChanges_; }

  void updateMarkButtons();
  bool isEntireSelectionSaved() { return controls_.isEntireSelectionSaved(); }
  bool isSelectedMediaTypeVideo() { return controls_.isSelectedMediaTypeVideo(); }
  std::string markAsPlayedTitleForCount(uint64_t count) { return controls_.markAsPlayedTitleForCount(count); }
  std::string markAsUnplayedTitleForCount(uint64_t count) { return controls_.markAsUnplayedTitleForCount(count); }
  virtual bool hasBulkMarkAsUnplayedAction() { return true; }
  void markButtonTapped() override;
  void saveButtonTapped() override { markSelectedItemsAsSaved(true); }
  void markSelectedItems(bool) override {}
  virtual void markSelectedItemsAsSaved(bool) {}
  void removeSelectedItems() override;
  virtual void selectedItemAtIndexPath(const IndexPath&) {}
  virtual void deselectedItemAtIndexPath(const IndexPath&) {}

  const std::shared_ptr<plat::ui::Button>& editButton();
  const std::shared_ptr<plat::ui::Button>& doneButton();
  const std::shared_ptr<plat::ui::Button>& deleteButton() { return controls_.deleteButton(); }
  const std::shared_ptr<plat::ui::Button>& markButton() { return controls_.markButton(); }
  const std::shared_ptr<plat::ui::Button>& saveButton() { return controls_.saveButton(); }
  const std::shared_ptr<plat::ui::Button>& downloadButton() { return controls_.downloadButton(); }
  const plat::ui::BarButtonItemRef& doneButtonItem() { return controls_.doneButtonItem(); }
  const plat::ui::BarButtonItemRef& deleteButtonItem() { return controls_.deleteButtonItem(); }
  const plat::ui::BarButtonItemRef& markButtonItem() { return controls_.markButtonItem(); }
  const plat::ui::BarButtonItemRef& saveButtonItem() { return controls_.saveButtonItem(); }
  const std::shared_ptr<BWToolbar>& toolbarHeader() { return controls_.toolbarHeader(); }
  uint64_t markSheetId() const { return controls_.markSheetId(); }

  // Collection.
  std::shared_ptr<plat::ui::CollectionView> makeCollectionView(
      plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout) override;
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView& view,
                                                            const IndexPath& indexPath) override;
  void didSelectItem(plat::ui::CollectionView&, const IndexPath&) override;
  void didDeselectItem(plat::ui::CollectionView&, const IndexPath&) override;
  void willBeginEditingItem(plat::ui::CollectionView&, const IndexPath&) override;
  void didEndEditingItem(plat::ui::CollectionView&, const IndexPath&) override;
  std::optional<plat::image::Point> targetContentOffsetForProposedContentOffset(plat::ui::CollectionView&,
                                                                               plat::image::Point) override;
  void scrollViewDidScroll(plat::ui::ScrollView&) override;
  std::optional<plat::image::Size> sizeForItem(plat::ui::CollectionView&, plat::ui::CollectionViewFlowLayout&,
                                               const IndexPath&) override;
  std::optional<plat::ui::EdgeInsets> insetForSection(plat::ui::CollectionView&, plat::ui::CollectionViewFlowLayout&,
                                                      int64_t section) override;
  void didUpdateCollectionView(const BWFRCChanges& changes) override;
  void cellDidPressDelete(BWCollectionViewCell& cell) override;

  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  std::shared_ptr<BWBaseCollectionViewFlowLayout> copyLayout(std::optional<IndexPath> expanded);
  // Answers the pending mark sheet with its cancel action.
  void dismissMarkSheet();

 private:
  void removeItemsAtIndexPaths(std::vector<IndexPath> paths);
  // Items in the collection view's order.
  std::vector<IndexPath> editingSelection() override;
  BWResultsObject editingObjectAtIndexPath(const IndexPath& path) override { return objectAtIndexPath(path); }

  int64_t state_ = -1;
  std::optional<std::string> emptyListMessage_;
  std::shared_ptr<BWContentUnavailableView> overlay_;
  bool hidesFooterWhenEmpty_ = true;
  std::optional<IndexPath> expanded_;
  int64_t expandedSection_ = 0;
  double expandedBottomInset_ = 0;
  std::shared_ptr<BWBaseCollectionViewFlowLayout> transitioning_;
  std::shared_ptr<BWCollectionViewCell> sizingCell_;
  bool inSwipeToDeleteMode_ = false, editingToolbarShown_ = false;
  std::weak_ptr<BWViewControllerEditingNotificationDelegate> editingDelegate_;
  std::shared_ptr<plat::ui::Button> editButton_, doneButton_;
  BWListEditingControls controls_{*this, *this, {}};
  Items shownToolbarItems_;
  uint64_t tabBarChanges_ = 0;
  plat::LocalNotificationCenter::Token textSizeToken_ = 0;
};
