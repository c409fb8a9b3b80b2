#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"

PLAT_UI_REGISTER_CLASS(BWListViewController, "BWFetchedTableWithSectionsViewController");

using plat::ui::View;
using plat::ui::ViewAnimation;

namespace {

constexpr plat::image::Color kRed{1, 0.231, 0.188, 1};

}  // namespace

BWListViewController::BWListViewController(Composite composite)
    : BWFetchedTableWithSectionsViewController(std::move(composite)) {}

BWListViewController::~BWListViewController() { dismissMarkSheet(); }

BWTableView& BWListViewController::bwTableView() { return static_cast<BWTableView&>(tableView()); }

void BWListViewController::setFooterView(plat::ui::ViewRef view) {
  if (view == footerView_) return;
  footerView_ = std::move(view);
  if (isViewLoaded()) tableView().setTableFooterView(footerView_);
}

void BWListViewController::setHidesFooterWhenEmpty(bool hides) {
  if (hides == hidesFooterWhenEmpty_) return;
  hidesFooterWhenEmpty_ = hides;
  transitionToState(state_, false);
}

void BWListViewController::setDisallowTopToolbarItems(bool disallow) {
  if (disallow == disallowTopToolbarItems_) return;
  disallowTopToolbarItems_ = disallow;
  if (isViewLoaded()) refreshBarButtons();
}

// ---- Buttons and items ----

std::shared_ptr<plat::ui::Button> BWListViewController::makeButton(const std::string& key) {
  auto button = plat::ui::Button::buttonWithType(1);
  button->titleLabel()->setFont(FontBWAdditions::buttonFont());
  button->setTitle(RWLocalization::string(key), plat::ui::controlstate::kNormal);
  button->sizeToFit();
  return button;
}

const std::shared_ptr<plat::ui::Button>& BWListViewController::markButton() {
  if (!markButton_) {
    markButton_ = makeButton("MARK_SINGULAR");
    markButton_->addTarget(this, "markButtonTapped:", [this](plat::ui::Control&) { markButtonTapped(); },
                           plat::ui::controlevent::kTouchUpInside);
  }
  return markButton_;
}

const std::shared_ptr<plat::ui::Button>& BWListViewController::saveButton() {
  if (!saveButton_) {
    saveButton_ = makeButton("SAVE_SINGULAR");
    saveButton_->addTarget(this, "saveButtonTapped:", [this](plat::ui::Control&) { saveButtonTapped(); },
                           plat::ui::controlevent::kTouchUpInside);
  }
  return saveButton_;
}

const std::shared_ptr<plat::ui::Button>& BWListViewController::deleteButton() {
  if (!deleteButton_) {
    deleteButton_ = makeButton("DELETE_SINGULAR");
    deleteButton_->setTitleColor(kRed, plat::ui::controlstate::kNormal);
    deleteButton_->addTarget(this, "removeSelectedItems:", [this](plat::ui::Control&) { removeSelectedItems(); },
                             plat::ui::controlevent::kTouchUpInside);
  }
  return deleteButton_;
}

const std::shared_ptr<plat::ui::Button>& BWListViewController::downloadButton() {
  if (!downloadButton_) {
    downloadButton_ = makeButton("Download All");
    downloadButton_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleLeftMargin |
                                         plat::ui::autoresizing::kFlexibleRightMargin |
                                         plat::ui::autoresizing::kFlexibleTopMargin |
                                         plat::ui::autoresizing::kFlexibleBottomMargin);
    downloadButton_->addTarget(this, "downloadAll:", [this](plat::ui::Control&) { downloadAll(); },
                               plat::ui::controlevent::kTouchUpInside);
  }
  return downloadButton_;
}

const plat::ui::BarButtonItemRef& BWListViewController::doneButtonItem() {
  if (!doneItem_)
    doneItem_ = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonItem::SystemItem::kDone,
                                                        [this](plat::ui::BarButtonItem&) { finishEditing(); });
  return doneItem_;
}

const plat::ui::BarButtonItemRef& BWListViewController::markButtonItem() {
  if (!markItem_) markItem_ = plat::ui::BarButtonItem::withCustomView(markButton());
  return markItem_;
}

const plat::ui::BarButtonItemRef& BWListViewController::saveButtonItem() {
  if (!saveItem_) saveItem_ = plat::ui::BarButtonItem::withCustomView(saveButton());
  return saveItem_;
}

const plat::ui::BarButtonItemRef& BWListViewController::deleteButtonItem() {
  if (!deleteItem_) deleteItem_ = plat::ui::BarButtonItem::withCustomView(deleteButton());
  return deleteItem_;
}

const std::shared_ptr<BWToolbar>& BWListViewController::toolbarHeader() {
  if (!toolbarHeader_) {
    toolbarHeader_ = View::make<BWToolbar>();
    toolbarHeader_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  }
  return toolbarHeader_;
}

BWListViewController::Items BWListViewController::rightButtonItems() {
  return std::vector<plat::ui::BarButtonItemRef>{editButtonItem()};
}

BWListViewController::Items BWListViewController::rightEditingItems() {
  return std::vector<plat::ui::BarButtonItemRef>{doneButtonItem()};
}

// ---- List state ----

bool BWListViewController::hasItems() {
  if (!compositeResultsController()) return false;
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
      if (overlay_ && overlay_->message() != emptyListMessage_) overlay_->setMessage(emptyListMessage_);
      return;
    }
    next = kStateEmpty;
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
  if (!emptyListMessage_) return overlay_;
  if (!overlay_) {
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
  transitionControlsForEditing(isEditing(), animated);
  refreshBarButtons();
  auto& table = bwTableView();
  if (state == kStateEmpty) {
    if (hidesFooterWhenEmpty_) {
      auto overlay = emptyOverlay();
      table.setOverlayView(overlay);
      if (overlay) {
        if (animated) {
          overlay->setAlpha(0);
          ViewAnimation::animate(kOverlayFadeDuration, [overlay] { overlay->setAlpha(1); });
        } else {
          overlay->setAlpha(1);
        }
      }
      table.setTableFooterView(defaultFooter_);
    } else if (overlay_) {
      overlay_->setAlpha(0);
    }
    editButtonItem()->setEnabled(false);
  } else if (state == kStateHasItems) {
    if (animated && overlay_) {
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
  updateMarkButtonsAndTitle();
  if (auto d = editingNotificationDelegate()) d->viewControllerDidSetEditing(*this, editing, animated);
}

void BWListViewController::transitionControlsForEditing(bool editing, bool) {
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
  item.setLeftBarButtonItems(left.value_or(std::vector<plat::ui::BarButtonItemRef>{}), false);
  item.setRightBarButtonItems(right.value_or(std::vector<plat::ui::BarButtonItemRef>{}), false);
  item.setHidesBackButton(editing, false);
}

void BWListViewController::setEditingToolbarHidden(bool hidden, bool) {
  // navigationController() answers a navigation controller itself: ask its parent.
  plat::ui::NavigationController* outer = navigationController();
  while (outer && outer->parentViewController() && outer->parentViewController()->navigationController())
    outer = outer->parentViewController()->navigationController();
  if (outer && !presentingViewController()) outer->setTabBarExplicitlyHidden(!hidden);
  editingToolbarShown_ = !hidden;
  if (!hidden) shownEditingToolbarItems_ = editingToolbarItems().value_or(std::vector<plat::ui::BarButtonItemRef>{});
}

void BWListViewController::finishEditing() {
  setEditing(false, true);
  setInSwipeToDeleteMode(false);
}

void BWListViewController::willBeginEditingRow(const IndexPath&) {
  setInSwipeToDeleteMode(true);
  setEditing(true, true);
}

void BWListViewController::didEndEditingRow(const IndexPath&) {
  if (!inSwipeToDeleteMode()) return;
  setEditing(false, true);
  setInSwipeToDeleteMode(false);
}

// ---- Bars ----

void BWListViewController::refreshBarButtons() {
  if (!isViewLoaded()) return;
  Items items = disallowTopToolbarItems_ ? Items() : toolbarButtonItems();
  auto& table = bwTableView();
  if (items && !items->empty()) {
    toolbarHeader_ = View::make<BWToolbar>();
    toolbarHeader_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
    toolbarHeader_->setItems(*items);
    toolbarHeader_->sizeToFit();
    table.setPinnableHeaderView(nullptr);
    table.setPinnableHeaderView(toolbarHeader_);
  } else if (toolbarHeader_ && table.pinnableHeaderView() == toolbarHeader_) {
    table.setPinnableHeaderView(nullptr);
  }
}

// ---- Selection ----

void BWListViewController::updateMarkButtonsAndTitle() {
  const uint64_t n = isViewLoaded() ? tableView().indexPathsForSelectedRows().size() : 0;
  std::string title;
  if (n == 0 || !isEditing())
    title = this->title();
  else if (n == 1)
    title = RWLocalization::string("ONE_SELECTED_FORMAT");
  else
    title = plat::text::format(RWLocalization::format("COUNT_SELECTED_FORMAT", "%@ Selected"),
                               RWAccessibilityLocalizedNumber(int64_t(n)));
  navigationItem().setTitle(title);
  const char* suffix = n < 2 ? "_SINGULAR" : "_PLURAL";
  ViewAnimation::performWithoutAnimation([&] {
    deleteButton()->setTitle(RWLocalization::string(std::string("DELETE") + suffix), plat::ui::controlstate::kNormal);
    saveButton()->setTitle(RWLocalization::string(std::string("SAVE") + suffix), plat::ui::controlstate::kNormal);
    markButton()->setTitle(RWLocalization::string(std::string("MARK") + suffix), plat::ui::controlstate::kNormal);
    deleteButton()->sizeToFit();
    saveButton()->sizeToFit();
    markButton()->sizeToFit();
  });
  markButton()->setEnabled(n > 0);
  deleteButton()->setEnabled(n > 0);
  markButtonItem()->setEnabled(n > 0);
  deleteButtonItem()->setEnabled(n > 0);
  const bool canSave = n > 0 && BWEpisode::isSaveSupported() && !isEntireSelectionSaved();
  saveButton()->setEnabled(canSave);
  saveButtonItem()->setEnabled(canSave);
}

bool BWListViewController::isEntireSelectionSaved() {
  if (!isViewLoaded()) return true;
  for (const IndexPath& p : tableView().indexPathsForSelectedRows()) {
    const BWResultsObject o = objectAtIndexPath(p);
    if (!o.managedObject() || o.managedObject()->entity().name() != BWEpisode::kEntityName) return false;
    const BWEpisode episode(o.managedObject());
    if (!episode.isSaved() && !episode.isExternalType()) return false;
  }
  return true;
}

bool BWListViewController::isSelectedMediaTypeVideo() {
  if (!isViewLoaded()) return false;
  auto selected = tableView().indexPathsForSelectedRows();
  if (selected.empty()) return false;
  std::sort(selected.begin(), selected.end());
  const plat::objectgraph::ObjectRef object = objectAtIndexPath(selected.front()).managedObject();
  if (!object) return false;
  const std::string& entity = object->entity().name();
  if (entity == BWEpisode::kEntityName) return BWEpisode(object).isVideo();
  if (entity == BWPodcastPlaylistSettings::kEntityName) {
    const BWPodcast podcast = BWPodcastPlaylistSettings(object).podcast();
    if (!podcast) return false;
    return BWPodcastUtil::episodeCountForPredicate(PredicateBWAdditions::AND(
               BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast.uuid()),
               BWEpisodePredicate::predicateForAudio(true))) == 0;
  }
  return false;
}

std::string BWListViewController::markAsPlayedTitleForCount(uint64_t count) {
  if (count == 1)
    return RWLocalization::string(isSelectedMediaTypeVideo() ? "MARK_PLAYED_SINGLE_VIDEO" : "MARK_PLAYED_SINGLE_AUDIO");
  return RWLocalization::string("MARK_PLAYED_MULTIPLE");
}

std::string BWListViewController::markAsUnplayedTitleForCount(uint64_t count) {
  if (count == 1)
    return RWLocalization::string(isSelectedMediaTypeVideo() ? "MARK_UNPLAYED_SINGLE_VIDEO"
                                                             : "MARK_UNPLAYED_SINGLE_AUDIO");
  return RWLocalization::string("MARK_UNPLAYED_MULTIPLE");
}

void BWListViewController::markButtonTapped() {
  const uint64_t n = isViewLoaded() ? tableView().indexPathsForSelectedRows().size() : 0;
  dismissMarkSheet();
  plat::ui::Alert sheet;
  sheet.style = plat::ui::Alert::Style::kActionSheet;
  sheet.actions.push_back({markAsPlayedTitleForCount(n)});
  sheet.actions.push_back({markAsUnplayedTitleForCount(n)});
  sheet.actions.push_back({RWLocalization::string("Cancel"), plat::ui::AlertAction::Style::kCancel});
  std::weak_ptr<ViewController> weak = self();
  auto id = std::make_shared<uint64_t>(0);
  *id = plat::ui::AlertCenter::shared().present(std::move(sheet), [weak, id](size_t action,
                                                                             const std::vector<std::string>&) {
    auto screen = weak.lock();
    if (!screen) return;
    auto& list = static_cast<BWListViewController&>(*screen);
    if (list.markAlertId_ == *id) list.markAlertId_ = 0;
    if (action == 0) list.markSelectedItems(true);
    if (action == 1) list.markSelectedItems(false);
  });
  markAlertId_ = *id;
}

// Answered with its cancel action, which runs nothing.
void BWListViewController::dismissMarkSheet() {
  if (!markAlertId_) return;
  const uint64_t id = markAlertId_;
  markAlertId_ = 0;
  (void)plat::ui::AlertCenter::shared().answer(id, 2);
}

void BWListViewController::removeSelectedItems() {
  if (!isViewLoaded()) return;
  auto& table = tableView();
  auto paths = table.indexPathsForSelectedRows();
  std::sort(paths.begin(), paths.end());
  std::reverse(paths.begin(), paths.end());
  for (const IndexPath& p : paths)
    if (editingStyleForRow(table, p) == plat::ui::TableViewCellEditingStyle::kDelete)
      commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, p);
}

// ---- Refetches and batches ----

void BWListViewController::refetchWithPredicate(plat::objectgraph::PredicateRef predicate) {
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
  return plat::ui::TableViewCellEditingStyle::kNone;
}

void BWListViewController::viewWillTransitionToSize(plat::image::Size size,
                                                    plat::ui::TransitionCoordinator& coordinator) {
  BWFetchedTableWithSectionsViewController::viewWillTransitionToSize(size, coordinator);
  std::weak_ptr<ViewController> weak = self();
  coordinator.animateAlongside(
      [weak](plat::ui::TransitionCoordinator&) {
        if (auto screen = weak.lock()) static_cast<BWListViewController&>(*screen).refreshBarButtons();
      },
      [weak](plat::ui::TransitionCoordinator&) {
        auto screen = weak.lock();
        if (!screen) return;
        auto& list = static_cast<BWListViewController&>(*screen);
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
  defaultFooter_ = footer;
  updateMarkButtonsAndTitle();
}

void BWListViewController::viewWillAppear(bool animated) {
  BWFetchedTableWithSectionsViewController::viewWillAppear(animated);
  updateListStateAnimated(animated);
  // The toolkit's split view stands for the containing one.
  for (ViewController* at = parentViewController(); at; at = at->parentViewController())
    if (auto* d = dynamic_cast<BWViewControllerEditingNotificationDelegate*>(at)) {
      editingDelegate_ = std::shared_ptr<BWViewControllerEditingNotificationDelegate>(at->self(), d);
      break;
    }
  updateNavigationItemsForEditing(isEditing());
  refreshBarButtons();
  if (wasEditing_) {
    setEditing(true, false);
    wasEditing_ = false;
  }
}

void BWListViewController::viewWillDisappear(bool animated) {
  BWFetchedTableWithSectionsViewController::viewWillDisappear(animated);
  if (isEditing()) {
    wasEditing_ = !inSwipeToDeleteMode();
    setEditing(false, animated);
  }
}
