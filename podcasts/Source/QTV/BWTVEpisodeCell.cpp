/*
 * Fills, colours and lays out an episode row. setEpisode writes the contents and requests a
 * layout, which places the mark from the left and the date from the right and gives the title what
 * remains. The accessors make their views on demand, so any method here may be the first to use
 * one. updateColors derives the colours from the row's background and runs at configuration, when
 * this row gains or loses focus and when the interface style changes.
 */
#include "podcasts/Source/QTV/BWTVEpisodeCell.h"

#include "platform/ui/FocusUpdateContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Source/Classes/Database/BWEpisodeArtwork.h"
#include "podcasts/Source/Classes/Database/BWEpisodeLibrary.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeCell, "BWTVEpisodeGenericCell");

namespace {

const char* markName(int kind) {
  // Maps the kind from playStatusIconKind to the resource name that goes with the image; a kind
  // without a mark gives an empty name.
  switch (kind) {
    case 1: return "badge_half_dot";
    case 2: return "badge_full_dot";
    case 3: return "badge_full_dot_mask";
    case 4: return "badge_half_dot_mask";
    default: return "";
  }
}

}  // namespace

plat::ui::Font BWTVEpisodeCell::titleFont() { return FontBWAdditions::bw_preferredFontForTextStyle("subtitle1"); }
plat::ui::Font BWTVEpisodeCell::pubDateFont() { return FontBWAdditions::bw_preferredFontForTextStyle("body"); }

// With a cap height of 30 this gives (70 - 30) * 0.5 = 20.
double BWTVEpisodeCell::capHeightToTop() { return RWRoundToPixel((height() - titleFont().capHeight()) * 0.5); }

double BWTVEpisodeCell::maxWidthOfPubDate() {
  static const double width = [] {
    const plat::ui::Font font = pubDateFont();
    return DateBWAdditions::maxWidthForMicroFriendlyDateStringWithFont(&font);
  }();
  return width;
}

plat::image::ImageRef BWTVEpisodeCell::explicitBadgeImage() {
  static const plat::image::ImageRef image = [] {
    // The template mode lets the tint set in updateColors colour the badge. If the image is
    // missing, the null result is kept as well.
    auto rw = RWImage::imageNamed("badge_explicit_mask");
    return rw && rw->image() ? rw->image()->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate)
                             : plat::image::ImageRef();
  }();
  return image;
}

void BWTVEpisodeCell::setMarkImage(BWTVEpisodePlayStatusView& mark, const BWEpisode& episode, bool dark,
                                   bool defaultTheme) {
  if (!episode) {
    mark.setImage(nullptr);
    return;
  }
  const int kind = BWEpisodeArtwork::playStatusIconKind(episode.playState(), episode.isBackCatalogItem(), episode.playhead());
  mark.setImage(defaultTheme ? BWEpisodeArtwork::playStatusImage(episode)
                             : BWEpisodeArtwork::playStatusImageForDarkBackground(episode, dark),
                markName(kind));
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodeCell::titleLabel() {
  // The cell's own label, made on first use with its font.
  const bool made = textLabelMade_;
  textLabelMade_ = true;
  const auto& label = textLabel();
  // Only the first call styles the label, so a font or background set later survives further
  // calls.
  if (!made) {
    label->setBackgroundColor(std::nullopt);
    label->setFont(titleFont());
  }
  return label;
}

const std::shared_ptr<plat::ui::ImageView>& BWTVEpisodeCell::explicitIconView() {
  if (!explicit_) {
    explicit_ = std::make_shared<plat::ui::ImageView>(explicitBadgeImage(), "badge_explicit_mask");
  }
  return explicit_;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodeCell::durationLabel() {
  if (!date_) {
    date_ = std::make_shared<plat::ui::Label>();
    date_->setBackgroundColor(std::nullopt);
    date_->setFont(pubDateFont());
  }
  return date_;
}

void BWTVEpisodeCell::configureSubviews() {
  BWTVEpisodeGenericCell::configureSubviews();
  contentView()->addSubview(playStatusView());
  // The title is added before the date; the test tells the two labels apart by this order.
  contentView()->addSubview(titleLabel());
  contentView()->addSubview(explicitIconView());
  contentView()->addSubview(durationLabel());
  updateColors();
}

std::string BWTVEpisodeCell::pubDateString() const {
  BWEpisode ep = const_cast<BWTVEpisodeCell*>(this)->episode();
  if (!ep) return "";
  return BWEpisodeLibrary::friendlyPubDateStringForEpisode(BWEpisodeLibrary::Facts::of(ep), true).value_or("");
}

void BWTVEpisodeCell::setEpisode(const BWEpisode& episode) {
  BWTVEpisodeGenericCell::setEpisode(episode);
  setMarkImage(*playStatusView(), episode, ViewBWTVAdditions::bw_isDarkBackground(*this), false);
  // Layout reads the mark's size from its frame instead of measuring it, so it has to be sized
  // here.
  playStatusView()->sizeToFit();
  titleLabel()->setText(episode ? episode.bestTitle() : "");
  titleLabel()->sizeToFit();
  explicitIconView()->setHidden(!(episode && episode.isExplicit()));
  durationLabel()->setText(pubDateString());
  durationLabel()->sizeToFit();
  setNeedsLayout();
}

void BWTVEpisodeCell::updateColors() {
  const bool dark = ViewBWTVAdditions::bw_isDarkBackground(*this);
  titleLabel()->setTextColor(ViewBWTVAdditions::bw_primaryTextColor(*this));
  const plat::image::Color secondary = ViewBWTVAdditions::bw_secondaryTextColor(*this);
  durationLabel()->setTextColor(secondary);
  explicitIconView()->setTintColor(secondary);
  playStatusView()->setBarsTintColor(plat::image::Color{dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, 0.4});
  // On a dark screen a focused row's tinted mark turns from white to black.
  if (interfaceStyle() == ViewBWTVAdditions::kDarkInterfaceStyle) setMarkImage(*playStatusView(), episode(), dark, false);
}

void BWTVEpisodeCell::layoutSubviews() {
  BWTVEpisodeGenericCell::layoutSubviews();
  const plat::image::Size content = contentView()->bounds().size;
  const double W = content.width, H = content.height;
  // The date gets its own width and ends at the right gap; the title below is limited by the
  // widest date instead.
  const plat::image::Size date = durationLabel()->sizeThatFits(content);
  durationLabel()->setFrame(plat::image::makeRect(W - date.width - kGap, RWRoundToPixel((H - date.height) * 0.5),
                                                  date.width, date.height));
  const plat::image::Size mark = playStatusView()->frame().size;
  playStatusView()->setFrame(plat::image::makeRect(kMarkX, RWRoundToPixel((H - mark.height) * 0.5), mark.width, mark.height));
  // Example: with a width of 1000, a widest date of 200 and a mark of 28, dateLeft is 780 and
  // titleStart 68. The title ends at 750, or at 716 with the badge, which then spans 726 to 750.
  const double dateLeft = (W - kGap) - maxWidthOfPubDate();
  const double titleStart = playStatusView()->frame().origin.x + mark.width + kGap;
  double titleEnd = dateLeft - kDateGap;
  if (!explicitIconView()->isHidden()) titleEnd -= kBadgeWidth + kBadgeGap;
  explicitIconView()->setFrame(
      plat::image::makeRect(titleEnd + kBadgeGap, RWRoundToPixel((H - kBadgeHeight) * 0.5), kBadgeWidth, kBadgeHeight));
  // Measured at the width the title will really get, so that the centring uses the matching
  // height.
  const double titleH = titleLabel()->sizeThatFits({titleEnd - titleStart, H}).height;
  titleLabel()->setFrame(
      plat::image::makeRect(titleStart, RWRoundToPixel((H - titleH) * 0.5), titleEnd - titleStart, titleH));
}

void BWTVEpisodeCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                     plat::ui::FocusAnimationCoordinator& coordinator) {
  BWTVEpisodeGenericCell::didUpdateFocus(context, coordinator);
  // Both the row gaining the focus and the one losing it must be recoloured; other rows stop here.
  if (context.nextFocusedView.get() != this && context.previouslyFocusedView.get() != this) return;
  updateColors();
  setNeedsLayout();
}

void BWTVEpisodeCell::interfaceStyleDidChange(int64_t) { updateColors(); }
