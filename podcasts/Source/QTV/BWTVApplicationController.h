// BWTVApplicationController: the TV application's controller of its tabs,
// over the markup host (plat::markup::ApplicationController): its own
// delegate and the interface factory's extended creator.
//
// The boot script's menuItems become the tabs; "unplayed", "podcasts" and
// "now_playing" get the native screens, "featured", "charts" and "search"
// coming-soon screens under the bundle's own script (else the framework's
// screens). The now-playing tab (index 5) is appended while the player has
// an item and removed when it has none (selecting tab 1 first when it was
// selected); the selected tab is kept in "selected_tab"; Play/Pause on the
// tab bar pauses, resumes the current item (reason 3) or does nothing.
// A start that fails shows alertForError's alert, whose OK ends the
// process with status 1.
//
// One per process (shared()); main thread, except presentNowPlaying.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/markup/ApplicationController.h"
#include "platform/markup/InterfaceFactory.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/TabBarController.h"

namespace plat::ui {
class NavigationController;
class Window;
}  // namespace plat::ui
class BWPlaylist;
class BWTVUnplayedViewController;
class BWVIRazeviveAndStationsViewController;
class BWTVNowPlayingViewController;

class BWTVApplicationController : public plat::markup::ApplicationController,
                                  public plat::markup::InterfaceCreator,
                                  public plat::ui::TabBarControllerDelegate {
 public:
  static constexpr uint64_t kUnplayedTabIndex = 0;
  static constexpr uint64_t kTabAfterNowPlaying = 1;
  static constexpr uint64_t kFeaturedTabIndex = 2;
  static constexpr uint64_t kNowPlayingTabIndex = 5;
  static constexpr const char* kSelectedTabKey = "selected_tab";
  static constexpr uint64_t kPlayReasonUser = 3;

  static BWTVApplicationController& shared();

  // The delegate's boot: the launch context and the window; then the start.
  void initWithContext(plat::markup::LaunchContext context, std::shared_ptr<plat::ui::Window> window);
  bool isUsingLocalBootrap() const { return usingLocalBootrap_; }
  void setIsUsingLocalBootrap(bool local) { usingLocalBootrap_ = local; }

  // Any thread: selects the now-playing tab on the main queue.
  void presentNowPlaying();
  uint64_t selectedTabIndex() const;
  // How often now playing was presented (the control socket shows it).
  uint64_t nowPlayingPresentations() const { return nowPlayingPresentations_.load(); }
  void selectUnplayedTab() { _setSelectedTabIndex(kUnplayedTabIndex); }
  void selectFeaturedTab() { _setSelectedTabIndex(kFeaturedTabIndex); }

  // Nothing of these on this platform.
  void handlevDMSUrlScheme(const std::string& /*address*/) {}
  void handlePodcastsUrlScheme(const std::string& /*address*/) {}
  void presentStation(const BWPlaylist& /*station*/, bool /*isNew*/) {}
  void updateUnplayedBadgeCount() {}
  void dismissSearchOverlayController() {}

  // The navigation controller screens are pushed on: the framework's once
  // the boot started, before that the window's first one.
  std::shared_ptr<plat::ui::NavigationController> rootViewController() const;
  void setRootViewController(std::shared_ptr<plat::ui::NavigationController> root) { earlyRoot_ = std::move(root); }

  // The start-failure alert: code 2 says there is no internet, any other
  // that the application (by its bundle name) could not start.
  static plat::ui::Alert alertForError(int64_t code);
  // Shows it; OK ends the process with status 1.
  static void presentAlertForError(int64_t code);

  // InterfaceCreator.
  std::shared_ptr<plat::ui::ViewController> viewControllerForElement(
      const plat::markup::InterfaceElement& element, const std::shared_ptr<plat::ui::ViewController>& existing) override;
  // ApplicationControllerDelegate.
  void appContextEvaluateAppJavaScript(plat::markup::AppContext& context,
                                       plat::markup::ScriptGlobalObject& global) override;
  void appControllerDidFinishLaunching(const plat::ValueRef& options) override;
  void appControllerDidFailWithError(const plat::ValueRef& error) override;
  // TabBarControllerDelegate.
  bool shouldSelectViewController(plat::ui::TabBarController& tabs, plat::ui::ViewController& screen) override;
  void didSelectViewController(plat::ui::TabBarController& tabs, plat::ui::ViewController& screen) override;

  void _setSelectedTabIndex(uint64_t index);
  void _updateNowPlayingTabVisibility();
  void _showNowPlaying();
  void _hideNowPlaying();
  void _playPauseButtonAction();
  void _configureTabBarOnFirstLoad();

  const std::shared_ptr<BWTVUnplayedViewController>& unplayedController();
  const std::shared_ptr<plat::ui::NavigationController>& podcastsNavigationController();
  const std::shared_ptr<BWVIRazeviveAndStationsViewController>& podcastsAndStationsViewController();
  const std::shared_ptr<BWTVNowPlayingViewController>& nowPlayingController();

 private:
  BWTVApplicationController();

  bool usingLocalBootrap_ = false;
  bool started_ = false;
  bool tabBarConfigured_ = false;
  std::shared_ptr<BWTVUnplayedViewController> unplayed_;
  std::shared_ptr<plat::ui::NavigationController> podcastsNavigation_;
  std::shared_ptr<BWVIRazeviveAndStationsViewController> podcastsAndStations_;
  std::shared_ptr<BWTVNowPlayingViewController> nowPlaying_;
  plat::ui::TabBarControllerDelegate* originalTabBarDelegate_ = nullptr;
  std::atomic<uint64_t> nowPlayingPresentations_{0};
  std::shared_ptr<plat::ui::NavigationController> earlyRoot_;
};
