/*
 * Shows one station through a single child list and passes messages between that child, the
 * settings screen and the library. The child is chosen from the station's layout, kept in
 * displaying_, and reached through the layout protocol or a cast to one of the two concrete lists.
 * The station itself is held only as a uuid and looked up in the main queue context when needed,
 * so one deleted meanwhile appears as a failed lookup. The uuid has to be set before the view
 * loads, because viewDidLoad builds the child from it. Callbacks that may outlive the screen hold
 * it weakly.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewController.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Extensions/RefreshControlBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistLayoutViewController, "ViewController");

using Ops = ManagedObjectContextBWAdditions;
using plat::ui::ModalPresentationStyle;

namespace {

// Registers the restoration class during static initialization, with no call needed from
// elsewhere; the bool exists only to give the lambda something to initialize.
const bool kRestorable = [] {
  plat::ui::StateRestoration::registerRestorationClass(
      BWPlaylistLayoutViewController::kRestorationIdentifier,
      [](const std::vector<std::string>&, const plat::ValueRef& state) -> plat::ui::ViewControllerRef {
        return BWPlaylistLayoutViewController::restore(state);
      });
  return true;
}();

// The container's view lays its child out before its own subviews.
class LayoutView : public plat::ui::View {
 public:
  // Weak, because the controller owns this view and a strong pointer back would keep both alive.
  // The static_cast below relies on loadView passing a BWPlaylistLayoutViewController as the
  // owner.
  explicit LayoutView(std::weak_ptr<plat::ui::ViewController> owner) : owner_(std::move(owner)) {}
  void layoutSubviews() override {
    if (auto owner = owner_.lock()) static_cast<BWPlaylistLayoutViewController&>(*owner).adjustContentInsetsForNowPlaying();
    plat::ui::View::layoutSubviews();
  }

 private:
  std::weak_ptr<plat::ui::ViewController> owner_;
};

}  // namespace

BWPlaylistLayoutViewController::BWPlaylistLayoutViewController() { setRestorationIdentifier(kRestorationIdentifier); }

BWPlaylistLayoutViewController::BWPlaylistLayoutViewController(const BWPlaylist& station)
    : BWPlaylistLayoutViewController() {
  // An empty station leaves uuid and title blank; the two flags below are set either way.
  if (station) {
    playlistUuid_ = station.uuid();
    setTitle(station.title());
  }
  showsPodcastImage_ = true;
  editable_ = true;
}

BWPlaylistLayoutViewController::~BWPlaylistLayoutViewController() {
  // The token exists only once the view has loaded, so a container that was never shown has
  // nothing to remove.
  if (feedToken_) plat::LocalNotificationCenter::shared().removeObserver(*feedToken_);
}

std::shared_ptr<BWPlaylistLayoutViewController> BWPlaylistLayoutViewController::restore(const plat::ValueRef& state) {
  auto container = plat::ui::ViewController::make<BWPlaylistLayoutViewController>();
  // State that is null, not a dictionary, or without a string under the key still yields a
  // container, only with no uuid set.
  auto uuid = state && state->is(plat::Kind::Dictionary) ? state->entry(kPlaylistUuidKey) : nullptr;
  if (uuid && uuid->is(plat::Kind::String)) container->setPlaylistUuid(uuid->str());
  return container;
}

void BWPlaylistLayoutViewController::encodeRestorableState(plat::Value::Dict& out) {
  // The children are saved under their own identifiers by the tree itself.
  out[kPlaylistUuidKey] = plat::Value::string(playlistUuid_);
  plat::ui::ViewController::encodeRestorableState(out);
}

// ---- The child ----

const std::shared_ptr<BWListViewController>& BWPlaylistLayoutViewController::displayingViewController() {
  // Making the child also sets this screen's title, so the first call has that side effect. A null
  // result is not remembered: the next call tries again.
  if (!displaying_) displaying_ = _viewControllerForCurrentPlaylistMode();
  return displaying_;
}

std::shared_ptr<BWListViewController> BWPlaylistLayoutViewController::_viewControllerForCurrentPlaylistMode() {
  // These defaults stand when the station is not found: the screen then shows the grouped list
  // under an empty title.
  bool ungrouped = false;
  std::string title;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) {
      ungrouped = station.isUngroupedList();
      title = station.title();
    }
  });
  // The container owns the child and the child stores the block below; a strong capture would
  // close that circle and neither would be freed.
  auto weak = std::weak_ptr<plat::ui::ViewController>(self());
  auto settingsBlock = [weak](plat::ui::ViewController&) {
    // The null sender marks the request as the user's own, which showSettings turns into an
    // animated presentation.
    if (auto s = weak.lock()) static_cast<BWPlaylistLayoutViewController&>(*s).showSettings(nullptr);
  };
  auto layoutDelegate = std::dynamic_pointer_cast<BWPlaylistLayoutViewControllerDelegate>(self());
  std::shared_ptr<BWListViewController> child;
  if (ungrouped) {
    auto flat = BWPlaylistEpisodeListViewController::makeForPlaylist(playlistUuid_);
    flat->setDisallowTopToolbarItems(disallowTopToolbarItems_);
    flat->setShowsArtworkInCells(true);
    // Only the flat list reports row selections to the container, which forwards them to its own
    // delegate.
    flat->setDelegate(std::dynamic_pointer_cast<BWEpisodeListViewControllerDelegate>(self()));
    flat->setTitle(title);
    flat->setEditable(true);
    flat->setLayoutDelegate(layoutDelegate);
    flat->setSettingsBlock(settingsBlock);
    child = flat;
  } else {
    auto grouped = BWPlaylistGroupByPodcastListViewController::makeForPlaylist(playlistUuid_);
    grouped->setDisallowTopToolbarItems(disallowTopToolbarItems_);
    grouped->setSettingsBlock(settingsBlock);
    grouped->setLayoutDelegate(layoutDelegate);
    child = grouped;
  }
  setTitle(title);
  // The rest of the container drives the child through this protocol, so a list without it is
  // refused. Callers have to check for null; the title has already been changed by then.
  if (!dynamic_cast<BWPlaylistLayoutControllerProtocol*>(child.get())) return nullptr;
  return child;
}

BWPlaylistLayoutControllerProtocol* BWPlaylistLayoutViewController::childProtocol() const {
  // A dynamic_cast of null gives null, so callers need one check for both a missing child and an
  // unsuitable one.
  return dynamic_cast<BWPlaylistLayoutControllerProtocol*>(displaying_.get());
}

plat::ui::TableView* BWPlaylistLayoutViewController::childTable() const {
  // Layout, feed completion and contentScrollView can all ask before the child's view exists; they
  // get null and leave the child unloaded.
  if (!displaying_ || !displaying_->isViewLoaded()) return nullptr;
  return &displaying_->tableView();
}

plat::ui::BarButtonItemRef BWPlaylistLayoutViewController::childSettingsItem() const {
  // The settings item is not part of the layout protocol, and the two lists are built on different
  // bases, so each concrete type is tried in turn.
  if (auto* flat = dynamic_cast<BWPlaylistEpisodeListViewController*>(displaying_.get()))
    return flat->settingsButtonItem();
  if (auto* grouped = dynamic_cast<BWPlaylistGroupByPodcastListViewController*>(displaying_.get()))
    return grouped->settingsButtonItem();
  return nullptr;
}

void BWPlaylistLayoutViewController::addDisplayingViewControllerAsChild() {
  const auto& child = displayingViewController();
  if (!child) return;
  // Containment order: the child gains its parent first, then its view joins the hierarchy, and
  // didMove closes the step.
  addChildViewController(child);
  view()->addSubview(child->view());
  child->didMoveToParentViewController(this);
}

void BWPlaylistLayoutViewController::setDisallowTopToolbarItems(bool disallow) {
  if (disallow == disallowTopToolbarItems_) return;
  // Stored even without a child, since _viewControllerForCurrentPlaylistMode hands it to each list
  // it makes. A child is not created just to receive it.
  disallowTopToolbarItems_ = disallow;
  if (displaying_) displaying_->setDisallowTopToolbarItems(disallow);
}

// ---- View ----

void BWPlaylistLayoutViewController::loadView() {
  // This view class is what makes each layout pass resize the child and recompute its insets
  // through adjustContentInsetsForNowPlaying.
  auto v = plat::ui::View::make<LayoutView>(self());
  v->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  setView(v);
}

void BWPlaylistLayoutViewController::viewDidLoad() {
  plat::ui::ViewController::viewDidLoad();
  // Without this the child's left items would take the place of the back button.
  navigationItem().setLeftItemsSupplementBackButton(true);
  navigationItem().setRightBarButtonItem(editButtonItem());
  // Has to come before the next steps: the settings popover takes its source item from the child,
  // and updateLeftBarButtonItems returns early without one.
  addDisplayingViewControllerAsChild();
  displaySettingsIfNecessary();
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // The notification center keeps the block, so it captures the screen weakly; the token is kept
  // for the destructor to unregister.
  feedToken_ = plat::LocalNotificationCenter::shared().addObserver(
      BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification, [weak](const std::string&, const plat::ValueRef&) {
        // Posted on the main queue; handled one turn later all the same.
        plat::SerialQueue::main()->async([weak] {
          if (auto s = weak.lock()) static_cast<BWPlaylistLayoutViewController&>(*s).feedUpdateDidComplete();
        });
      });
  updateLeftBarButtonItems();
}

void BWPlaylistLayoutViewController::traitCollectionDidChange(const plat::ui::TraitCollection* previous) {
  plat::ui::ViewController::traitCollectionDidChange(previous);
  // The child gives its settings item to the left bar only when the width is not compact, so a
  // change of size class can add or remove it.
  updateLeftBarButtonItems();
}

void BWPlaylistLayoutViewController::viewWillTransitionToSize(plat::image::Size size,
                                                              plat::ui::TransitionCoordinator& coordinator) {
  plat::ui::ViewController::viewWillTransitionToSize(size, coordinator);
  std::weak_ptr<plat::ui::ViewController> weak = self();
  coordinator.animateAlongside({}, [weak](plat::ui::TransitionCoordinator&) {
    if (auto s = weak.lock()) static_cast<BWPlaylistLayoutViewController&>(*s).updateLeftBarButtonItems();
  });
}

void BWPlaylistLayoutViewController::adjustContentInsetsForNowPlaying() {
  if (!displaying_ || !isViewLoaded()) return;
  displaying_->view()->setFrame(view()->bounds());
  auto* table = childTable();
  if (!table) return;
  // No layout guides on this canvas: their lengths are 0.
  double top = 0;
  // While a refresh runs, the control's height is kept free above the rows. A control 60 high
  // gives insets {60, left, 0, right}; once it has ended, the next layout brings top back to 0.
  if (auto control = table->refreshControl(); control && control->isRefreshing())
    top += control->frame().size.height;
  const plat::ui::EdgeInsets current = table->contentInset();
  const plat::ui::EdgeInsets insets{top, current.left, 0, current.right};
  if (current != insets) table->setContentInset(insets);
  table->setScrollIndicatorInsets(insets);
}

// ---- Editing and bars ----

void BWPlaylistLayoutViewController::setEditing(bool editing, bool animated) {
  // The base call comes first, so that isEditing() already gives the new state when
  // updateLeftBarButtonItems picks the items.
  plat::ui::ViewController::setEditing(editing, animated);
  navigationItem().setHidesBackButton(editing, animated);
  // A change begun in the child arrives here through viewControllerDidChangeEditing and is sent
  // back to it. This ends after one round only because updateEditingState does not report to the
  // layout delegate.
  if (auto* child = childProtocol()) child->updateEditingState(editing, animated);
  updateLeftBarButtonItems();
}

void BWPlaylistLayoutViewController::updateLeftBarButtonItems() {
  if (!displaying_) return;
  auto items = isEditing() ? displaying_->leftEditingItems() : displaying_->leftButtonItems();
  // No items becomes an empty list, which clears what an earlier state left in the bar.
  navigationItem().setLeftBarButtonItems(items.value_or(std::vector<plat::ui::BarButtonItemRef>{}));
}

void BWPlaylistLayoutViewController::setEditButtonEnabled(bool enabled) { editButtonItem()->setEnabled(enabled); }

void BWPlaylistLayoutViewController::viewControllerDidChangeEditing(plat::ui::ViewController&, bool editing,
                                                                    bool animated) {
  setEditing(editing, animated);
}

void BWPlaylistLayoutViewController::detailListControllerDidSelectRow(BWEpisodeListViewController& list,
                                                                      const plat::ui::IndexPath& path) {
  if (auto d = delegate()) d->detailListControllerDidSelectRow(list, path);
}

// ---- Settings ----

void BWPlaylistLayoutViewController::displaySettingsIfNecessary() {
  if (newPlaylist_) showSettings(this);
  // Cleared even when nothing was shown; the settings open by themselves at most once per
  // setNewPlaylist(true).
  newPlaylist_ = false;
}

void BWPlaylistLayoutViewController::showSettings(plat::ui::ViewController* sender) {
  auto settings = plat::ui::ViewController::make<BWPlaylistSettingsViewController>(playlistUuid_);
  settings->setDelegate(std::dynamic_pointer_cast<BWPlaylistSettingsViewControllerDelegate>(self()));
  settings->setTitle(RWLocalization::string("Station Settings"));
  std::weak_ptr<plat::ui::ViewController> weak = self();
  settings->setDeletePlaylistBlock([weak] {
    if (auto s = weak.lock()) static_cast<BWPlaylistLayoutViewController&>(*s).deletePlaylist();
  });
  // A null sender means user driven. The settings button passes nullptr, so the screen slides in
  // with no row preselected; displaySettingsIfNecessary passes this, so it appears at once with
  // row 0 of section 2 selected.
  pushPlaylistSettings(settings, sender == nullptr);
}

void BWPlaylistLayoutViewController::pushPlaylistSettings(const std::shared_ptr<BWPlaylistSettingsViewController>& settings,
                                                          bool userDriven) {
  auto nav = plat::ui::ViewController::make<plat::ui::NavigationController>(settings);
  nav->setModalPresentationStyle(ModalPresentationStyle::kPopover);
  popoverSource_ = childSettingsItem();
  nav->setPresentationDelegate(this);
  if (!userDriven) settings->setAppearanceSelectedPath(kNewStationSettingsPath);
  // Set before the adaptation call below, which reads it. Weak, so that this screen does not keep
  // the settings alive after they are dismissed.
  settingsNavigation_ = nav;
  present(nav, userDriven);
  // Has to follow present, as it asks for the style the presentation actually took.
  presentationWillPresentWithAdaptiveStyle(nav->presentedStyle());
}

void BWPlaylistLayoutViewController::presentationWillPresentWithAdaptiveStyle(ModalPresentationStyle style) {
  auto nav = settingsNavigation_.lock();
  if (!nav || nav->viewControllers().empty()) return;
  auto& root = *nav->viewControllers().front();
  // These styles leave no outside area to tap, so they need a button to close. In a popover the
  // item is removed again.
  if (style == ModalPresentationStyle::kFullScreen || style == ModalPresentationStyle::kFormSheet) {
    std::weak_ptr<plat::ui::ViewController> weak = self();
    root.navigationItem().setRightBarButtonItem(plat::ui::BarButtonItem::withTitle(
        RWLocalization::string("Done Playlist"), plat::ui::BarButtonItem::Style::kDone, [weak](plat::ui::BarButtonItem&) {
          if (auto s = weak.lock()) static_cast<BWPlaylistLayoutViewController&>(*s).settingsDonePressed();
        }));
  } else {
    root.navigationItem().setRightBarButtonItem(nullptr);
  }
}

std::shared_ptr<BWPlaylistSettingsViewController> BWPlaylistLayoutViewController::presentedSettings() const {
  auto nav = settingsNavigation_.lock();
  // A navigation controller can outlive its dismissal while something still holds it; the
  // presenter is what tells that it is on screen.
  if (!nav || !nav->presentingViewController() || nav->viewControllers().empty()) return nullptr;
  return std::dynamic_pointer_cast<BWPlaylistSettingsViewController>(nav->viewControllers().front());
}

void BWPlaylistLayoutViewController::settingsDonePressed() {
  // The presenter check makes a second press, after the dismissal is done, harmless.
  if (auto nav = settingsNavigation_.lock(); nav && nav->presentingViewController()) nav->dismiss(true);
}

void BWPlaylistLayoutViewController::deletePlaylist() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  auto popToRoot = [weak] {
    if (auto s = weak.lock())
      if (auto* nav = s->navigationController()) nav->popToRootViewController(true);
  };
  // The pop waits for the dismissal to complete, so the two animations do not overlap; with no
  // settings on screen it happens right away.
  if (auto nav = settingsNavigation_.lock(); nav && nav->presentingViewController())
    nav->dismiss(true, popToRoot);
  else
    popToRoot();
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  // Waits for the block and its save to finish, which the sync mark below depends on and which
  // lets the block capture locals by reference.
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!station) return;
    // Both conditions are needed for hiding: a built-in station that is not editable is deleted,
    // like one that is not built in.
    if (station.isEditable() && station.isBuiltIn())
      station.setHidden(true);
    else
      BWPlaylist::deletePlaylist(*ctx, station);
  });
  // After the save: a sync between the two would clear the mark and never
  // carry the deletion.
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  // Cleared last, because the block above still finds the station by it.
  playlistUuid_.clear();
}

void BWPlaylistLayoutViewController::playlistSettingsDidChangeSetting(BWPlaylistSettingsViewController&) {
  if (auto* child = childProtocol()) child->playlistSettingsDidChange();
  // Optional, to tell a missing station from one with an empty title: the first leaves the bar as
  // it is, the second blanks it.
  std::optional<std::string> title;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) title = station.title();
  });
  if (title && *title != navigationItem().title()) navigationItem().setTitle(*title);
}

void BWPlaylistLayoutViewController::playlistSettingsDidChangeLayout(BWPlaylistSettingsViewController&,
                                                                     bool ungrouped) {
  // Done synchronously before the next child is made, so the flat list starts from the regenerated
  // station.
  if (ungrouped) {
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    ctx->performAndWait([&] {
      if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) {
        station.setNeedsUpdate(true);
        if (BWPlaylistQueryManager::updatePlaylist(playlistUuid_, *ctx)) Ops::saveInCurrentBlock(*ctx);
      }
    });
  }
  auto old = displaying_;
  // Called directly, since displayingViewController() would return the present child. The layout
  // is read from the station and not from `ungrouped`, so the new layout must already be stored
  // there when this message arrives.
  auto next = _viewControllerForCurrentPlaylistMode();
  if (!next) return;
  // From here on bar items, insets and feed messages go to the new child, even while the old one
  // is still fading out.
  displaying_ = next;
  addChildViewController(next);
  next->view()->setFrame(isViewLoaded() ? view()->bounds() : plat::image::Rect{});
  if (old && old->isViewLoaded()) {
    // Both tables get the same insets, so the rows do not jump during the fade, for example when a
    // refresh holds the top open.
    next->tableView().setContentInset(old->tableView().contentInset());
    next->tableView().setScrollIndicatorInsets(old->tableView().scrollIndicatorInsets());
  }
  // Holds both children strongly, as displaying_ no longer keeps the old one alive through the
  // fade, but the container only weakly. The old child is detached even if the container has gone;
  // the remaining steps need it.
  auto finish = [weak = std::weak_ptr<plat::ui::ViewController>(self()), old, next] {
    auto s = std::static_pointer_cast<BWPlaylistLayoutViewController>(weak.lock());
    if (old) {
      if (old->isViewLoaded()) old->view()->removeFromSuperview();
      old->removeFromParentViewController();
    }
    if (!s) return;
    next->didMoveToParentViewController(s.get());
    s->transitioning_ = false;
    // The toolkit's labels lay their text out afresh: no text containers to mend.
    s->updateLeftBarButtonItems();
  };
  // Announced before the removal in `finish`, as containment requires of a child that is leaving.
  if (old) old->willMoveToParentViewController(nullptr);
  // With no view there is nothing to fade, so the swap ends at once; viewDidLoad later adds the
  // new child's view.
  if (!isViewLoaded()) {
    finish();
    return;
  }
  // The cross-fade: the new child over the old, fading in as the old fades out.
  transitioning_ = true;
  view()->addSubview(next->view());
  // Set outside the animation, so that the fade starts from transparent.
  next->view()->setAlpha(0);
  plat::ui::ViewAnimation::animate(
      kCrossFadeSeconds,
      [&] {
        next->view()->setAlpha(1);
        // A child whose view was never loaded has nothing to fade, and touching its view here
        // would load it.
        if (old && old->isViewLoaded()) old->view()->setAlpha(0);
      },
      [finish](bool) { finish(); });
}

std::vector<plat::ui::PreviewAction> BWPlaylistLayoutViewController::previewActionItems() {
  // The flat list offers none.
  if (auto* grouped = dynamic_cast<BWPlaylistGroupByPodcastListViewController*>(displaying_.get()))
    return grouped->previewActionItems();
  return {};
}

// ---- Feeds ----

void BWPlaylistLayoutViewController::feedUpdateDidComplete() {
  // Null while the child's view is not loaded, when there is no refresh control to end.
  auto* table = childTable();
  if (!table) return;
  if (auto control = table->refreshControl()) {
    control->setAttributedTitle(attributedTitleForRefreshControl());
    control->endRefreshing();
  }
}

plat::text::AttributedString BWPlaylistLayoutViewController::attributedTitleForRefreshControl() const {
  auto text = BWLibrary::sharedInstance().lastUpdatedDateString();
  // With no last-update text the refresh control gets an empty title, which replaces the one from
  // an earlier refresh.
  if (!text) return {};
  return RefreshControlBWAdditions::attributedTitle(*text);
}
