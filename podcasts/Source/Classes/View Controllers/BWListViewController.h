// BWListViewController: the common list screen over sections of results
// controllers (BWFetchedTableWithSectionsViewController).
//
// - List state: −1 until the first update, then 0 (empty) or 1 (has items);
//   a transition runs only when the state changes. Empty (with
//   hidesFooterWhenEmpty): the empty-state overlay (a BWContentUnavailableView
//   of emptyListMessage, none without a message) fades in over 0.2 s, the
//   footer becomes the 1-point separator image and the edit item is
//   disabled; entering the empty state ends editing. Filled: the overlay
//   fades out and is dropped, the footer is footerView.
// - Editing (the edit item, or a swipe on one row: inSwipeToDeleteMode)
//   allows multiple selection; editing that is not a swipe shows the editing
//   toolbar (editingToolbarItems) and survives a disappearance. The toolkit
//   draws no bottom toolbar: whether it is shown is this screen's record
//   (isEditingToolbarShown), and the outermost navigation controller's
//   tab-bar-hidden record follows it.
// - The navigation title counts the selected rows while editing
//   ("ONE_SELECTED_FORMAT", "COUNT_SELECTED_FORMAT"), and the mark, save and
//   delete buttons take singular or plural titles; removeSelectedItems
//   commits the delete of each deletable selected row from the bottom up.
// Subclasses fill the hooks (items, toolbar items, selection actions).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "podcasts/Source/Classes/View Controllers/BWFetchedTableWithSectionsViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWListEditingControls.h"
#include "podcasts/Source/Classes/View Controllers/BWViewControllerEditingNotificationDelegate.h"

class BWContentUnavailableView;
class BWToolbar;

class BWListViewController : public BWFetchedTableWithSectionsViewController,
                             private BWListEditingControls::Owner {
  PLAT_UI_CLASS(BWListViewController)
 public:
  using Items = std::optional<std::vector<plat::ui::BarButtonItemRef>>;
  static constexpr double kOverlayFadeDuration = 0.2;
  static constexpr int64_t kStateUnknown = -1, kStateEmpty = 0, kStateHasItems = 1;

  explicit BWListViewController(Composite composite = nullptr);
  using BWFetchedTableWithSectionsViewController::BWFetchedTableWithSectionsViewController;
  ~BWListViewController() override;

  int64_t state() const { return state_; }
  virtual plat::ui::ViewRef footerView() const { return footerView_; }
  void setFooterView(plat::ui::ViewRef view);
  const std::optional<std::string>& emptyListMessage() const { return emptyListMessage_; }
  void setEmptyListMessage(std::optional<std::string> message) { emptyListMessage_ = std::move(message); }
  bool hidesFooterWhenEmpty() const { return hidesFooterWhenEmpty_; }
  void setHidesFooterWhenEmpty(bool hides);
  bool disallowTopToolbarItems() const { return disallowTopToolbarItems_; }
  void setDisallowTopToolbarItems(bool disallow);
  std::shared_ptr<BWViewControllerEditingNotificationDelegate> editingNotificationDelegate() const {
    return editingDelegate_.lock();
  }
  void setEditingNotificationDelegate(std::weak_ptr<BWViewControllerEditingNotificationDelegate> d) {
    editingDelegate_ = std::move(d);
  }

  BWTableView& bwTableView();
  const plat::ui::BarButtonItemRef& doneButtonItem() { return controls_.doneButtonItem(); }
  const plat::ui::BarButtonItemRef& markButtonItem() { return controls_.markButtonItem(); }
  const plat::ui::BarButtonItemRef& saveButtonItem() { return controls_.saveButtonItem(); }
  const plat::ui::BarButtonItemRef& deleteButtonItem() { return controls_.deleteButtonItem(); }
  const std::shared_ptr<plat::ui::Button>& markButton() { return controls_.markButton(); }
  const std::shared_ptr<plat::ui::Button>& saveButton() { return controls_.saveButton(); }
  const std::shared_ptr<plat::ui::Button>& deleteButton() { return controls_.deleteButton(); }
  const std::shared_ptr<plat::ui::Button>& downloadButton() { return controls_.downloadButton(); }
  const std::shared_ptr<BWToolbar>& toolbarHeader() { return controls_.toolbarHeader(); }
  // The mark sheet's alert while it is shown (0: none).
  uint64_t markAlertId() const { return controls_.markSheetId(); }
  bool isEditingToolbarShown() const { return editingToolbarShown_; }
  const plat::ui::ViewRef& defaultFooterView() const { return defaultFooter_; }

  // Hooks.
  virtual Items leftButtonItems() { return std::nullopt; }
  virtual Items rightButtonItems();
  virtual Items leftEditingItems() { return std::nullopt; }
  virtual Items rightEditingItems();
  virtual Items toolbarButtonItems() { return std::nullopt; }
  virtual Items editingToolbarItems() { return std::nullopt; }
  virtual void selectedItemAtIndexPath(const IndexPath&) {}
  void markSelectedItems(bool /*played*/) override {}
  virtual void markSelectedItemsAsSaved(bool /*saved*/) {}
  void downloadAll() override {}

  // List state.
  virtual bool hasItems();
  virtual void updateListStateAnimated(bool animated);
  virtual void transitionToState(int64_t state, bool animated);
  // Made on first use when there is a message; none without one.
  std::shared_ptr<BWContentUnavailableView> emptyOverlay();
  const std::shared_ptr<BWContentUnavailableView>& currentOverlay() const { return overlay_; }

  // Editing.
  void setEditing(bool editing, bool animated) override;
  virtual void transitionControlsForEditing(bool editing, bool animated);
  void updateNavigationItemsForEditing(bool editing);
  void setEditingToolbarHidden(bool hidden, bool animated);
  void finishEditing() override;
  void willBeginEditingRow(const IndexPath& path) override;
  void didEndEditingRow(const IndexPath& path) override;

  // Bars.
  virtual void refreshBarButtons();

  // Selection actions.
  virtual void updateMarkButtonsAndTitle();
  void markButtonTapped() override;
  void saveButtonTapped() override { markSelectedItemsAsSaved(true); }
  virtual std::string markAsPlayedTitleForCount(uint64_t count);
  virtual std::string markAsUnplayedTitleForCount(uint64_t count);
  bool isSelectedMediaTypeVideo() { return controls_.isSelectedMediaTypeVideo(); }
  bool isEntireSelectionSaved() { return controls_.isEntireSelectionSaved(); }
  void removeSelectedItems() override;

  // Refetches and batches, followed by the list state.
  void refetchWithPredicate(plat::objectgraph::PredicateRef predicate) override;
  void refetchWithSortDescriptors(Sorts sorts, bool animated) override;
  void refetchWithPredicate(plat::objectgraph::PredicateRef predicate, Sorts sorts, bool animated) override;
  void controllerDidChangeContent(BWResultsController& controller) override;

  // Table.
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;
  void didDeselectRow(plat::ui::TableView& table, const IndexPath& path) override;
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath&) override;
  bool canMoveRow(plat::ui::TableView&, const IndexPath&) override { return false; }

  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismissMarkSheet() { controls_.dismissMarkSheet(2); }

 private:
  // Rows sorted, so the first is the topmost.
  std::vector<IndexPath> editingSelection() override;
  BWResultsObject editingObjectAtIndexPath(const IndexPath& path) override { return objectAtIndexPath(path); }

  int64_t state_ = kStateUnknown;
  plat::ui::ViewRef footerView_;
  std::optional<std::string> emptyListMessage_;
  bool hidesFooterWhenEmpty_ = true, disallowTopToolbarItems_ = false;
  std::weak_ptr<BWViewControllerEditingNotificationDelegate> editingDelegate_;
  BWListEditingControls controls_{*this, *this, {.externalCountsAsSaved = true}};
  std::shared_ptr<BWContentUnavailableView> overlay_;
  plat::ui::ViewRef defaultFooter_;
  bool wasEditing_ = false, editingToolbarShown_ = false;
  std::vector<plat::ui::BarButtonItemRef> shownEditingToolbarItems_;
};
