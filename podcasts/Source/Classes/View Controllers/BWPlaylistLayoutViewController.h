// BWPlaylistLayoutViewController: the screen of one station. It shows, as
// its only child, the station's flat episode list when the station lists
// its episodes ungrouped, otherwise the list grouped by podcast, and
// carries the pair's navigation bar (title, edit item on the right, the
// child's left items, its editing ones while editing, with no back button).
//
// - The child's settings button opens the station settings in a popover
//   (which this canvas shows full screen, with "Done Playlist"); a new
//   station opens them once when the view has loaded, without animation,
//   on row 0 of section 2.
// - A layout change in the settings swaps the child with a 0.25 s
//   cross-fade; to the flat list the station is regenerated first.
// - Deleting the station in the settings hides a built-in editable station
//   and deletes any other, saves, and only then marks the stations for
//   cloud sync (a sync in between would otherwise clear the mark without
//   the deletion); the navigation stack then goes back to its root.
// - When all feeds have been updated the child's pull ends with the
//   library's last-update text.
// - Restorable by class under "playlistUuid": a restored container has the
//   uuid only; its child is made from the station when first needed.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PreviewingContext.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutControllerProtocol.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewControllerDelegate.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewControllerDelegate.h"

class BWListViewController;
class BWPlaylist;

class BWPlaylistLayoutViewController : public plat::ui::ViewController,
                                       public BWPlaylistSettingsViewControllerDelegate,
                                       public plat::ui::AdaptivePresentationDelegate,
                                       public BWEpisodeListViewControllerDelegate,
                                       public BWPlaylistLayoutViewControllerDelegate {
  PLAT_UI_CLASS(BWPlaylistLayoutViewController)
 public:
  static constexpr const char* kRestorationIdentifier = "BWPlaylistLayoutViewController";
  static constexpr const char* kPlaylistUuidKey = "playlistUuid";
  static constexpr double kCrossFadeSeconds = 0.25;
  // Where the settings of a new station open.
  static constexpr plat::ui::IndexPath kNewStationSettingsPath{2, 0};

  BWPlaylistLayoutViewController();
  // The station's uuid and title, images and editing on.
  explicit BWPlaylistLayoutViewController(const BWPlaylist& station);
  ~BWPlaylistLayoutViewController() override;
  static std::shared_ptr<BWPlaylistLayoutViewController> restore(const plat::ValueRef& state);

  bool showsPodcastImage() const { return showsPodcastImage_; }
  void setShowsPodcastImage(bool on) { showsPodcastImage_ = on; }
  bool editable() const { return editable_; }
  void setEditable(bool on) { editable_ = on; }
  bool usePopovers() const { return usePopovers_; }
  void setUsePopovers(bool on) { usePopovers_ = on; }
  bool newPlaylist() const { return newPlaylist_; }
  void setNewPlaylist(bool on) { newPlaylist_ = on; }
  bool disallowTopToolbarItems() const { return disallowTopToolbarItems_; }
  void setDisallowTopToolbarItems(bool disallow);
  std::shared_ptr<BWEpisodeListViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWEpisodeListViewControllerDelegate> d) { delegate_ = std::move(d); }
  const plat::objectgraph::PredicateRef& predicate() const { return predicate_; }
  void setPredicate(plat::objectgraph::PredicateRef p) { predicate_ = std::move(p); }
  const std::string& playlistUuid() const { return playlistUuid_; }
  void setPlaylistUuid(std::string uuid) { playlistUuid_ = std::move(uuid); }

  // The current child, made on first use.
  const std::shared_ptr<BWListViewController>& displayingViewController();
  std::shared_ptr<BWListViewController> _viewControllerForCurrentPlaylistMode();
  void addDisplayingViewControllerAsChild();
  void displaySettingsIfNecessary();

  // Settings.
  void showSettings(plat::ui::ViewController* sender);
  void pushPlaylistSettings(const std::shared_ptr<class BWPlaylistSettingsViewController>& settings, bool userDriven);
  void settingsDonePressed();
  // The settings screen while it is presented.
  std::shared_ptr<BWPlaylistSettingsViewController> presentedSettings() const;
  // The bar item the settings' popover is anchored on (the child's).
  const plat::ui::BarButtonItemRef& popoverSourceItem() const { return popoverSource_; }
  // The toolkit tells no adaptation itself: the container does when it
  // presents, with the style the presentation shows in.
  void presentationWillPresentWithAdaptiveStyle(plat::ui::ModalPresentationStyle style);
  plat::ui::ModalPresentationStyle adaptivePresentationStyle(plat::ui::ModalPresentationStyle) override {
    return plat::ui::ModalPresentationStyle::kFullScreen;
  }
  void deletePlaylist();
  void playlistSettingsDidChangeSetting(BWPlaylistSettingsViewController& screen) override;
  void playlistSettingsDidChangeLayout(BWPlaylistSettingsViewController& screen, bool ungrouped) override;
  // Whether the last layout change has finished its cross-fade.
  bool isTransitioning() const { return transitioning_; }

  // Editing and bars.
  void setEditing(bool editing, bool animated) override;
  void updateLeftBarButtonItems();
  void adjustContentInsetsForNowPlaying();

  // Feeds.
  void feedUpdateDidComplete();
  plat::text::AttributedString attributedTitleForRefreshControl() const;
  bool metricsEnabled() const { return false; }
  // The child's: what a preview of this screen offers, and its scrolling table.
  std::vector<plat::ui::PreviewAction> previewActionItems();
  plat::ui::ScrollView* contentScrollView() const { return childTable(); }

  // The child's messages.
  void setEditButtonEnabled(bool enabled) override;
  void viewControllerDidChangeEditing(plat::ui::ViewController& list, bool editing, bool animated) override;
  void viewControllerDidDownloadAll(plat::ui::ViewController&) override {}
  void detailListControllerDidSelectRow(BWEpisodeListViewController& list, const plat::ui::IndexPath& path) override;

  void encodeRestorableState(plat::Value::Dict& out) override;
  void traitCollectionDidChange(const plat::ui::TraitCollection* previous) override;
  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  BWPlaylistLayoutControllerProtocol* childProtocol() const;
  plat::ui::TableView* childTable() const;
  // The child's settings button, grouped or flat.
  plat::ui::BarButtonItemRef childSettingsItem() const;

  bool showsPodcastImage_ = false, editable_ = false, usePopovers_ = false, newPlaylist_ = false;
  bool disallowTopToolbarItems_ = false, transitioning_ = false;
  std::weak_ptr<BWEpisodeListViewControllerDelegate> delegate_;
  plat::objectgraph::PredicateRef predicate_;
  std::string playlistUuid_;
  std::shared_ptr<BWListViewController> displaying_;
  plat::ui::BarButtonItemRef popoverSource_;
  // The settings' navigation controller while presented (from the
  // outermost container, which presents it).
  std::weak_ptr<plat::ui::NavigationController> settingsNavigation_;
  std::optional<plat::LocalNotificationCenter::Token> feedToken_;
};
