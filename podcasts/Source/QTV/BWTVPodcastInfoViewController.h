// BWTVPodcastInfoViewController: the left column of the TV podcast
// settings: the podcast's 640-point artwork centred, with a border one
// device pixel wide, and the first four lines of its description 50 points
// under it (markup stripped; an empty description leaves the block empty
// in its place). The description takes the focus, highlighted white; a
// click presents the whole description full screen. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/text/AttributedString.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"

namespace plat::ui {
class ExpandingTextView;
class ImageView;
}  // namespace plat::ui

class BWTVPodcastInfoViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVPodcastInfoViewController)
 public:
  static constexpr double kArtworkSide = 640;
  static constexpr double kDescriptionGap = 50;
  static constexpr int kDescriptionLines = 4;

  explicit BWTVPodcastInfoViewController(const BWPodcast& podcast = BWPodcast());
  ~BWTVPodcastInfoViewController() override;

  const BWPodcast& podcast() const { return podcast_; }
  void setPodcast(const BWPodcast& podcast);
  const std::shared_ptr<plat::ui::ImageView>& artworkView();
  const std::shared_ptr<plat::ui::ExpandingTextView>& descriptionView();

  void viewDidLayoutSubviews();
  void updateColors();
  void presentDescription();
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;

 protected:
  void loadView() override;

 private:
  void _update();
  plat::image::ImageRef _fetchArtwork() const;
  std::optional<plat::text::AttributedString> _fetchDescription() const;

  BWPodcast podcast_;
  std::shared_ptr<plat::ui::ImageView> artworkView_;
  std::shared_ptr<plat::ui::ExpandingTextView> descriptionView_;
};
