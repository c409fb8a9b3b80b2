/*
 * Shows one podcast's artwork at a fixed place in a pane. The pane's own view passes layout and
 * style changes back to the controller, whose virtual hooks let a subclass add to them. setPodcast
 * stores the podcast, and update() fetches its artwork once the view is loaded. The border's
 * colour is kept apart from that, in updateColors().
 */
#include "podcasts/Source/QTV/BWTVPodcastEpisodePlaceholderViewController.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastEpisodePlaceholderViewController, "ViewController");

namespace {

constexpr int64_t kDarkInterfaceStyle = 1;

// The pane's view: lays the pane out and recolours it when the interface
// style it is in changes.
class PlaceholderView : public plat::ui::View {
 public:
  explicit PlaceholderView(std::weak_ptr<BWTVPodcastEpisodePlaceholderViewController> owner)
      : owner_(std::move(owner)) {}
  // The view holds its controller weakly because the controller owns the view; a strong pointer
  // would keep both alive for good. With the controller gone, a layout pass does nothing.
  void layoutSubviews() override {
    if (auto o = owner_.lock()) {
      o->viewWillLayoutSubviews();
      o->viewDidLayoutSubviews();
    }
  }
  void interfaceStyleDidChange(int64_t previous) override {
    if (previous == interfaceStyle()) return;
    if (auto o = owner_.lock()) o->updateColors();
  }

 private:
  std::weak_ptr<BWTVPodcastEpisodePlaceholderViewController> owner_;
};

}  // namespace

BWTVPodcastEpisodePlaceholderViewController::BWTVPodcastEpisodePlaceholderViewController(const BWPodcast& podcast) {
  // Not virtual here: a subclass's setter runs from its own constructor.
  BWTVPodcastEpisodePlaceholderViewController::setPodcast(podcast);
}

void BWTVPodcastEpisodePlaceholderViewController::setPodcast(const BWPodcast& podcast) {
  podcast_ = podcast;
  // Before loading, only the podcast is kept; viewDidLoad() then fetches for whichever podcast was
  // set last.
  if (isViewLoaded()) update();
}

const std::shared_ptr<plat::ui::ImageView>& BWTVPodcastEpisodePlaceholderViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<plat::ui::ImageView>(nullptr);
    // One pixel is 1 / scale points, so 0.5 at a scale of 2. The colour for a light background is
    // a starting value until updateColors() runs.
    imageView_->layer()->setBorder(1 / plat::ui::Screen::main().scale(),
                                   ColorBWAdditions::artworkBorderColorForDarkBackground(false));
  }
  return imageView_;
}

void BWTVPodcastEpisodePlaceholderViewController::loadView() {
  setView(std::make_shared<PlaceholderView>(
      std::static_pointer_cast<BWTVPodcastEpisodePlaceholderViewController>(self())));
  view()->addSubview(imageView());
}

void BWTVPodcastEpisodePlaceholderViewController::viewDidLoad() { update(); }

void BWTVPodcastEpisodePlaceholderViewController::viewWillAppear(bool) { updateColors(); }

void BWTVPodcastEpisodePlaceholderViewController::update() {
  imageView()->setImage(fetchArtwork());
  view()->setNeedsLayout();
}

plat::image::ImageRef BWTVPodcastEpisodePlaceholderViewController::fetchArtwork() const {
  // With no podcast this gives null, so update() clears the picture instead of leaving the
  // previous one.
  if (!podcast_) return nullptr;
  return podcast_.artworkWithSize(kArtworkSize, kArtworkSize);
}

bool BWTVPodcastEpisodePlaceholderViewController::isDarkBackground() {
  return view()->interfaceStyle() == kDarkInterfaceStyle;
}

void BWTVPodcastEpisodePlaceholderViewController::updateColors() {
  imageView()->layer()->setBorder(1 / plat::ui::Screen::main().scale(),
                                  ColorBWAdditions::artworkBorderColorForDarkBackground(isDarkBackground()));
}

void BWTVPodcastEpisodePlaceholderViewController::viewDidLayoutSubviews() {
  // Set after viewWillLayoutSubviews(), so in the first pass that hook still sees the image view's
  // earlier frame.
  imageView()->setFrame(plat::image::makeRect(kArtworkX, kArtworkY, kArtworkSize, kArtworkSize));
}
