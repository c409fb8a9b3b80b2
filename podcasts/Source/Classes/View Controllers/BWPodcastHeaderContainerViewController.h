// BWPodcastHeaderContainerViewController: a podcast header (feed mode, first
// laid out 105 points high, then at its own height) above any child screen,
// which takes the rest of the bounds right under the header.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

class BWPodcastHeaderView;

class BWPodcastHeaderContainerViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWPodcastHeaderContainerViewController)
 public:
  static constexpr double kHeaderFirstHeight = 105;

  explicit BWPodcastHeaderContainerViewController(std::string podcastUuid);
  const std::string& podcastUuid() const { return podcastUuid_; }
  const std::shared_ptr<BWPodcastHeaderView>& headerView() const { return headerView_; }
  const plat::ui::ViewControllerRef& childViewController() const { return child_; }
  void setChildViewController(plat::ui::ViewControllerRef child);
  bool metricsEnabled() const { return false; }
  void layoutHeaderAndChild();

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  std::string podcastUuid_;
  std::shared_ptr<BWPodcastHeaderView> headerView_;
  plat::ui::ViewControllerRef child_;
};
