/*
 * Shows one episode as a column of artwork, metadata line and description, and keeps it current.
 * setEpisode stores the episode, fills three views that are built on first use, and starts or
 * stops listening for artwork changes; loadView later places those same views in a PaneView, which
 * calls back for layout and colours. Selecting the description presents it on its own screen,
 * whose play request returns here and is passed on to this pane's delegate.
 */
#include "podcasts/Source/QTV/BWTVEpisodeDetailViewController.h"

#include "platform/text/Format.h"
#include "platform/ui/ExpandingTextView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisodeArtwork.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDetailViewControllerDelegate.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeDetailViewController, "ViewController");

namespace {

// Compared with the view's interface style in isDarkBackground; every other style is treated as
// light.
constexpr int64_t kDarkInterfaceStyle = 1;

// The pane's view: lays the pane out when its bounds change and refreshes
// its colours when the interface style it is in changes.
class PaneView : public plat::ui::View {
 public:
  // The pane owns this view through setView, so the pointer back is weak to avoid a cycle; once
  // the pane is gone, both callbacks do nothing.
  explicit PaneView(std::weak_ptr<BWTVEpisodeDetailViewController> owner) : owner_(std::move(owner)) {}
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->viewDidLayoutSubviews();
  }
  void interfaceStyleDidChange(int64_t previous) override {
    if (previous == interfaceStyle()) return;
    if (auto o = owner_.lock()) o->updateColors();
  }

 private:
  std::weak_ptr<BWTVEpisodeDetailViewController> owner_;
};

// Packs the colour as an array in the order red, green, blue, alpha, for use as a text attribute;
// opaque white becomes 1, 1, 1, 1.
plat::ValueRef colorValue(const plat::image::Color& c) {
  return plat::Value::array({plat::Value::float64(c.red), plat::Value::float64(c.green), plat::Value::float64(c.blue),
                             plat::Value::float64(c.alpha)});
}

}  // namespace

BWTVEpisodeDetailViewController::BWTVEpisodeDetailViewController(const BWEpisode& episode) { setEpisode(episode); }

// The observer's handler holds a bare this, so it has to be removed before the object goes. A zero
// token means there is none.
BWTVEpisodeDetailViewController::~BWTVEpisodeDetailViewController() {
  // Not waiting: the last reference may go inside the notice's own call.
  if (artworkToken_) plat::LocalNotificationCenter::shared().removeObserver(artworkToken_, false);
}

void BWTVEpisodeDetailViewController::setEpisode(const BWEpisode& episode) {
  // Stored first, because the updates below read the episode from this field and not from the
  // parameter.
  episode_ = episode;
  updateArtwork();
  updateMetadataText();
  updateDescriptionText();
  // The constructor comes through here before a view is loaded, hence the test. Later on, new text
  // can change the measured heights, so the frames must be worked out again.
  if (isViewLoaded()) view()->setNeedsLayout();
  if (episode_)
    registerForArtworkChangeNotifications();
  else
    unregisterForArtworkChangeNotifications();
}

void BWTVEpisodeDetailViewController::registerForArtworkChangeNotifications() {
  // Moving from one episode to another keeps the existing observer. That is enough, since the
  // handler compares each notice with the episode held at that moment.
  if (artworkToken_) return;
  // Posted and removed on the main thread (the destructor removes it), so
  // the pane is alive whenever this is called.
  artworkToken_ = plat::LocalNotificationCenter::shared().addObserver(
      BWImageDownloader::kArtworkDidChangeNotification,
      [this](const std::string&, const plat::ValueRef& info) { artworkDidChange(info); });
}

void BWTVEpisodeDetailViewController::unregisterForArtworkChangeNotifications() {
  if (!artworkToken_) return;
  plat::LocalNotificationCenter::shared().removeObserver(artworkToken_, false);
  // Zero marks the pane as not observing, so a later episode registers again and the destructor
  // does not remove the same token twice.
  artworkToken_ = 0;
}

const std::shared_ptr<plat::ui::ImageView>& BWTVEpisodeDetailViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<plat::ui::ImageView>(nullptr);
    // The border is one over the screen's scale, so at scale 2 it is 0.5 points, or one pixel. It
    // starts in the colour for a light background until updateColors picks by style.
    imageView_->layer()->setBorder(1 / plat::ui::Screen::main().scale(),
                                   ColorBWAdditions::artworkBorderColorForDarkBackground(false));
  }
  return imageView_;
}

const std::shared_ptr<plat::ui::ExpandingTextView>& BWTVEpisodeDetailViewController::descriptionView() {
  if (!descriptionView_) {
    descriptionView_ = std::make_shared<plat::ui::ExpandingTextView>();
    descriptionView_->setHighlightBackgroundColor({1, 1, 1, 1});
    descriptionView_->setNumberOfLines(kDescriptionLines);
    descriptionView_->setFont(descriptionFont());
  }
  return descriptionView_;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodeDetailViewController::metadataView() {
  if (!metadataView_) {
    metadataView_ = std::make_shared<plat::ui::Label>();
    metadataView_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
    metadataView_->setFont(metadataFont());
  }
  return metadataView_;
}

plat::ui::Font BWTVEpisodeDetailViewController::descriptionFont() {
  return plat::ui::Font::preferred(plat::ui::TextStyle::kBody);
}

plat::ui::Font BWTVEpisodeDetailViewController::metadataFont() {
  return plat::ui::Font::preferred(plat::ui::TextStyle::kBody);
}

void BWTVEpisodeDetailViewController::updateArtwork() {
  imageView()->setImage(fetchArtwork());
  // Counts each refresh, including one that set a null image.
  ++artworkUpdates_;
}

// With no episode the label is set to an empty string, which replaces the previous episode's line.
void BWTVEpisodeDetailViewController::updateMetadataText() { metadataView()->setText(fetchMetadata().value_or("")); }

void BWTVEpisodeDetailViewController::updateDescriptionText() {
  descriptionView()->setAttributedText(fetchDescription().value_or(plat::text::AttributedString()));
  // The new text comes from fetchDescription with only a font attribute, so the colour has to be
  // laid over it again after each change.
  updateDescriptionTextColor();
}

bool BWTVEpisodeDetailViewController::isDarkBackground() {
  // The screen's style alone: the focus rule belongs to the description view's test.
  return view()->interfaceStyle() == kDarkInterfaceStyle;
}

// The border and metadata follow the screen's style, while the description uses its own test, so
// the two can come out different. This runs on appearance, on a style change and on a focus
// change.
void BWTVEpisodeDetailViewController::updateColors() {
  const bool dark = isDarkBackground();
  imageView()->layer()->setBorder(1 / plat::ui::Screen::main().scale(),
                                  ColorBWAdditions::artworkBorderColorForDarkBackground(dark));
  metadataView()->setTextColor(ColorBWAdditions::secondaryTextColorForDarkBackground(dark));
  updateDescriptionTextColor();
}

void BWTVEpisodeDetailViewController::updateDescriptionTextColor() {
  setDescriptionTextColor(
      ColorBWAdditions::primaryTextColorForDarkBackground(ViewBWTVAdditions::bw_isDarkBackground(*descriptionView())));
}

void BWTVEpisodeDetailViewController::setDescriptionTextColor(plat::image::Color color) {
  const auto& text = descriptionView();
  text->setTextColor(color);
  // The colour over the whole shown text, so what is shown changes at once.
  plat::text::AttributedString recoloured = text->attributedText();
  // Adds the colour to a copy, from position 0 over its full length, and leaves the font attribute
  // in place. An empty text has no range to colour and is set back unchanged.
  if (recoloured.length()) recoloured.addAttributes({0, recoloured.length()}, {{plat::ui::kColorAttribute, colorValue(color)}});
  text->setAttributedText(recoloured);
}

plat::image::ImageRef BWTVEpisodeDetailViewController::fetchArtwork() const {
  if (!episode_) return nullptr;
  return BWEpisodeArtwork::artworkWithSize(episode_, kArtworkSize, kArtworkSize);
}

std::optional<std::string> BWTVEpisodeDetailViewController::fetchMetadata() const {
  if (!episode_) return std::nullopt;
  // Video is tested first, so an episode that answers yes to both tests is labelled as video; one
  // that answers no to both gets the unsupported type text.
  const char* kindKey = episode_.isVideo()   ? "Video"
                        : episode_.isAudio() ? "Audio"
                                             : "QTV_EXTERNAL_MEDIA_UNSUPPORTED_MEDIA_TYPE";
  std::vector<std::string> parts;
  // A duration of zero or less, or one that formats to nothing, adds no part.
  if (episode_.duration() > 0)
    if (auto d = StringBWAdditions::prettyShortStringWithDuration(episode_.duration()); d && !d->empty())
      parts.push_back(*d);
  if (std::string kind = RWLocalization::string(kindKey); !kind.empty()) parts.push_back(std::move(kind));
  if (episode_.pubDate() > 0)
    if (std::string date = DateBWAdditions::abbreviatedFriendlyDisplayString(episode_.pubDate()); !date.empty())
      parts.push_back(std::move(date));
  // The parts are arguments of the joining format, never formats themselves.
  std::string line;
  // Since no part is empty, an empty line means the first pass. Parts A, B and C grow as "A", then
  // "A    B", then "A    B    C", with four spaces between them, so a part left out leaves no
  // stray gap.
  for (const auto& part : parts)
    line = line.empty() ? plat::text::format("%@", part) : plat::text::format("%@    %@", line, part);
  // With an episode the result always holds a string, possibly empty; nullopt is kept for having
  // no episode.
  return line;
}

std::optional<plat::text::AttributedString> BWTVEpisodeDetailViewController::fetchDescription() const {
  if (!episode_) return std::nullopt;
  const plat::text::Attributes attributes{{plat::text::kFontAttributeName, descriptionFont().toValue()}};
  std::string text;
  // For an HTML description the stored text without markup is used, so tags do not show. If that
  // text is empty the result is an empty attributed string, whereas an empty plain description
  // gives nullopt; updateDescriptionText shows both as empty.
  if (episode_.boolean("itemDescriptionHasHTML")) {
    text = episode_.string("itemDescriptionWithoutHTML");
  } else {
    text = episode_.itemDescription();
    if (text.empty()) return std::nullopt;
  }
  return plat::text::AttributedString::fromUTF8(text, attributes);
}

void BWTVEpisodeDetailViewController::artworkDidChange(const plat::ValueRef& userInfo) {
  if (!episode_ || !userInfo || !userInfo->is(plat::Kind::Dictionary)) return;
  plat::ValueRef uuid = userInfo->entry("uuid");
  // Matches on the podcast's uuid, not the episode's, so a notice about another podcast does not
  // fetch the artwork again. A missing uuid or one that is not a string is ignored.
  if (uuid && uuid->is(plat::Kind::String) && uuid->str() == episode_.podcastUuid()) updateArtwork();
}

void BWTVEpisodeDetailViewController::playPauseButtonAction() {
  auto player = BWPlayerController::sharedInstance();
  // While something plays, whichever episode it is, the press ends at the pause and the delegate
  // hears nothing.
  if (player && player->isPlaying()) {
    player->pause();
    return;
  }
  if (auto d = delegate()) d->episodeDetailViewController(*this, episode_);
}

void BWTVEpisodeDetailViewController::episodeDescriptionViewController(BWTVEpisodeDescriptionViewController&,
                                                                       const BWEpisode& episode) {
  // Passes on the episode the description screen held, not episode_, which may have been changed
  // since that screen was presented. The player is not asked here because the screen checks it
  // before calling.
  if (auto d = delegate()) d->episodeDetailViewController(*this, episode);
}

void BWTVEpisodeDetailViewController::presentDescription() {
  auto screen = plat::ui::ViewController::make<BWTVEpisodeDescriptionViewController>(episode_);
  // The screen stores its delegate weakly, so it does not keep this pane alive; if the pane goes
  // first, the play request is dropped.
  screen->setDelegate(std::static_pointer_cast<BWTVEpisodeDetailViewController>(self()));
  present(screen, true);
}

void BWTVEpisodeDetailViewController::loadView() {
  setView(std::make_shared<PaneView>(std::static_pointer_cast<BWTVEpisodeDetailViewController>(self())));
  // These accessors return the views that setEpisode has already filled from the constructor, so
  // the content needs no further update here.
  view()->addSubview(imageView());
  view()->addSubview(descriptionView());
  view()->addSubview(metadataView());
  // The click opens the description; the handler holds the pane weakly.
  std::weak_ptr<BWTVEpisodeDetailViewController> weak = std::static_pointer_cast<BWTVEpisodeDetailViewController>(self());
  descriptionView()->setSelectionHandler([weak] {
    if (auto pane = weak.lock()) pane->presentDescription();
  });
}

void BWTVEpisodeDetailViewController::viewDidLoad() {
  std::weak_ptr<BWTVEpisodeDetailViewController> weak = std::static_pointer_cast<BWTVEpisodeDetailViewController>(self());
  playButtonRecognizer_ = std::make_shared<plat::ui::TapGestureRecognizer>([weak](plat::ui::GestureRecognizer&) {
    if (auto pane = weak.lock()) pane->playPauseButtonAction();
  });
  // Limited to Play/Pause so that other presses, such as the click that opens the description, are
  // not taken as a play request.
  playButtonRecognizer_->setAllowedPressTypes({plat::ui::Press::Type::kPlayPause});
  view()->addGestureRecognizer(playButtonRecognizer_);
}

// The views were filled before the pane had a place on screen, so the colours are chosen again
// from the style it appears in.
void BWTVEpisodeDetailViewController::viewWillAppear(bool) { updateColors(); }

void BWTVEpisodeDetailViewController::viewDidLayoutSubviews() {
  imageView()->setFrame(plat::image::makeRect(kArtworkX, kArtworkY, kArtworkSize, kArtworkSize));
  const plat::ui::Font meta = metadataFont(), body = descriptionFont();
  const auto& label = metadataView();
  // The width is fixed and the height is practically unlimited, so the label reports the height
  // its text needs at the artwork's width.
  const double metaHeight = label->sizeThatFits({kArtworkSize, 1e9}).height;
  // The capitals' top 36 points under the artwork.
  const double metaY = kArtworkY + kArtworkSize + kGap - FontBWAdditions::bw_offsetFromCapHeightToAscent(meta);
  label->setFrame(plat::image::makeRect(kArtworkX, metaY, kArtworkSize, metaHeight));
  // The description's capitals 36 points under the metadata's last baseline.
  const auto& text = descriptionView();
  const double textHeight = text->sizeThatFits({kArtworkSize, 1e9}).height;
  // With metaY 500, height 40, 10 from baseline to bottom, a gap of 36 and 8 above the capitals,
  // the frame starts at 500 + 40 - 10 + 36 - 8 = 558. The capitals then begin at 566, which is 36
  // under the baseline at 530. The metadata must therefore be measured and placed first.
  const double textY = metaY + metaHeight - FontBWAdditions::bw_offsetFromLastBaselineToBottom(meta) + kGap -
                       FontBWAdditions::bw_offsetFromCapHeightToAscent(body);
  text->setFrame(plat::image::makeRect(kArtworkX, textY, kArtworkSize, textHeight));
}

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVEpisodeDetailViewController::preferredFocusEnvironments() {
  // Focus is steered to the description, the one view here given a selection handler.
  return {descriptionView()};
}

void BWTVEpisodeDetailViewController::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                                     plat::ui::FocusAnimationCoordinator& coordinator) {
  plat::ui::ViewController::didUpdateFocus(context, coordinator);
  // The description's dark test can depend on focus, so its text colour may need to change
  // whenever focus moves.
  updateColors();
}
