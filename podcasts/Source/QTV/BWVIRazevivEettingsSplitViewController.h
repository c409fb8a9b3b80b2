// BWVIRazevivEettingsSplitViewController: a podcast's settings on the TV:
// the info pane (artwork and description) on the left, on the right a
// navigation stack whose root is the podcast's settings table, 95 points
// down. Titled "<title> Settings", or "Settings" for a podcast without one.
// The settings delegate set before the view loads reaches the table when it
// loads; afterwards it is handed on at once. Main thread.
#pragma once

#include <memory>

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewControllerDelegate.h"
#include "podcasts/Source/QTV/BWTVSettingsSplitViewController.h"

class BWTVPodcastInfoViewController;
class BWVIRazevivEettingsListViewController;

class BWVIRazevivEettingsSplitViewController : public BWTVSettingsSplitViewController {
  PLAT_UI_CLASS(BWVIRazevivEettingsSplitViewController)
 public:
  static constexpr double kTopMargin = 95;

  explicit BWVIRazevivEettingsSplitViewController(
      const BWPodcast& podcast = BWPodcast(), std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate = {});
  ~BWVIRazevivEettingsSplitViewController() override;

  double rightViewControllerTopMargin() const override { return kTopMargin; }

  const BWPodcast& podcast() const { return podcast_; }
  std::shared_ptr<BWPodcastSettingsViewControllerDelegate> settingsDelegate() const { return delegate_.lock(); }
  void setSettingsDelegate(std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate);
  const std::shared_ptr<BWTVPodcastInfoViewController>& podcastInfoViewController() const { return info_; }
  const std::shared_ptr<BWVIRazevivEettingsListViewController>& podcastSettingsViewController() const {
    return settings_;
  }
  const std::shared_ptr<plat::ui::NavigationController>& settingsNavigationController() const { return nav_; }

 protected:
  void viewDidLoad() override;

 private:
  void _updateTitle();

  BWPodcast podcast_;
  std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate_;
  std::shared_ptr<BWTVPodcastInfoViewController> info_;
  std::shared_ptr<BWVIRazevivEettingsListViewController> settings_;
  std::shared_ptr<plat::ui::NavigationController> nav_;
};
