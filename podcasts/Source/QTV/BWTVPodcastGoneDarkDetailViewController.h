// BWTVPodcastGoneDarkDetailViewController: the podcast split screen's
// right-hand pane while the gone-dark placard has the focus: the podcast's
// artwork and under it why the podcast went dark, the capitals' top 36
// points under the artwork. The reason follows the podcast's record through
// a live fetch for as long as the pane lives: past-feed dark wins over
// authentication dark, and a podcast no longer dark shows no reason. Main
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Source/QTV/BWTVPodcastEpisodePlaceholderViewController.h"

namespace plat::ui {
class Label;
}  // namespace plat::ui

class BWAllPropertyChangesQueryObserver;

class BWTVPodcastGoneDarkDetailViewController : public BWTVPodcastEpisodePlaceholderViewController {
  PLAT_UI_CLASS(BWTVPodcastGoneDarkDetailViewController)
 public:
  static constexpr double kReasonGap = 36;
  static constexpr const char* kPastFeedReasonKey = "TV_GONE_DARK_LEVEL_2";
  static constexpr const char* kAuthenticationReasonKey = "TV_GONE_DARK_AUTHENTICATION";

  explicit BWTVPodcastGoneDarkDetailViewController(const BWPodcast& podcast);
  ~BWTVPodcastGoneDarkDetailViewController() override;

  void setPodcast(const BWPodcast& podcast) override;
  // Made on first use and kept.
  const std::shared_ptr<plat::ui::Label>& reasonLabel();
  const std::shared_ptr<BWAllPropertyChangesQueryObserver>& darkObserver();

  const std::optional<std::string>& darkReason() const { return darkReason_; }
  void setDarkReason(std::optional<std::string> reason);
  void updateDarkReason();
  // The localized reason for a podcast's state, none when it is not dark.
  static std::optional<std::string> reasonForPodcast(const BWPodcast& podcast);

  void viewWillLayoutSubviews() override;
  void updateColors() override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  std::shared_ptr<plat::ui::Label> reasonLabel_;
  std::optional<std::string> darkReason_;
  std::shared_ptr<BWAllPropertyChangesQueryObserver> darkObserver_;
};
