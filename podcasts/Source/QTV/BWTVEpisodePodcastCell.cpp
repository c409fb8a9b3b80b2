/*
 * Fills one episode row, lays it out and moves it between its plain and focused forms. setEpisode
 * writes the mark, artwork and texts; layoutSubviews then measures the labels and places
 * everything from the content size and the focus state. The text column stops short of a space
 * kept for the widest date, not for the row's own date. Focus and style changes do not refill the
 * row: they go through updateColors and, for focus, a layout run inside the focus animation.
 */
#include "podcasts/Source/QTV/BWTVEpisodePodcastCell.h"

#include "platform/ui/FocusAnimationCoordinator.h"
#include "platform/ui/FocusUpdateContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Database/BWEpisodeLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/QTV/BWTVEpisodeCell.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodePodcastCell, "BWTVEpisodeGenericCell");

plat::ui::Font BWTVEpisodePodcastCell::primaryTextFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("subtitle1");
}
plat::ui::Font BWTVEpisodePodcastCell::secondaryTextFont() { return FontBWAdditions::bw_preferredFontForTextStyle("body"); }

double BWTVEpisodePodcastCell::maxWidthOfPubDate() {
  // Measured once and kept, as layoutSubviews needs it on each pass. Using the widest date instead
  // of the row's own keeps the text column's end the same for short and long dates.
  static const double width = [] {
    const plat::ui::Font font = secondaryTextFont();
    return DateBWAdditions::maxWidthForMicroFriendlyDateStringWithFont(&font);
  }();
  return width;
}

const std::shared_ptr<plat::ui::ImageView>& BWTVEpisodePodcastCell::artworkView() {
  if (!artwork_) artwork_ = std::make_shared<plat::ui::ImageView>();
  return artwork_;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodePodcastCell::titleLabel() {
  // The cell's own label, made on first use with its font.
  const bool made = textLabelMade_;
  textLabelMade_ = true;
  const auto& label = textLabel();
  // The font is set only on the first call, so one given to the label later is not overwritten by
  // the next access.
  if (!made) {
    label->setBackgroundColor(std::nullopt);
    label->setFont(primaryTextFont());
  }
  return label;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodePodcastCell::podcastLabel() {
  if (!podcast_) {
    podcast_ = std::make_shared<plat::ui::Label>();
    podcast_->setBackgroundColor(std::nullopt);
    podcast_->setFont(secondaryTextFont());
  }
  return podcast_;
}

const std::shared_ptr<plat::ui::ImageView>& BWTVEpisodePodcastCell::explicitIconView() {
  if (!explicit_) explicit_ = std::make_shared<plat::ui::ImageView>(BWTVEpisodeCell::explicitBadgeImage(), "badge_explicit_mask");
  return explicit_;
}

// Holds the publication date: setEpisode fills it with the friendly date string, and
// layoutSubviews puts it at the right edge.
const std::shared_ptr<plat::ui::Label>& BWTVEpisodePodcastCell::durationLabel() {
  if (!date_) {
    date_ = std::make_shared<plat::ui::Label>();
    date_->setBackgroundColor(std::nullopt);
    date_->setFont(secondaryTextFont());
  }
  return date_;
}

void BWTVEpisodePodcastCell::configureSubviews() {
  // The base class sets up first; the row's own views are then added in drawing order, later ones
  // above earlier ones.
  BWTVEpisodeGenericCell::configureSubviews();
  contentView()->addSubview(playStatusView());
  contentView()->addSubview(artworkView());
  contentView()->addSubview(titleLabel());
  contentView()->addSubview(podcastLabel());
  contentView()->addSubview(explicitIconView());
  contentView()->addSubview(durationLabel());
  // Runs last and colours the labels and the badge before the first episode is set.
  updateColors();
}

// Cells are reused, so each part is written even for a null episode: the texts become empty, the
// artwork is removed and the badge is hidden. Otherwise the previous row's content would stay.
void BWTVEpisodePodcastCell::setEpisode(const BWEpisode& episode) {
  // The base call comes first because updateArtwork reads the episode back through episode().
  BWTVEpisodeGenericCell::setEpisode(episode);
  // The default theme's mark, whatever the background.
  BWTVEpisodeCell::setMarkImage(*playStatusView(), episode, false, true);
  // layoutSubviews takes the mark's size from its frame, which this sets to 28 x 28.
  playStatusView()->sizeToFit();
  updateArtwork();
  titleLabel()->setText(episode ? episode.bestTitle() : "");
  titleLabel()->sizeToFit();
  BWPodcast podcast = episode ? episode.podcast() : BWPodcast();
  podcastLabel()->setText(podcast ? podcast.title() : "");
  explicitIconView()->setHidden(!(episode && episode.isExplicit()));
  durationLabel()->setText(
      episode ? BWEpisodeLibrary::friendlyPubDateStringForEpisode(BWEpisodeLibrary::Facts::of(episode), true).value_or("")
              : "");
  durationLabel()->sizeToFit();
  setNeedsLayout();
}

void BWTVEpisodePodcastCell::updateArtwork() {
  const BWEpisode& ep = episode();
  const std::string uuid = ep ? ep.podcastUuid() : "";
  // No episode, or one without a podcast uuid, clears the image a reused row may still hold.
  if (uuid.empty()) {
    artworkView()->setImage(nullptr);
    return;
  }
  // Asked for at 100 x 100 in both states; while focused the view's larger frame shows the same
  // image.
  artworkView()->setImage(BWPodcast::artworkForPodcastUuid(uuid, kArtworkSide, kArtworkSide), "artwork:" + uuid);
}

void BWTVEpisodePodcastCell::artworkDidChange(const plat::ValueRef& userInfo) {
  const BWEpisode& ep = episode();
  // A notice without a dictionary, or a row without an episode, is ignored; below, a uuid that is
  // not a string is ignored too.
  if (!ep || !userInfo || !userInfo->is(plat::Kind::Dictionary)) return;
  plat::ValueRef uuid = userInfo->entry("uuid");
  if (uuid && uuid->is(plat::Kind::String) && uuid->str() == ep.podcastUuid()) updateArtwork();
}

// The colours are looked up from the cell as it is now, so this must run again after a change of
// focus or interface style.
void BWTVEpisodePodcastCell::updateColors() {
  titleLabel()->setTextColor(ViewBWTVAdditions::bw_primaryTextColor(*this));
  const plat::image::Color secondary = ViewBWTVAdditions::bw_secondaryTextColor(*this);
  podcastLabel()->setTextColor(secondary);
  durationLabel()->setTextColor(secondary);
  explicitIconView()->setTintColor(secondary);
}

void BWTVEpisodePodcastCell::layoutSubviews() {
  BWTVEpisodeGenericCell::layoutSubviews();
  const plat::image::Size content = contentView()->bounds().size;
  const double W = content.width, H = content.height;
  const bool focused = isFocused();
  // In a 114 point row the artwork is 100 wide at y 7, or 114 wide at y 0 while focused. The text
  // start follows it: 68 + 100 + 30 = 198, or 68 + 114 + 30 = 212.
  const double side = focused ? H : H - 2 * kArtworkInset;
  const double artY = focused ? 0 : kArtworkInset;
  artworkView()->setFrame(plat::image::makeRect(kArtworkX, artY, side, side));
  const plat::image::Size mark = playStatusView()->frame().size;
  // Centred on the artwork. The 28 point mark stays put as the artwork grows: 7 + (100 - 28) / 2 =
  // 43 plain, 0 + (114 - 28) / 2 = 43 focused.
  playStatusView()->setFrame(plat::image::makeRect(BWTVEpisodeCell::kMarkX,
                                                   artY + RWRoundToPixel((side - mark.height) * 0.5), mark.width,
                                                   mark.height));
  const plat::image::Size date = durationLabel()->sizeThatFits(content);
  durationLabel()->setFrame(plat::image::makeRect(W - date.width - BWTVEpisodeCell::kGap,
                                                  RWRoundToPixel((H - date.height) * 0.5), date.width, date.height));
  const double textStart = kArtworkX + side + kTextGap;
  // Counted from the right edge: the gap, the widest date and the text gap. A visible badge takes
  // its width and its own gap off the column as well, so its right edge falls where the text would
  // otherwise end.
  double textEnd = ((W - BWTVEpisodeCell::kGap) - maxWidthOfPubDate()) - kTextGap;
  if (!explicitIconView()->isHidden()) textEnd -= BWTVEpisodeCell::kBadgeWidth + BWTVEpisodeCell::kBadgeGap;
  const double textWidth = textEnd - textStart;
  explicitIconView()->setFrame(plat::image::makeRect(textEnd + BWTVEpisodeCell::kBadgeGap,
                                                     RWRoundToPixel((H - BWTVEpisodeCell::kBadgeHeight) * 0.5),
                                                     BWTVEpisodeCell::kBadgeWidth, BWTVEpisodeCell::kBadgeHeight));
  // Both heights are measured at the final column width, after the badge has taken its share.
  const double titleH = titleLabel()->sizeThatFits({textWidth, H}).height;
  const double podcastH = podcastLabel()->sizeThatFits({textWidth, H}).height;
  const plat::ui::Font& tf = titleLabel()->font();
  const plat::ui::Font& pf = podcastLabel()->font();
  const double gap = FontBWAdditions::bw_scaledValueForValue(pf, kBaselineGap);
  const double capToAscent = FontBWAdditions::bw_offsetFromCapHeightToAscent(tf);
  const double titleDescent = FontBWAdditions::bw_offsetFromLastBaselineToBottom(tf);
  const double podcastAscender = FontBWAdditions::bw_offsetFromFirstBaselineToTop(pf);
  const double podcastDescent = FontBWAdditions::bw_offsetFromLastBaselineToBottom(pf);
  // Height of the visible text, from the title's cap height to the podcast line's last baseline,
  // without the blank parts of the label boxes. With titleH 50, capToAscent 10, titleDescent 12,
  // gap 40, podcastAscender 30, podcastH 38 and podcastDescent 8 it is 40 - 2 + 38 - 8 = 68.
  const double block =
      (titleH - capToAscent) + (gap - titleDescent - podcastAscender) + podcastH - podcastDescent;
  const double top = RWRoundToPixel((H - block) * 0.5);
  // The label box starts above the visible block by the blank part over the capitals. In the
  // example top is (114 - 68) / 2 = 23 and the box's y is 13.
  const plat::image::Rect title = plat::image::makeRect(textStart, top - capToAscent, textWidth, titleH);
  titleLabel()->setFrame(title);
  // Places the baselines, not the boxes, one gap apart. In the example y is 13 + 50 + 40 - 12 - 30
  // = 61; the title's baseline is at 51 and this one's at 91, 23 points above the row's bottom.
  podcastLabel()->setFrame(plat::image::makeRect(
      textStart, title.origin.y + title.size.height + gap - titleDescent - podcastAscender, textWidth, podcastH));
}

void BWTVEpisodePodcastCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                            plat::ui::FocusAnimationCoordinator& coordinator) {
  BWTVEpisodeGenericCell::didUpdateFocus(context, coordinator);
  // Focus moves that neither enter nor leave this cell need no new colours or layout.
  if (context.nextFocusedView.get() != this && context.previouslyFocusedView.get() != this) return;
  // The artwork grows and the colours change with the focus animation.
  std::weak_ptr<plat::ui::Responder> weak = weak_from_this();
  coordinator.addCoordinatedAnimations([weak] {
    auto cell = std::static_pointer_cast<BWTVEpisodePodcastCell>(weak.lock());
    if (!cell) return;
    cell->updateColors();
    // The layout is forced inside the animation block so that the frame changes animate; left to a
    // later pass, they would fall outside it.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
  });
}

void BWTVEpisodePodcastCell::interfaceStyleDidChange(int64_t) { updateColors(); }
