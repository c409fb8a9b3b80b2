// BWTVApplicationController: the TV application's controller of its tabs.
// What playback asks of it so far: presenting now playing selects the
// now-playing tab (index 5). The tab bar itself is the TV screens' work;
// until then the root is the window's navigation controller over an empty
// screen, which the delegate gives it (rootViewController: main thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::ui {
class NavigationController;
}
class BWPlaylist;

class BWTVApplicationController {
 public:
  static constexpr uint64_t kFeaturedTabIndex = 2;
  static constexpr uint64_t kNowPlayingTabIndex = 5;

  static BWTVApplicationController& shared();

  // Any thread.
  void presentNowPlaying() {
    selectedTabIndex_ = kNowPlayingTabIndex;
    ++nowPlayingPresentations_;
  }
  // The empty states' way to the store (any thread).
  void selectFeaturedTab() { selectedTabIndex_ = kFeaturedTabIndex; }
  uint64_t selectedTabIndex() const { return selectedTabIndex_.load(); }
  // How often now playing was presented (the control socket shows it).
  uint64_t nowPlayingPresentations() const { return nowPlayingPresentations_.load(); }

  // A store address: the TV has no store pages, so nothing happens.
  void handlevDMSUrlScheme(const std::string& /*address*/) {}
  // Showing a station by itself: nothing on this platform.
  void presentStation(const BWPlaylist& /*station*/, bool /*isNew*/) {}

  const std::shared_ptr<plat::ui::NavigationController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<plat::ui::NavigationController> root) { root_ = std::move(root); }

 private:
  std::atomic<uint64_t> selectedTabIndex_{0};
  std::atomic<uint64_t> nowPlayingPresentations_{0};
  std::shared_ptr<plat::ui::NavigationController> root_;
};
