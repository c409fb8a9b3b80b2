/*
 * Runs a fetched table that switches between an empty and a filled state and between browsing and
 * editing. Content changes, refetches and each appearance lead to updateListStateAnimated(), which
 * compares the result controllers with state_ and calls transitionToState() only when the state
 * changes. Editing passes through setEditing(), which updates the table, bars, footer, selection
 * counts and the editing delegate in turn. Swipe-to-delete uses the same path, with a flag that
 * holds back the editing toolbar. Much of the work is skipped until the view has loaded, and the
 * stored values are applied later.
 */
#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"

PLAT_UI_REGISTER_CLASS(BWListViewController, "BWFetchedTableWithSectionsViewController");

using plat::ui::View;
using plat::ui::ViewAnimation;

BWListViewController::BWListViewController(Composite composite)
    : BWFetchedTableWithSectionsViewController(std::move(composite)) {}

// The sheet's handler holds the screen weakly and can no longer lock it during destruction, so
// answering the sheet here marks nothing.
BWListViewController::~BWListViewController() { dismissMarkSheet(); }

// The unchecked cast relies on loadView() making a BWTableView. A subclass that supplies its own
// table must keep to that type.
BWTableView& BWListViewController::bwTableView() { return static_cast<BWTableView&>(tableView()); }

void BWListViewController::setFooterView(plat::ui::ViewRef view) {
  if (view == footerView_) return;
  footerView_ = std::move(view);
  // Before loading, the footer is only stored; transitionToState() installs it once the view
  // exists.
  if (isViewLoaded()) tableView().setTableFooterView(footerView_);
}

void BWListViewController::setHidesFooterWhenEmpty(bool hides) {
  if (hides == hidesFooterWhenEmpty_) return;
  hidesFooterWhenEmpty_ = hides;
  // Runs the current state again, since the state itself hasn't changed and
  // updateListStateAnimated() would return early.
  transitionToState(state_, false);
}

void BWListViewController::setDisallowTopToolbarItems(bool disallow) {
  if (disallow == disallowTopToolbarItems_) return;
  disallowTopToolbarItems_ = disallow;
  if (isViewLoaded()) refreshBarButtons();
}

// ---- Items ----

BWListViewController::Items BWListViewController::rightButtonItems() {
  return std::vector<plat::ui::BarButtonItemRef>{editButtonItem()};
}

BWListViewController::Items BWListViewController::rightEditingItems() {
  return std::vector<plat::ui::BarButtonItemRef>{doneButtonItem()};
}

// ---- List state ----

bool BWListViewController::hasItems() {
  if (!compositeResultsController()) return false;
  // One non-empty child is enough, and null children are skipped.
  for (const auto& child : compositeResultsController()->controllers())
    if (child && child->numberOfObjects() > 0) return true;
  return false;
}

void BWListViewController::updateListStateAnimated(bool animated) {
  int64_t next;
  if (hasItems()) {
    if (state_ == kStateHasItems) return;
    next = kStateHasItems;
  } else {
    if (state_ == kStateEmpty) {
      // The state stays empty, but the message may have changed since the overlay was made, so
      // only the text is refreshed.
      if (overlay_ && overlay_->message() != emptyListMessage_) overlay_->setMessage(emptyListMessage_);
      return;
    }
    next = kStateEmpty;
    // Recorded before editing ends, so that a nested call to this method during that change finds
    // the state already empty and returns.
    state_ = next;
    if (isEditing()) {
      setEditing(false, animated);
      setInSwipeToDeleteMode(false);
    }
  }
  state_ = next;
  transitionToState(next, animated);
}

std::shared_ptr<BWContentUnavailableView> BWListViewController::emptyOverlay() {
  // Without a message no overlay is made; the answer is an earlier one or null, and callers must
  // allow for null.
  if (!emptyListMessage_) return overlay_;
  if (!overlay_) {
    // The overlay fills the bounds less the content insets: a 320 by 480 view with insets of 64 at
    // the top and 49 at the bottom gives y 64 and height 367.
    const plat::image::Rect b = view()->bounds();
    const plat::ui::EdgeInsets in = tableView().contentInset();
    overlay_ = View::make<BWContentUnavailableView>(
        plat::image::makeRect(in.left, in.top, b.size.width - in.left - in.right, b.size.height - in.top - in.bottom),
        std::nullopt, emptyListMessage_);
    overlay_->setUserInteractionEnabled(false);
  } else if (overlay_->message() != emptyListMessage_) {
    overlay_->setMessage(emptyListMessage_);
  }
  return overlay_;
}

void BWListViewController::transitionToState(int64_t state, bool animated) {
  if (!isViewLoaded()) return;
  // Must come before the state branches, because it installs footerView(), which the empty state
  // may then replace with the default footer.
  transitionControlsForEditing(isEditing(), animated);
  refreshBarButtons();
  auto& table = bwTableView();
  if (state == kStateEmpty) {
    if (hidesFooterWhenEmpty_) {
      auto overlay = emptyOverlay();
      table.setOverlayView(overlay);
      if (overlay) {
        if (animated) {
          // The fade needs a transparent start, as a reused overlay may still be at full alpha.
          overlay->setAlpha(0);
          ViewAnimation::animate(kOverlayFadeDuration, [overlay] { overlay->setAlpha(1); });
        } else {
          overlay->setAlpha(1);
        }
      }
      table.setTableFooterView(defaultFooter_);
    } else if (overlay_) {
      // When the footer stays visible on an empty list, an overlay left from an earlier setting is
      // made transparent.
      overlay_->setAlpha(0);
    }
    editButtonItem()->setEnabled(false);
  } else if (state == kStateHasItems) {
    if (animated && overlay_) {
      // The local copy keeps this overlay alive through the fade and lets the completion tell it
      // from a later one.
      auto overlay = overlay_;
      std::weak_ptr<ViewController> weak = self();
      ViewAnimation::animate(kOverlayFadeDuration, [overlay] { overlay->setAlpha(0); },
                             [weak, overlay](bool) {
                               auto screen = weak.lock();
                               if (!screen) return;
                               auto& list = static_cast<BWListViewController&>(*screen);
                               // A later empty state may have made another overlay meanwhile.
                               if (list.overlay_ == overlay) list.overlay_.reset();
                               if (list.bwTableView().overlayView() == overlay) list.bwTableView().setOverlayView(nullptr);
                             });
    } else {
      // Only the table lets go of the overlay here; overlay_ keeps it for emptyOverlay() to reuse.
      table.setOverlayView(nullptr);
    }
    editButtonItem()->setEnabled(true);
    table.setTableFooterView(footerView());
    if (table.hiddenHeaderView()) table.hiddenHeaderView()->setHidden(false);
  }
}

// ---- Editing ----

void BWListViewController::setEditing(bool editing, bool animated) {
  tableView().setAllowsMultipleSelectionDuringEditing(editing);
  ViewController::setEditing(editing, animated);
  tableView().setEditing(editing, animated);
  transitionControlsForEditing(editing, animated);
  // Runs after the base class has changed the editing flag, because the title depends on
  // isEditing(). The delegate is told last and so sees the finished state.
  updateMarkButtonsAndTitle();
  if (auto d = editingNotificationDelegate()) d->viewControllerDidSetEditing(*this, editing, animated);
}

void BWListViewController::transitionControlsForEditing(bool editing, bool) {
  // Navigation items change even for a swipe or an unloaded view; the toolbar and footer steps
  // below are skipped in those cases.
  updateNavigationItemsForEditing(editing);
  if (editing && inSwipeToDeleteMode()) return;
  if (!isViewLoaded()) return;
  if (editing) {
    tableView().setTableFooterView(footerView());
    setEditingToolbarHidden(false, false);
  } else {
    setEditingToolbarHidden(true, false);
    tableView().setTableFooterView(footerView());
  }
}

void BWListViewController::updateNavigationItemsForEditing(bool editing) {
  auto& item = navigationItem();
  Items left = editing ? leftEditingItems() : leftButtonItems();
  Items right = editing ? rightEditingItems() : rightButtonItems();
  // No value becomes an empty list, so the items of the other mode are cleared and don't linger.
  item.setLeftBarButtonItems(left.value_or(std::vector<plat::ui::BarButtonItemRef>{}), false);
  item.setRightBarButtonItems(right.value_or(std::vector<plat::ui::BarButtonItemRef>{}), false);
  item.setHidesBackButton(editing, false);
}

void BWListViewController::setEditingToolbarHidden(bool hidden, bool) {
  // navigationController() answers a navigation controller itself: ask its parent.
  plat::ui::NavigationController* outer = navigationController();
  // Climbs through the parents to the outermost navigation controller, the one asked to hide the
  // tab bar.
  while (outer && outer->parentViewController() && outer->parentViewController()->navigationController())
    outer = outer->parentViewController()->navigationController();
  // The tab bar is hidden exactly while the editing toolbar shows. A presented screen leaves it
  // alone.
  if (outer && !presentingViewController()) outer->setTabBarExplicitlyHidden(!hidden);
  editingToolbarShown_ = !hidden;
  if (!hidden) shownEditingToolbarItems_ = editingToolbarItems().value_or(std::vector<plat::ui::BarButtonItemRef>{});
}

void BWListViewController::finishEditing() {
  setEditing(false, true);
  setInSwipeToDeleteMode(false);
}

void BWListViewController::willBeginEditingRow(const IndexPath&) {
  // The flag must be set before setEditing(), which reads it to keep the editing toolbar away
  // during a swipe.
  setInSwipeToDeleteMode(true);
  setEditing(true, true);
}

void BWListViewController::didEndEditingRow(const IndexPath&) {
  // Ordinary editing isn't ended by a row finishing; only a swipe is.
  if (!inSwipeToDeleteMode()) return;
  setEditing(false, true);
  setInSwipeToDeleteMode(false);
}

// ---- Bars ----

void BWListViewController::refreshBarButtons() {
  if (!isViewLoaded()) return;
  // Disallowed items count as none, which leads to the branch that takes the header down.
  Items items = disallowTopToolbarItems_ ? Items() : toolbarButtonItems();
  auto& table = bwTableView();
  if (items && !items->empty()) {
    const auto& header = controls_.renewToolbarHeader();
    header->setItems(*items);
    header->sizeToFit();
    table.setPinnableHeaderView(nullptr);
    table.setPinnableHeaderView(header);
  } else if (const auto& header = controls_.existingToolbarHeader(); header && table.pinnableHeaderView() == header) {
    // Removes only the header made by these controls; a pinned header set by someone else stays.
    table.setPinnableHeaderView(nullptr);
  }
}

// ---- Selection ----

void BWListViewController::updateMarkButtonsAndTitle() {
  // An unloaded view counts as no selection, so this doesn't touch the table before it exists.
  const uint64_t n = isViewLoaded() ? tableView().indexPathsForSelectedRows().size() : 0;
  controls_.updateTitleAndButtons(navigationItem(), n, isEditing(), title());
  markButtonItem()->setEnabled(n > 0);
  deleteButtonItem()->setEnabled(n > 0);
  const bool canSave = controls_.canSaveSelection(n);
  saveButton()->setEnabled(canSave);
  saveButtonItem()->setEnabled(canSave);
}

auto BWListViewController::editingSelection() -> std::vector<IndexPath> {
  if (!isViewLoaded()) return {};
  auto selected = tableView().indexPathsForSelectedRows();
  // Sorted so that the first path is the topmost selected row, which isSelectedMediaTypeVideo()
  // inspects.
  std::sort(selected.begin(), selected.end());
  return selected;
}

std::string BWListViewController::markAsPlayedTitleForCount(uint64_t count) {
  return controls_.markAsPlayedTitleForCount(count);
}

std::string BWListViewController::markAsUnplayedTitleForCount(uint64_t count) {
  return controls_.markAsUnplayedTitleForCount(count);
}

void BWListViewController::markButtonTapped() {
  const uint64_t n = isViewLoaded() ? tableView().indexPathsForSelectedRows().size() : 0;
  // The controls track one sheet id, so a sheet still up is answered before the next is presented.
  dismissMarkSheet();
  const std::string played = markAsPlayedTitleForCount(n);
  controls_.presentMarkSheet(played, markAsUnplayedTitleForCount(n));
}

void BWListViewController::removeSelectedItems() {
  if (!isViewLoaded()) return;
  auto& table = tableView();
  auto paths = table.indexPathsForSelectedRows();
  std::sort(paths.begin(), paths.end());
  // Deletes from the bottom up to keep the remaining paths valid. With rows 1 and 3 selected,
  // removing 3 leaves 1 in place, while removing 1 first would shift 3 to 2.
  std::reverse(paths.begin(), paths.end());
  for (const IndexPath& p : paths)
    if (editingStyleForRow(table, p) == plat::ui::TableViewCellEditingStyle::kDelete)
      commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, p);
}

// ---- Refetches and batches ----

void BWListViewController::refetchWithPredicate(plat::objectgraph::PredicateRef predicate) {
  // The base class refetches first, so the state check counts the new results. The other overloads
  // and controllerDidChangeContent() keep the same order.
  BWFetchedTableWithSectionsViewController::refetchWithPredicate(std::move(predicate));
  updateListStateAnimated(false);
}

void BWListViewController::refetchWithSortDescriptors(Sorts sorts, bool animated) {
  BWFetchedTableWithSectionsViewController::refetchWithSortDescriptors(std::move(sorts), animated);
  updateListStateAnimated(animated);
}

void BWListViewController::refetchWithPredicate(plat::objectgraph::PredicateRef predicate, Sorts sorts,
                                                bool animated) {
  BWFetchedTableWithSectionsViewController::refetchWithPredicate(std::move(predicate), std::move(sorts), animated);
  updateListStateAnimated(animated);
}

void BWListViewController::controllerDidChangeContent(BWResultsController& controller) {
  BWFetchedTableWithSectionsViewController::controllerDidChangeContent(controller);
  updateListStateAnimated(true);
}

// ---- Table ----

void BWListViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  // While editing, a tap changes the selection count and doesn't open the item.
  if (table.isEditing())
    updateMarkButtonsAndTitle();
  else
    selectedItemAtIndexPath(path);
}

void BWListViewController::didDeselectRow(plat::ui::TableView& table, const IndexPath&) {
  if (table.isEditing()) updateMarkButtonsAndTitle();
}

std::optional<plat::ui::TableViewCellEditingStyle> BWListViewController::editingStyleForRow(plat::ui::TableView&,
                                                                                            const IndexPath&) {
  // With this default removeSelectedItems() deletes nothing; a subclass must answer kDelete for
  // the rows it lets go.
  return plat::ui::TableViewCellEditingStyle::kNone;
}

void BWListViewController::viewWillTransitionToSize(plat::image::Size size,
                                                    plat::ui::TransitionCoordinator& coordinator) {
  BWFetchedTableWithSectionsViewController::viewWillTransitionToSize(size, coordinator);
  // Both callbacks may run after the screen has gone, so they hold it weakly.
  std::weak_ptr<ViewController> weak = self();
  coordinator.animateAlongside(
      [weak](plat::ui::TransitionCoordinator&) {
        if (auto screen = weak.lock()) static_cast<BWListViewController&>(*screen).refreshBarButtons();
      },
      [weak](plat::ui::TransitionCoordinator&) {
        auto screen = weak.lock();
        if (!screen) return;
        auto& list = static_cast<BWListViewController&>(*screen);
        // Applies the bars and footer again for the current mode once the new size is settled,
        // then closes any mark sheet.
        list.transitionControlsForEditing(list.isEditing(), false);
        list.dismissMarkSheet();
      });
}

// ---- View ----

void BWListViewController::loadView() {
  auto table = View::make<BWTableView>(plat::ui::Screen::main().bounds());
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWListViewController::viewDidLoad() {
  BWFetchedTableWithSectionsViewController::viewDidLoad();
  navigationItem().setLeftItemsSupplementBackButton(true);
  tableView().setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  auto footer = View::make<plat::ui::ImageView>(plat::image::makeRect(0, 0, view()->bounds().size.width, 1));
  footer->setImage(ImageRWAdditions::uncachedImageNamed("episodeCellSeperatorTop"));
  // Kept aside as a one-point-high line, which transitionToState() shows in place of the footer
  // when an empty list hides it.
  defaultFooter_ = footer;
  updateMarkButtonsAndTitle();
}

void BWListViewController::viewWillAppear(bool animated) {
  BWFetchedTableWithSectionsViewController::viewWillAppear(animated);
  updateListStateAnimated(animated);
  // The toolkit's split view stands for the containing one.
  for (ViewController* at = parentViewController(); at; at = at->parentViewController())
    if (auto* d = dynamic_cast<BWViewControllerEditingNotificationDelegate*>(at)) {
      // Takes the nearest ancestor that implements the delegate. The aliasing constructor points
      // at the interface but shares ownership with the controller itself.
      editingDelegate_ = std::shared_ptr<BWViewControllerEditingNotificationDelegate>(at->self(), d);
      break;
    }
  updateNavigationItemsForEditing(isEditing());
  refreshBarButtons();
  if (wasEditing_) {
    // Comes after the delegate lookup and the bar refresh, so the delegate found above hears that
    // editing has resumed.
    setEditing(true, false);
    wasEditing_ = false;
  }
}

void BWListViewController::viewWillDisappear(bool animated) {
  BWFetchedTableWithSectionsViewController::viewWillDisappear(animated);
  if (isEditing()) {
    // Read before editing ends. Ordinary editing is remembered and resumed by viewWillAppear(); a
    // swipe is dropped.
    wasEditing_ = !inSwipeToDeleteMode();
    setEditing(false, animated);
  }
}
