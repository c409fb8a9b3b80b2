/*
 * Builds the subviews once, in the constructor, and then lets library observers write the label
 * texts and ask for layout. Observation starts only when the header enters a superview, because
 * its handlers need a weak reference that a constructor cannot yet obtain. layoutSubviews does the
 * geometry in a fixed order: artwork, text column, status lines, height, description, dark view,
 * since each step uses edges computed by the ones before. It ends by writing the resulting height
 * into the bounds, which is also how sizeThatFits gets its answer.
 */
#include "podcasts/Source/Classes/Views/BWPodcastHeaderView.h"

#include <algorithm>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/RWExpandingLabelBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

PLAT_UI_REGISTER_CLASS(BWPodcastHeaderView, "View");

using plat::image::Rect;
using plat::image::Size;
using plat::ui::SizeClass;

namespace {

// Passed as a measuring limit where a dimension should not constrain the label, leaving its text
// and line count to decide.
constexpr double kUnbounded = 1e9;
// The platform's alpha of disabled content.
constexpr double kDisabledAlpha = 0.5;

double onePixel() { return 1.0 / plat::device::mainScreenScale(); }

std::shared_ptr<plat::ui::Label> label(double alpha, int lines) {
  auto l = std::make_shared<plat::ui::Label>();
  l->setTextAlignment(plat::ui::TextAlignment::kLeft);
  l->setTextColor(plat::image::Color{0, 0, 0, alpha});
  l->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  l->setLineBreakMode(plat::ui::LineBreakMode::kTruncateTail);
  l->setNumberOfLines(lines);
  return l;
}

}  // namespace

// The expanding label holds its delegate weakly; the view is not shared
// while it is made.
class BWPodcastHeaderView::LabelDelegate : public RWExpandingLabelDelegate {
 public:
  // A bare pointer is enough: the header's labelDelegate_ owns this object, and a strong reference
  // back would keep both alive for good.
  explicit LabelDelegate(BWPodcastHeaderView* owner) : owner_(owner) {}
  void expandingLabelShouldExpand(RWExpandingLabel& label) override { owner_->expandingLabelShouldExpand(label); }

 private:
  BWPodcastHeaderView* owner_;
};

BWPodcastHeaderView::BWPodcastHeaderView(plat::image::ImageRef image, std::string podcastUuid, Rect frame,
                                         bool forcePhoneStyle)
    : plat::ui::View(frame), podcastUuid_(std::move(podcastUuid)), forcePhoneStyle_(forcePhoneStyle) {
  // Must come before setPodcastImage, which writes into the image view created here.
  setupView();
  setPodcastImage(std::move(image));
  // The handler captures this without owning it, so the destructor has to remove the observer by
  // this token.
  textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification,
      [this](const std::string&, const plat::ValueRef&) { updateFonts(); });
}

std::shared_ptr<BWPodcastHeaderView> BWPodcastHeaderView::makeWithPodcastUuid(const std::string& podcastUuid) {
  // The header must be owned by a shared_ptr, because observe() calls shared_from_this().
  return plat::ui::View::make<BWPodcastHeaderView>(
      BWPodcast::artworkForPodcastUuid(podcastUuid, kPhoneArtwork, kPhoneArtwork), podcastUuid, Rect{}, false);
}

BWPodcastHeaderView::~BWPodcastHeaderView() {
  plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
  stopObserving();
}

// ---- Set-up ----

void BWPodcastHeaderView::setupView() {
  const bool pad = usePad();
  rightMargin_ = pad ? 50 : kMargin;
  titleLabel_ = label(1, 2);
  providerLabel_ = label(1, pad ? 1 : 2);
  updatedLabel_ = label(0.5, 1);
  episodesLabel_ = label(0.5, 1);
  imageView_ = std::make_shared<plat::ui::ImageView>();
  imageView_->layer()->setBorder(onePixel(), ColorBWAdditions::artworkBorderColor());
  moreButton_ = plat::ui::View::make<BWTouchInsetsButton>();
  moreButton_->setTitle(RWLocalization::string("More"), plat::ui::controlstate::kNormal);
  moreButton_->titleLabel()->setTextAlignment(plat::ui::TextAlignment::kRight);
  // Kept in a member because the label's own reference is weak; a local object would be gone when
  // set-up returns.
  labelDelegate_ = std::make_shared<LabelDelegate>(this);
  descriptionLabel_ = std::make_shared<RWExpandingLabel>();
  descriptionLabel_->setDelegate(labelDelegate_);
  descriptionLabel_->setNumberOfLines(kDescriptionLines);
  descriptionLabel_->setHasGradient(false);
  descriptionLabel_->setExpanded(false);
  descriptionLabel_->setMoreButton(moreButton_);
  // headerSeparator() creates the separator on this first call. layoutSubviews later uses
  // separator_ without a null check and relies on that.
  for (const plat::ui::ViewRef& v : std::vector<plat::ui::ViewRef>{imageView_, titleLabel_, providerLabel_,
                                                                    updatedLabel_, episodesLabel_, headerSeparator()})
    addSubview(v);
  // The description label exists in both styles, so fonts and texts can be set without a check.
  // The toolbar is created only on demand, which is why the layout tests shareToolbar_ first.
  if (pad) {
    addSubview(descriptionLabel_);
    addSubview(shareToolbar());
  }
  if (disclosureButton_) addSubview(disclosureButton_);
  updateFonts();
  // Makes the first layout choose the artwork size; until then imageSize_ is zero by zero.
  needsToUpdateImageSize_ = true;
}

// Runs at set-up and again whenever the user's text size changes. New fonts change every measured
// height, hence the layout request at the end.
void BWPodcastHeaderView::updateFonts() {
  titleLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  providerLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("caption1"));
  updatedLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("caption2"));
  episodesLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("caption2"));
  RWExpandingLabelBWAdditions::setFont(*descriptionLabel_, FontBWAdditions::bw_preferredFontForTextStyle("footnote"));
  RWExpandingLabelBWAdditions::setMoreButtonFont(*descriptionLabel_,
                                                 FontBWAdditions::bw_preferredFontForTextStyle("headline", FontBWAdditions::kTraitBold));
  setNeedsLayout();
}

const plat::ui::ViewRef& BWPodcastHeaderView::headerSeparator() {
  if (!separator_) {
    separator_ = std::make_shared<plat::ui::View>();
    separator_->setBackgroundColor(ColorBWAdditions::cellSeparatorColor());
  }
  return separator_;
}

const plat::ui::BarButtonItemRef& BWPodcastHeaderView::shareButtonItem() {
  if (!shareItem_)
    shareItem_ = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonItem::SystemItem::kAction,
                                                         [this](plat::ui::BarButtonItem&) { shareTapped(); });
  return shareItem_;
}

const std::shared_ptr<plat::ui::Toolbar>& BWPodcastHeaderView::shareToolbar() {
  if (!shareToolbar_) {
    shareToolbar_ = std::make_shared<plat::ui::Toolbar>();
    shareToolbar_->setBackgroundImage(nullptr, plat::ui::BarPosition::kAny, plat::ui::BarMetrics::kDefault);
    shareToolbar_->setShadowImage(nullptr, plat::ui::BarPosition::kAny);
    shareToolbar_->setItems({shareButtonItem()});
  }
  return shareToolbar_;
}

void BWPodcastHeaderView::setDisclosureButton(std::shared_ptr<plat::ui::Button> button) {
  disclosureButton_ = std::move(button);
  if (disclosureButton_) disclosureButton_->setHidden(true);
}

// ---- Accessors ----

void BWPodcastHeaderView::setHeaderMode(int32_t mode) {
  // The mode is read when the observers compose the status texts, so set it before the header
  // enters a superview. The layout reads it too, to decide on the description.
  headerMode_ = mode;
  setNeedsLayout();
}

void BWPodcastHeaderView::setDelegate(std::weak_ptr<BWPodcastHeaderDelegate> d) {
  delegate_ = std::move(d);
  // The delegate decides whether the share button shows and receives the height, so a new one
  // needs a layout pass.
  setNeedsLayout();
}

void BWPodcastHeaderView::setRightMargin(double margin) {
  rightMargin_ = margin;
  setNeedsLayout();
}

void BWPodcastHeaderView::setForcePhoneStyle(bool force) {
  forcePhoneStyle_ = force;
  setNeedsLayout();
}

bool BWPodcastHeaderView::isHorizontallyCompact() const {
  return traitCollection().horizontalSizeClass == SizeClass::kCompact;
}

bool BWPodcastHeaderView::isHorizontallyRegular() const {
  return traitCollection().horizontalSizeClass == SizeClass::kRegular;
}

// An unspecified size class counts as wide here, since only compact is excluded. The 160-point
// artwork asks for a regular class instead, so an unspecified width gets the wide arrangement with
// 75-point artwork.
bool BWPodcastHeaderView::usePad() const { return !forcePhoneStyle_ && !isHorizontallyCompact(); }

void BWPodcastHeaderView::setPodcastImage(plat::image::ImageRef image) {
  // Compares references, not pixels: a different image object with the same content is still set.
  if (image == podcastImage_) return;
  podcastImage_ = std::move(image);
  imageView_->setImage(podcastImage_);
}

void BWPodcastHeaderView::setImageSize(Size size) {
  // layoutSubviews calls this method, and the request at its end asks for another pass. Returning
  // early on an equal size keeps that from repeating.
  if (size.width == imageSize_.width && size.height == imageSize_.height) return;
  imageSize_ = size;
  // Artwork is fetched again at the new size, for example when going from 75 to 160 points.
  // Without a uuid the current image stays and is merely shown at the new size.
  if (!podcastUuid_.empty())
    setPodcastImage(BWPodcast::artworkForPodcastUuid(podcastUuid_, size.width, size.height));
  setNeedsLayout();
}

void BWPodcastHeaderView::setDarkView(plat::ui::ViewRef view) {
  // Setting the same view again must not remove it from the hierarchy. A null view just takes the
  // old one away.
  if (view == darkView_) return;
  if (darkView_) darkView_->removeFromSuperview();
  if (view) addSubview(view);
  darkView_ = std::move(view);
  setNeedsLayout();
}

// ---- Disabled state ----

void BWPodcastHeaderView::setDisabled(bool disabled) {
  if (disabled == disabled_) return;
  // Stored first: the calls below are the ones the disabled state filters.
  disabled_ = false;
  // With disabled_ still true, setEnabled(true) and setUserInteractionEnabled(true) would return
  // at once and the header could not be enabled again.
  setEnabled(!disabled);
  setUserInteractionEnabled(!disabled);
  disabled_ = disabled;
  // Dims the subviews rather than the header, whose own alpha is left as it was.
  for (const auto& v : subviews()) v->setAlpha(disabled ? kDisabledAlpha : 1);
}

void BWPodcastHeaderView::setEnabled(bool enabled) {
  if (disabled_ && enabled) return;
  enabled_ = enabled;
}

void BWPodcastHeaderView::setAlpha(double alpha) {
  // The float 0.9 widened to double is about 0.89999998, just under the double 0.9. While
  // disabled, setAlpha(0.9) is therefore ignored too, whereas setAlpha(0.5) goes through.
  if (disabled_ && alpha > double(0.9f)) return;
  plat::ui::View::setAlpha(alpha);
}

void BWPodcastHeaderView::setUserInteractionEnabled(bool enabled) {
  if (disabled_ && enabled) return;
  plat::ui::View::setUserInteractionEnabled(enabled);
}

// ---- Actions ----

void BWPodcastHeaderView::shareTapped() {
  auto d = delegate();
  // The delegate is asked again at the moment of the tap, because its answer may have changed
  // since the layout that showed the button.
  if (d && d->handlesShareButton()) d->podcastHeaderViewDidTapShareButton(*this, *shareButtonItem());
}

void BWPodcastHeaderView::expandingLabelShouldExpand(RWExpandingLabel& label) {
  label.setExpanded(false);
  if (auto d = delegate()) d->showPodcastDescription(label.text().value_or(""), label.moreButton().get());
}

void BWPodcastHeaderView::setMoreButtonFont(const plat::ui::Font& font) {
  if (const auto& button = descriptionLabel_->moreButton()) {
    button->titleLabel()->setFont(font);
    // The button's frame was sized for the previous font, so it is fitted again.
    button->sizeToFit();
  }
}

// ---- Texts ----

std::optional<std::string> BWPodcastHeaderView::stringForUpdatedLabel(const BWPodcast& podcast) const {
  // Feed mode takes this branch whether or not the podcast is subscribed. In other modes a
  // subscribed podcast yields no value; the caller turns that into an empty text, and the layout
  // then hides the line.
  if (headerMode_ == kFeedMode)
    return BWPodcastUtil::stringForFeedLastChangedForPodcastUuid(podcastUuid_,
                                                                 int(traitCollection().horizontalSizeClass));
  if (!podcast.subscribed()) return RWLocalization::string("Unsubscribed");
  return std::nullopt;
}

std::string BWPodcastHeaderView::stringForEpisodesLabel() const {
  if (headerMode_ == kFeedMode) return BWPodcastUtil::stringForEpisodesInFeedCountForPodcastUuid(podcastUuid_);
  if (headerMode_ == kLibraryMode) return BWPodcastUtil::stringForUnplayedAndSavedEpisodeCountsForPodcastUuid(podcastUuid_);
  // A mode other than the two known ones gives an empty text, which the layout measures as zero
  // height.
  return {};
}

// ---- Observation ----

void BWPodcastHeaderView::didMoveToSuperview() {
  // This also runs on removal, when superview() is null and nothing is started. A header without a
  // uuid has no podcast to observe.
  if (superview() && !podcastUuid_.empty()) observe();
}

void BWPodcastHeaderView::stopObserving() {
  if (!derivedToken_.empty()) BWPodcastDerivedPropertyObserver::sharedInstance().removeDerivedPropertyChangeHandler(derivedToken_);
  // Emptying the token makes repeated calls harmless: observe() calls this before every start and
  // the destructor calls it once more, possibly without any observation having begun.
  derivedToken_.clear();
  if (queryObserver_) queryObserver_->cleanup();
  if (episodeCountObserver_) episodeCountObserver_->cleanup();
}

void BWPodcastHeaderView::observe() {
  // Entering another superview comes here again, so the earlier handlers are dropped first instead
  // of piling up.
  stopObserving();
  // The header owns the observers and they keep their handlers, so a strong capture would stop the
  // header from ever being destroyed.
  std::weak_ptr<plat::ui::View> weak = std::static_pointer_cast<plat::ui::View>(shared_from_this());
  queryObserver_ = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(
      BWPodcast::kEntityName, BWPodcastPredicate::predicateForPodcastUUID(podcastUuid_));
  queryObserver_->addResultsChangedHandler([weak](const std::optional<BWBaseQueryObserver::Objects>& results) {
    auto view = std::static_pointer_cast<BWPodcastHeaderView>(weak.lock());
    // Missing or empty results leave the last texts in place, so the header does not go blank if
    // the podcast disappears from the query.
    if (!view || !results || results->empty()) return;
    BWPodcast p(results->back());
    view->titleLabel_->setText(p.title());
    view->providerLabel_->setText(p.author());
    view->updatedLabel_->setText(view->stringForUpdatedLabel(p).value_or(""));
    view->episodesLabel_->setText(view->stringForEpisodesLabel());
    view->descriptionLabel_->setText(p.string("itemDescription"));
    view->setNeedsLayout();
  });
  // Started after the handler is added, so that no reported result is missed.
  queryObserver_->startObserving();

  derivedToken_ = BWPodcastDerivedPropertyObserver::sharedInstance().addDerivedPropertyChangeHandler(
      [weak, uuid = podcastUuid_](const std::string& podcastUuid, const auto&) {
        // The shared observer reports on other podcasts as well. The comparison uses a copied
        // uuid, so the header itself is not touched before the hop to the main queue.
        if (podcastUuid != uuid) return;
        plat::SerialQueue::main()->async([weak] {
          // Locked inside the queued block, since the header may be destroyed between the
          // notification and its turn on the main queue.
          auto view = std::static_pointer_cast<BWPodcastHeaderView>(weak.lock());
          if (!view) return;
          view->episodesLabel_->setText(view->stringForEpisodesLabel());
          view->setNeedsLayout();
        });
      });

  plat::objectgraph::PredicateRef counted;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // The call waits for the block, so capturing counted by reference is valid and it is set before
  // the observer below is created.
  ctx->performAndWait([&] {
    // Matches episodes that are the user's and unplayed, or saved. A played but saved episode
    // matches; a played one that is not saved does not.
    counted = PredicateBWAdditions::OR(
        PredicateBWAdditions::AND(BWEpisodePredicate::predicateForUserEpisodesOnPodcastUuid(podcastUuid_, *ctx),
                                  BWEpisodePredicate::predicateForPlayed(false)),
        BWEpisodePredicate::predicateForSavedEpisodesOnPodcastUuid(podcastUuid_));
  });
  episodeCountObserver_ = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(BWEpisode::kEntityName, counted);
  episodeCountObserver_->addResultsChangedHandler([weak](const std::optional<BWBaseQueryObserver::Objects>&) {
    auto view = std::static_pointer_cast<BWPodcastHeaderView>(weak.lock());
    if (!view) return;
    const std::string text = view->stringForEpisodesLabel();
    // The results serve only as a signal and the text is composed afresh. Many episode changes
    // leave the counts alone, and comparing first avoids a layout for those.
    if (text == view->episodesLabel_->text()) return;
    view->episodesLabel_->setText(text);
    view->setNeedsLayout();
  });
  episodeCountObserver_->startObserving();
}

// ---- Layout ----

void BWPodcastHeaderView::traitCollectionDidChange() {
  const SizeClass now = traitCollection().horizontalSizeClass;
  // An unspecified class is not recorded, so the next real one is compared with the last real one.
  if (now == SizeClass::kUnspecified) return;
  // The first known class is only recorded, because set-up has already added the subviews. Only a
  // later change between classes adds or removes the description and toolbar.
  if (lastSizeClass_ && *lastSizeClass_ != int(now)) {
    if (now == SizeClass::kCompact) {
      descriptionLabel_->removeFromSuperview();
      shareToolbar()->removeFromSuperview();
    } else {
      addSubview(descriptionLabel_);
      addSubview(shareToolbar());
    }
    setNeedsLayout();
  }
  lastSizeClass_ = int(now);
  // Set even when the class is unchanged; setImageSize then sees an equal size and fetches
  // nothing.
  needsToUpdateImageSize_ = true;
}

// Measures by doing a real layout at the proposed size, reading the bounds, then restoring the old
// frame and laying out again. The proposed height does not matter, because the layout overwrites
// it. Both passes report a height to the delegate, and animations are off so that the trial frames
// are not seen moving.
Size BWPodcastHeaderView::sizeThatFits(Size size) const {
  auto& self = const_cast<BWPodcastHeaderView&>(*this);
  Size out;
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    const Rect before = frame();
    self.setFrame(Rect{{0, 0}, size});
    self.layoutSubviews();
    out = bounds().size;
    self.setFrame(before);
    self.layoutSubviews();
  });
  return out;
}

void BWPodcastHeaderView::layoutSubviews() {
  plat::ui::View::layoutSubviews();
  const SizeClass sizeClass = traitCollection().horizontalSizeClass;
  // Catches a class change that was not announced. It has to precede the artwork step, which
  // depends on the flag set there.
  if (sizeClass != SizeClass::kUnspecified && (!lastSizeClass_ || *lastSizeClass_ != int(sizeClass)))
    traitCollectionDidChange();
  const double px = onePixel();
  const double w = bounds().size.width;
  // 1. Artwork.
  if (needsToUpdateImageSize_) {
    const double side = isHorizontallyRegular() ? kPadArtwork : kPhoneArtwork;
    setImageSize({side, side});
    needsToUpdateImageSize_ = false;
  }
  imageView_->setFrame(Rect{{kMargin, kMargin}, imageSize_});
  // With the 15-point margin, 75-point artwork ends at 90 on both axes and 160-point artwork at
  // 175.
  const double artRight = kMargin + imageSize_.width, artBottom = kMargin + imageSize_.height;
  // 2. Text column.
  const double gap = usePad() ? 15 : 10;
  const double colX = artRight + gap, colY = 11;
  // At width 320 on a phone with a right margin of 15: 320 - 90 - 10 - 15 = 205. A header that has
  // no width yet would give a negative number, so it stops at zero.
  const double colW = std::max(0.0, w - artRight - gap - rightMargin_);
  // 3. Share button.
  auto d = delegate();
  if (shareToolbar_) {
    shareToolbar_->setFrame(Rect{{w - kShareSide - 10, 0}, {kShareSide, kShareSide}});
    shareToolbar_->setHidden(!(d && d->handlesShareButton()));
  }
  // 4, 5. Title and provider.
  const double titleW = std::max(0.0, colW - (usePad() ? 32 : 0));
  // An empty title takes no height, so the provider moves up to the top of the column.
  const double titleH = titleLabel_->text().empty() ? 0 : titleLabel_->sizeThatFits({titleW, kUnbounded}).height;
  titleLabel_->setFrame(Rect{{colX, colY}, {titleW, titleH}});
  const Size provider =
      providerLabel_->text().empty() ? Size{} : providerLabel_->sizeThatFits({titleW, kUnbounded});
  const double providerBottom = colY + titleH + provider.height;
  providerLabel_->setFrame(Rect{{colX, colY + titleH}, {std::min(provider.width, colW), provider.height}});
  // 6. Status lines at their one-line sizes.
  auto natural = [&](plat::ui::Label& l) {
    if (l.text().empty()) return Size{};
    // Measured without limits to get the one-line height; the width is then cut to the column and
    // the tail is truncated.
    Size s = l.sizeThatFits({kUnbounded, kUnbounded});
    s.width = std::min(s.width, colW);
    return s;
  };
  const Size updated = natural(*updatedLabel_), episodes = natural(*episodesLabel_);
  double updatedY, episodesY;
  // Wide layouts stack the status lines down from the provider. Narrow ones stack them up from the
  // artwork's bottom: with that at 90, a half-point pixel and two 13-point lines, the count starts
  // at 76.5 and the update line at 63.5.
  if (usePad()) {
    updatedY = providerBottom;
    episodesY = updatedY + updated.height;
  } else {
    episodesY = artBottom - px - episodes.height;
    updatedY = episodesY - updated.height;
  }
  // 7. The update line hides when empty; the lines keep clear of the provider.
  const bool updatedShown = !updatedLabel_->text().empty();
  updatedLabel_->setHidden(!updatedShown);
  if (!updatedShown) {
    if (episodesY < providerBottom + 1) episodesY = providerBottom + 1;
  } else if (updatedY < providerBottom + 1) {
    updatedY = providerBottom + 1;
    episodesY = updatedY + updated.height;
  }
  updatedLabel_->setFrame(Rect{{colX, updatedY}, updated});
  episodesLabel_->setFrame(Rect{{colX, episodesY}, episodes});
  const double episodesBottom = episodesY + episodes.height;
  // 8. Height and separator.
  double h = std::max(episodesBottom, artBottom) + 12;
  separator_->setFrame(Rect{{0, h - px}, {w, px}});
  bringSubviewToFront(separator_);
  // 9. Description.
  if (usePad() && headerMode_ != kFeedMode) {
    const uint64_t fit = RWExpandingLabelBWAdditions::maximumNumberOfLinesThatFitHeight(*descriptionLabel_,
                                                                                        artBottom - episodesBottom);
    // The space between the status lines and the artwork's bottom decides the line count, held
    // within one to three: room for five gives three, room for none still gives one.
    descriptionLabel_->setNumberOfLines(std::clamp<uint64_t>(fit, 1, kDescriptionLines));
    const double dw = std::max(0.0, colW - 15);
    // The label limits its lines in its own layout, before it is measured.
    descriptionLabel_->setFrame(Rect{{colX, episodesBottom}, {dw, descriptionLabel_->frame().size.height}});
    descriptionLabel_->setNeedsLayout();
    descriptionLabel_->layoutIfNeeded();
    const double dh = descriptionLabel_->heightForWidth(dw);
    // Aligns the description's bottom with the artwork's. With the artwork ending at 175 and a
    // 48-point text it starts at 127, unless the status lines reach lower.
    double dy = artBottom - dh;
    if (dy < episodesBottom) dy = episodesBottom;
    descriptionLabel_->setFrame(Rect{{colX, dy}, {dw, dh}});
    descriptionLabel_->setHidden(false);
  } else {
    // Needed even on narrow layouts, because forcing the phone style later leaves the label in the
    // hierarchy.
    descriptionLabel_->setHidden(true);
  }
  // 10, 11. Share button in front; the dark view below.
  if (shareToolbar_ && shareToolbar_->superview() == this) bringSubviewToFront(shareToolbar_);
  if (darkView_) {
    const double dark = darkView_->sizeThatFits({w, kUnbounded}).height;
    // Placed under the separator, which keeps its position at the header's own bottom. A 40-point
    // dark view below a height of 109 makes 149 in total; its width is left alone.
    darkView_->setFrame(Rect{{0, h}, {darkView_->frame().size.width, dark}});
    h += dark;
  }
  Rect b = bounds();
  b.size.height = h;
  setBounds(b);
  // 12.
  if (d) d->detailHeaderHeightDidChangeToHeight(h);
}
