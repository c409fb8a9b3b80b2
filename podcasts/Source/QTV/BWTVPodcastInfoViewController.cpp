/*
 * Shows a podcast's artwork with its description underneath and opens the full text on a click. A
 * podcast can be set at any time: it is stored at once, and its artwork and text are fetched when
 * the view exists, by loadView or by a later setPodcast. The root view does no work of its own but
 * passes layout and style changes back to the controller. The two subviews are made on first use,
 * so the accessors work before the view is loaded.
 */
#include "podcasts/Source/QTV/BWTVPodcastInfoViewController.h"

#include "platform/ui/ExpandingTextView.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/QTV/BWTVPodcastDescriptionViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastInfoViewController, "ViewController");

namespace {

constexpr int64_t kDarkInterfaceStyle = 1;

// The pane's view: lays the pane out with its bounds and recolours the
// border when the interface style it is in changes.
class InfoView : public plat::ui::View {
 public:
  // The controller owns this view, so the view refers back weakly; a strong reference would keep
  // both alive for good. It starts with the size of the main screen.
  explicit InfoView(std::weak_ptr<BWTVPodcastInfoViewController> owner)
      : View(plat::ui::Screen::main().bounds()), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->viewDidLayoutSubviews();
  }
  void interfaceStyleDidChange(int64_t previous) override {
    if (previous == interfaceStyle()) return;
    if (auto o = owner_.lock()) o->updateColors();
  }

 private:
  std::weak_ptr<BWTVPodcastInfoViewController> owner_;
};

}  // namespace

BWTVPodcastInfoViewController::BWTVPodcastInfoViewController(const BWPodcast& podcast) : podcast_(podcast) {}

BWTVPodcastInfoViewController::~BWTVPodcastInfoViewController() = default;

// Before the view is loaded this just stores the podcast, because _update returns early; loadView
// then shows it.
void BWTVPodcastInfoViewController::setPodcast(const BWPodcast& podcast) {
  podcast_ = podcast;
  _update();
}

const std::shared_ptr<plat::ui::ImageView>& BWTVPodcastInfoViewController::artworkView() {
  if (!artworkView_) {
    artworkView_ = std::make_shared<plat::ui::ImageView>();
    // One device pixel in the toolkit's default colour until a style change.
    artworkView_->layer()->setBorder(1 / plat::ui::Screen::main().scale(), plat::image::Color{0, 0, 0, 1});
  }
  return artworkView_;
}

const std::shared_ptr<plat::ui::ExpandingTextView>& BWTVPodcastInfoViewController::descriptionView() {
  if (!descriptionView_) {
    descriptionView_ = std::make_shared<plat::ui::ExpandingTextView>();
    descriptionView_->setHighlightBackgroundColor({1, 1, 1, 1});
    descriptionView_->setNumberOfLines(kDescriptionLines);
  }
  return descriptionView_;
}

void BWTVPodcastInfoViewController::loadView() {
  auto me = std::static_pointer_cast<BWTVPodcastInfoViewController>(self());
  setView(std::make_shared<InfoView>(me));
  view()->addSubview(artworkView());
  view()->addSubview(descriptionView());
  std::weak_ptr<BWTVPodcastInfoViewController> weak = me;
  // The controller holds the text view and the text view holds this handler, so a captured shared
  // pointer would close a cycle.
  descriptionView()->setSelectionHandler([weak] {
    if (auto pane = weak.lock()) pane->presentDescription();
  });
  // Comes after setView, since _update does nothing until a view is loaded.
  _update();
}

void BWTVPodcastInfoViewController::_update() {
  if (!isViewLoaded()) return;
  artworkView()->setImage(_fetchArtwork());
  // A missing description is written as an empty string, so the text of the podcast shown before
  // does not stay.
  descriptionView()->setAttributedText(_fetchDescription().value_or(plat::text::AttributedString()));
}

plat::image::ImageRef BWTVPodcastInfoViewController::_fetchArtwork() const {
  return podcast_ ? podcast_.artworkWithSize(kArtworkSide, kArtworkSide) : nullptr;
}

// Returns nothing both for no podcast and for an empty description, so _update has one case to
// handle.
std::optional<plat::text::AttributedString> BWTVPodcastInfoViewController::_fetchDescription() const {
  if (!podcast_) return std::nullopt;
  const std::string text = podcast_.bestDescription();
  if (text.empty()) return std::nullopt;
  const plat::text::Attributes attributes{
      {plat::text::kFontAttributeName, plat::ui::Font::preferred(plat::ui::TextStyle::kBody).toValue()}};
  return plat::text::AttributedString::fromUTF8(text, attributes);
}

void BWTVPodcastInfoViewController::updateColors() {
  artworkView()->layer()->setBorder(
      1 / plat::ui::Screen::main().scale(),
      ColorBWAdditions::artworkBorderColorForDarkBackground(view()->interfaceStyle() == kDarkInterfaceStyle));
}

// Centres the artwork and hangs the description under it. In bounds of 1920 by 1080 the artwork is
// at (640, 220) and ends at 860; the text starts at 910 and is 1080 - 860 - 100 = 120 high, which
// leaves 50 free below. With a height under 840 nothing is left, and the text's height is held at
// 0.
void BWTVPodcastInfoViewController::viewDidLayoutSubviews() {
  const plat::image::Rect b = view()->bounds();
  const double x = b.origin.x + (b.size.width - kArtworkSide) / 2;
  const double y = b.origin.y + (b.size.height - kArtworkSide) / 2;
  artworkView()->setFrame(plat::image::makeRect(x, y, kArtworkSide, kArtworkSide));
  const double bottom = y + kArtworkSide;
  descriptionView()->setFrame(plat::image::makeRect(x, bottom + kDescriptionGap, kArtworkSide,
                                                    std::max(0.0, b.size.height - bottom - 2 * kDescriptionGap)));
}

void BWTVPodcastInfoViewController::presentDescription() {
  present(plat::ui::ViewController::make<BWTVPodcastDescriptionViewController>(podcast_), true);
}

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVPodcastInfoViewController::preferredFocusEnvironments() {
  return {descriptionView()};
}
