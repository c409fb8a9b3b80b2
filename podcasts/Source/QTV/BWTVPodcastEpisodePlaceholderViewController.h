// BWTVPodcastEpisodePlaceholderViewController: the right-hand pane of a
// podcast's split screen while no episode row has the focus: the podcast's
// artwork, 640 x 640 at (90, 136), inside a one-pixel border coloured for
// the screen's background. A new podcast shows its artwork at once when the
// view is loaded. Main thread.
#pragma once

#include <memory>

#include "platform/image/Image.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"

namespace plat::ui {
class ImageView;
}  // namespace plat::ui

class BWTVPodcastEpisodePlaceholderViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVPodcastEpisodePlaceholderViewController)
 public:
  static constexpr double kArtworkX = 90;
  static constexpr double kArtworkY = 136;
  static constexpr double kArtworkSize = 640;

  explicit BWTVPodcastEpisodePlaceholderViewController(const BWPodcast& podcast);

  const BWPodcast& podcast() const { return podcast_; }
  virtual void setPodcast(const BWPodcast& podcast);
  // Made on first use and kept.
  const std::shared_ptr<plat::ui::ImageView>& imageView();

  // The pane's view calls both on each layout pass, in this order.
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews();
  // Before each appearance and when the screen's interface style changes.
  virtual void updateColors();
  bool isDarkBackground();
  plat::image::ImageRef fetchArtwork() const;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void update();

 private:
  BWPodcast podcast_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
};
