/*
 * Adds a line of text under the inherited artwork and keeps it in step with the podcast's record.
 * Loading the view starts an observer, whose handler leads through updateDarkReason() and
 * setDarkReason() to the label. The label and the observer are both made on first use, so either
 * accessor may be called early. Layout places the text before the base class places the artwork.
 */
#include "podcasts/Source/QTV/BWTVPodcastGoneDarkDetailViewController.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastGoneDarkDetailViewController, "ViewController");

// The base constructor only stores the podcast; no observer exists yet. darkObserver() builds its
// predicate from podcast() when first called.
BWTVPodcastGoneDarkDetailViewController::BWTVPodcastGoneDarkDetailViewController(const BWPodcast& podcast)
    : BWTVPodcastEpisodePlaceholderViewController(podcast) {}

BWTVPodcastGoneDarkDetailViewController::~BWTVPodcastGoneDarkDetailViewController() {
  // Tests the member rather than calling darkObserver(), which would create an observer during
  // destruction.
  if (darkObserver_) darkObserver_->cleanup();
}

void BWTVPodcastGoneDarkDetailViewController::setPodcast(const BWPodcast& podcast) {
  // The base stores the podcast first, so a handler run after the predicate changes already reads
  // the new one through podcast().
  BWTVPodcastEpisodePlaceholderViewController::setPodcast(podcast);
  darkObserver()->setPredicate(BWPodcastPredicate::predicateForPodcastUUID(podcast ? podcast.uuid() : std::string()));
}

const std::shared_ptr<plat::ui::Label>& BWTVPodcastGoneDarkDetailViewController::reasonLabel() {
  if (!reasonLabel_) {
    reasonLabel_ = std::make_shared<plat::ui::Label>();
    reasonLabel_->setNumberOfLines(0);
    reasonLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
    // Picks up a reason that was set before the label existed.
    reasonLabel_->setText(darkReason_.value_or(""));
  }
  return reasonLabel_;
}

const std::shared_ptr<BWAllPropertyChangesQueryObserver>& BWTVPodcastGoneDarkDetailViewController::darkObserver() {
  if (!darkObserver_) {
    darkObserver_ = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(
        BWPodcast::kEntityName, BWPodcastPredicate::predicateForPodcastUUID(podcast() ? podcast().uuid() : ""));
  }
  return darkObserver_;
}

std::optional<std::string> BWTVPodcastGoneDarkDetailViewController::reasonForPodcast(const BWPodcast& podcast) {
  if (!podcast) return std::nullopt;
  // The order of these two tests decides the text: a podcast that is dark in both ways returns
  // here and never reaches the authentication test.
  if (podcast.isPastFeedDark()) return RWLocalization::string(kPastFeedReasonKey);
  if (podcast.isAuthenticatedDark()) return RWLocalization::string(kAuthenticationReasonKey);
  return std::nullopt;
}

void BWTVPodcastGoneDarkDetailViewController::updateDarkReason() { setDarkReason(reasonForPodcast(podcast())); }

void BWTVPodcastGoneDarkDetailViewController::setDarkReason(std::optional<std::string> reason) {
  darkReason_ = std::move(reason);
  // Before loading, the reason is only stored, so setting it does not force the view to load.
  if (!isViewLoaded()) return;
  reasonLabel()->setText(darkReason_.value_or(""));
  view()->setNeedsLayout();
}

void BWTVPodcastGoneDarkDetailViewController::loadView() {
  BWTVPodcastEpisodePlaceholderViewController::loadView();
  view()->addSubview(reasonLabel());
}

void BWTVPodcastGoneDarkDetailViewController::viewDidLoad() {
  BWTVPodcastEpisodePlaceholderViewController::viewDidLoad();
  // The handler is added here, where the pane is owned and can be held weakly.
  std::weak_ptr<BWTVPodcastGoneDarkDetailViewController> weak =
      std::static_pointer_cast<BWTVPodcastGoneDarkDetailViewController>(self());
  // Added before startObserving(), so the first result also reaches the pane. The handler ignores
  // the fetched objects and reads podcast() again.
  darkObserver()->addResultsChangedHandler([weak](const std::optional<BWBaseQueryObserver::Objects>&) {
    if (auto pane = weak.lock()) pane->updateDarkReason();
  });
  darkObserver()->startObserving();
}

void BWTVPodcastGoneDarkDetailViewController::updateColors() {
  BWTVPodcastEpisodePlaceholderViewController::updateColors();
  reasonLabel()->setTextColor(ColorBWAdditions::primaryTextColorForDarkBackground(isDarkBackground()));
}

void BWTVPodcastGoneDarkDetailViewController::viewWillLayoutSubviews() {
  const auto& label = reasonLabel();
  // The height limit of 1e9 is in effect none, so with unlimited lines the label reports the full
  // height of its text wrapped at 640.
  const double height = label->sizeThatFits({kArtworkSize, 1e9}).height;
  const plat::image::Rect art = imageView()->frame();
  // The reason's capitals 36 points under the artwork's bottom, wherever the artwork stands.
  const double bottom = art.size.height > 0 ? art.origin.y + art.size.height : kArtworkY + kArtworkSize;
  // The offset between the capitals' top and the font's ascent is taken off, so the visible
  // letters, not the label's frame, start at 776 + 36 = 812.
  const double y = bottom + kReasonGap - FontBWAdditions::bw_offsetFromCapHeightToAscent(label->font());
  label->setFrame(plat::image::makeRect(kArtworkX, y, kArtworkSize, height));
}
