// BWTVEpisodeScreen: one library episode's detail pane over the whole
// screen, as the TV split screens show it on their right: what a person sees
// of the pane until the split screens exist. `show tv-episode UUID
// [dark|light]` makes it; the screen sets the interface style the pane is in
// (light unless asked) and, as the pane's delegate, plays the episode from
// its podcast's feed when Play/Pause asks while nothing plays. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDetailViewControllerDelegate.h"

class BWTVEpisodeDetailViewController;

class BWTVEpisodeScreen : public plat::ui::ViewController, public BWTVEpisodeDetailViewControllerDelegate {
  PLAT_UI_CLASS(BWTVEpisodeScreen)
 public:
  BWTVEpisodeScreen(std::string episodeUuid, int64_t interfaceStyle);
  // Registers "tv-episode".
  static void install();

  const std::shared_ptr<BWTVEpisodeDetailViewController>& pane() const { return pane_; }
  void episodeDetailViewController(BWTVEpisodeDetailViewController& controller, const BWEpisode& episode) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  std::string uuid_;
  int64_t style_;
  std::shared_ptr<BWTVEpisodeDetailViewController> pane_;
};
