// BWTVEpisodeDetailViewController: the right-hand pane of the TV episode
// split screens: the focused episode's artwork (640 x 640 at (90, 136)), one
// line of metadata (duration, media kind and date, four spaces apart) and the
// first four lines of its description, all plain text. The description is
// the pane's one focusable view: focused, its text turns dark on the white
// highlight; clicked, it presents the description screen. Play/Pause pauses
// what plays, else asks the delegate to play this episode. While it has an
// episode the pane follows the podcast artwork notice for that episode's
// podcast. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewControllerDelegate.h"

namespace plat::ui {
class ExpandingTextView;
class GestureRecognizer;
class ImageView;
class Label;
}  // namespace plat::ui

class BWTVEpisodeDetailViewControllerDelegate;

class BWTVEpisodeDetailViewController : public plat::ui::ViewController,
                                        public BWTVEpisodeDescriptionViewControllerDelegate {
  PLAT_UI_CLASS(BWTVEpisodeDetailViewController)
 public:
  static constexpr double kArtworkX = 90;
  static constexpr double kArtworkY = 136;
  static constexpr double kArtworkSize = 640;
  static constexpr double kGap = 36;
  static constexpr int kDescriptionLines = 4;
  static constexpr const char* kPartSeparator = "    ";

  explicit BWTVEpisodeDetailViewController(const BWEpisode& episode);
  ~BWTVEpisodeDetailViewController() override;

  const BWEpisode& episode() const { return episode_; }
  void setEpisode(const BWEpisode& episode);
  std::shared_ptr<BWTVEpisodeDetailViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWTVEpisodeDetailViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Made on first use and kept.
  const std::shared_ptr<plat::ui::ImageView>& imageView();
  const std::shared_ptr<plat::ui::ExpandingTextView>& descriptionView();
  const std::shared_ptr<plat::ui::Label>& metadataView();
  const std::shared_ptr<plat::ui::GestureRecognizer>& playButtonRecognizer() const { return playButtonRecognizer_; }

  void updateArtwork();
  void updateMetadataText();
  void updateDescriptionText();
  void updateColors();
  bool isDarkBackground();
  void updateDescriptionTextColor();
  void setDescriptionTextColor(plat::image::Color color);

  plat::image::ImageRef fetchArtwork() const;
  // Null without an episode; the empty string when no part is known.
  std::optional<std::string> fetchMetadata() const;
  // Null without an episode or with an empty plain description.
  std::optional<plat::text::AttributedString> fetchDescription() const;

  // The podcast artwork notice's handler (its user information).
  void artworkDidChange(const plat::ValueRef& userInfo);
  void playPauseButtonAction();
  void episodeDescriptionViewController(BWTVEpisodeDescriptionViewController& controller,
                                        const BWEpisode& episode) override;
  // Presents the description screen of the current episode (the description's click).
  void presentDescription();

  static plat::ui::Font descriptionFont();
  static plat::ui::Font metadataFont();

  void viewDidLayoutSubviews();
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  // How many times the artwork was set (tests of the notice read it).
  unsigned long artworkUpdates() const { return artworkUpdates_; }

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  void registerForArtworkChangeNotifications();
  void unregisterForArtworkChangeNotifications();

  BWEpisode episode_;
  std::weak_ptr<BWTVEpisodeDetailViewControllerDelegate> delegate_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
  std::shared_ptr<plat::ui::ExpandingTextView> descriptionView_;
  std::shared_ptr<plat::ui::Label> metadataView_;
  std::shared_ptr<plat::ui::GestureRecognizer> playButtonRecognizer_;
  plat::LocalNotificationCenter::Token artworkToken_ = 0;
  unsigned long artworkUpdates_ = 0;
};
