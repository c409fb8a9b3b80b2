/*
 * Draws a collection cell with square artwork, a count badge at its upper right corner, and a
 * title and subtitle below that show only while the cell has the focus. The accessors create the
 * subviews on demand, and the setters change content and mark the layout, leaving all placing to
 * layoutSubviews. Artwork arrives asynchronously and is matched against the key asked for last.
 * itemSizeForScale computes the cell's height from the same baseline distances that layoutSubviews
 * uses, so the two must change together.
 */
#include "podcasts/Source/QTV/BWTVArtworkBaseCollectionViewCell.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "platform/device/Hardware.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWTVSupport/ImageViewRWTVAdditions.h"
#include "podcasts/Externals/RWTVSupport/LabelRWTVAdditions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

PLAT_UI_REGISTER_CLASS(BWTVArtworkBaseCollectionViewCell, "CollectionViewCell");

namespace {

// Passed as the height limit when a label is measured, so the label reports the height it wants.
constexpr double kUnbounded = std::numeric_limits<double>::max();
constexpr plat::image::Color kWhite{1, 1, 1, 1};
constexpr plat::image::Color kClear{0, 0, 0, 0};

}  // namespace

BWTVArtworkBaseCollectionViewCell::BWTVArtworkBaseCollectionViewCell(plat::image::Rect frame)
    : CollectionViewCell(frame) {
  configureSubviews();
}

plat::ui::Font BWTVArtworkBaseCollectionViewCell::titleFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("callout");
}

plat::ui::Font BWTVArtworkBaseCollectionViewCell::subtitleFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("callout");
}

plat::image::Size BWTVArtworkBaseCollectionViewCell::itemSizeForScale(double scale) {
  const plat::ui::Font title = titleFont(), subtitle = subtitleFont();
  const plat::image::Size art = artworkSize();
  // The two constants are distances to baselines, while lineHeight already includes the space
  // above and below them, so the fonts' offsets are subtracted to avoid counting it twice. With a
  // title baseline 40 below the artwork and 30 below the label's own top, the gap added is 10.
  const double height = art.height + title.lineHeight() +
                        (kTitleBaselineBelowArtwork - FontBWAdditions::bw_offsetFromFirstBaselineToTop(title)) +
                        subtitle.lineHeight() +
                        (kSubtitleBaselineBelowTitle - FontBWAdditions::bw_offsetFromFirstBaselineToTop(subtitle) -
                         FontBWAdditions::bw_offsetFromLastBaselineToBottom(title));
  // Rounds up to whole device pixels so the text is not cut. A height of 300.3 gives 301 at scale
  // 1, and at scale 2 ceil(600.6) / 2 = 300.5. A scale of zero or less is treated as 1, which also
  // avoids dividing by zero.
  const double rounded = scale == 1 || scale <= 0 ? std::ceil(height) : std::ceil(height * scale) / scale;
  return {art.width, rounded};
}

plat::image::Size BWTVArtworkBaseCollectionViewCell::itemSize() {
  // The screen scale is read once per process, but the size is computed on each call and so
  // follows the current fonts.
  static const double scale = plat::device::mainScreenScale();
  return itemSizeForScale(scale);
}

plat::image::ImageRef BWTVArtworkBaseCollectionViewCell::defaultArtwork(plat::image::Size size) {
  // Main thread only; an artwork the store cannot give yet is asked for again.
  static plat::image::ImageRef* image = new plat::image::ImageRef;
  // One image serves all cells, so the size in the first successful call decides it for later
  // ones.
  if (!*image) *image = BWImageStore::defaultStore()->imageForKeySize(BWConstants::kLibraryDefaultImageKey, size);
  return *image;
}

void BWTVArtworkBaseCollectionViewCell::configureSubviews() {
  setBackgroundColor(std::nullopt);
  const auto& content = contentView();
  content->addSubview(artworkView());
  content->addSubview(titleLabel());
  content->addSubview(subtitleLabel());
  // Added last, so the badge is drawn above the artwork it overlaps.
  content->addSubview(badgeView());
  LabelRWTVAdditions::rw_updateLayersForLabel(*titleLabel(), *artworkView());
}

const std::shared_ptr<plat::ui::ImageView>& BWTVArtworkBaseCollectionViewCell::artworkView() {
  if (!artworkView_) artworkView_ = std::make_shared<plat::ui::ImageView>(contentView()->bounds());
  return artworkView_;
}

const std::shared_ptr<plat::ui::MarqueeLabel>& BWTVArtworkBaseCollectionViewCell::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<plat::ui::MarqueeLabel>();
    titleLabel_->setBackgroundColor(kClear);
    titleLabel_->setTextColor(kWhite);
    titleLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
    titleLabel_->setFont(titleFont());
    titleLabel_->setNumberOfLines(1);
    // Gives the new label its first hidden state. It must follow the assignment, because the
    // update uses titleLabel_ directly and not through this accessor.
    updateTitleLabelVisibility();
  }
  return titleLabel_;
}

const std::shared_ptr<plat::ui::Label>& BWTVArtworkBaseCollectionViewCell::subtitleLabel() {
  if (!subtitleLabel_) {
    subtitleLabel_ = std::make_shared<plat::ui::Label>();
    subtitleLabel_->setBackgroundColor(kClear);
    subtitleLabel_->setTextColor(kWhite);
    subtitleLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
    subtitleLabel_->setFont(subtitleFont());
    subtitleLabel_->setNumberOfLines(1);
    updateSubtitleLabelVisibility();
  }
  return subtitleLabel_;
}

const std::shared_ptr<BWTVBadgeView>& BWTVArtworkBaseCollectionViewCell::badgeView() {
  if (!badgeView_) {
    badgeView_ = std::make_shared<BWTVBadgeView>();
    badgeView_->setHidden(true);
  }
  return badgeView_;
}

void BWTVArtworkBaseCollectionViewCell::setTitle(const std::string& title) {
  title_ = title;
  titleLabel()->setText(title);
  setNeedsLayout();
}

void BWTVArtworkBaseCollectionViewCell::setSubtitle(const std::string& subtitle) {
  subtitle_ = subtitle;
  subtitleLabel()->setText(subtitle);
  setNeedsLayout();
}

void BWTVArtworkBaseCollectionViewCell::setBadgeCount(uint64_t count) {
  const auto& badge = badgeView();
  // A count of zero hides the badge; any other count shows it again, also after prepareForReuse
  // has hidden it.
  badge->setHidden(count == 0);
  badge->setBadgeValue(RWAccessibilityLocalizedNumber(static_cast<int64_t>(count)));
  setNeedsLayout();
}

void BWTVArtworkBaseCollectionViewCell::loadImageForKey(const std::string& key) {
  // Stored before the request starts, so that didLoadImage compares against the new key even if
  // the answer comes at once.
  imageKey_ = key;
  // A weak reference, so a load in progress neither keeps the cell alive nor reaches it after it
  // is gone.
  std::weak_ptr<BWTVArtworkBaseCollectionViewCell> weak =
      std::static_pointer_cast<BWTVArtworkBaseCollectionViewCell>(self());
  const plat::image::Size size = artworkSize();
  BWImageStore::defaultStore()->asyncImageForKeySize(key, size, 1, [weak](plat::image::ImageRef image, std::string key) {
    if (auto cell = weak.lock()) cell->didLoadImage(image, key);
  });
}

void BWTVArtworkBaseCollectionViewCell::didLoadImage(const plat::image::ImageRef& image, const std::string& key) {
  // Drops a late answer. If the cell asked for A and was then given B, the image for A arrives
  // while imageKey_ holds B and is ignored.
  if (imageKey_ && *imageKey_ != key) return;
  if (image) {
    artworkView()->setImage(image, key);
    showingDefaultImage_ = false;
  } else {
    // No image came for the key, so the shared default stands in, set under its own key and not
    // the one that was asked for.
    artworkView()->setImage(defaultArtwork(artworkSize()), BWConstants::kLibraryDefaultImageKey);
    showingDefaultImage_ = true;
  }
  setNeedsLayout();
}

void BWTVArtworkBaseCollectionViewCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  titleLabel()->setText("");
  subtitleLabel()->setText("");
  title_.clear();
  subtitle_.clear();
  artworkView()->setImage(nullptr);
  imageKey_.reset();
  // The flag means that the cell has no artwork of its own, so it is also true here, where the
  // image view is empty.
  showingDefaultImage_ = true;
  badgeView()->setHidden(true);
}

void BWTVArtworkBaseCollectionViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                                       plat::ui::FocusAnimationCoordinator& coordinator) {
  CollectionViewCell::didUpdateFocus(context, coordinator);
  std::weak_ptr<BWTVArtworkBaseCollectionViewCell> weak =
      std::static_pointer_cast<BWTVArtworkBaseCollectionViewCell>(self());
  coordinator.addCoordinatedAnimations([weak] {
    auto cell = weak.lock();
    if (!cell) return;
    // The artwork grows while the focus is on its tile; the labels follow it at once.
    ImageViewRWTVAdditions::rw_setFocusedGrowth(*cell->artworkView(), cell->isFocused());
    // The growth above must be set first, because layoutSubviews reads the artwork's focused
    // frame. The mark is needed for layoutIfNeeded to do anything, and laying out inside the
    // animation block lets the labels move along with the artwork.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    cell->updateTitleLabelVisibility();
    cell->updateSubtitleLabelVisibility();
    LabelRWTVAdditions::rw_updateLabelShadow(*cell->titleLabel(), false);
    LabelRWTVAdditions::rw_updateLabelShadow(*cell->subtitleLabel(), false);
  });
}

void BWTVArtworkBaseCollectionViewCell::updateTitleLabelVisibility() {
  const bool focused = isFocused();
  titleLabel_->setHidden(!focused);
  // The marquee runs only while the title is visible.
  titleLabel_->setMarqueeRunning(focused);
}

void BWTVArtworkBaseCollectionViewCell::updateSubtitleLabelVisibility() { subtitleLabel_->setHidden(!isFocused()); }

void BWTVArtworkBaseCollectionViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  const auto& content = contentView();
  const double w = content->bounds().size.width;
  const auto& art = artworkView();
  // Bounds and centre, so a grown artwork keeps its growth.
  art->setBounds({{0, 0}, {w, w}});
  art->setCenter({w / 2, w / 2});
  const plat::image::Rect f = ImageViewRWTVAdditions::rw_focusedFrame(*art);
  // f serves for the label widths in both states, while a is the frame the artwork has now. If w
  // is 300 and f is {-15, -15, 330, 330}, artBottom is 315 with the focus and 300 without it, so
  // the labels move down as the artwork grows while their widths stay the same.
  const plat::image::Rect a = isFocused() ? f : plat::image::Rect{{0, 0}, {w, w}};
  const double artBottom = a.origin.y + a.size.height;

  const plat::ui::Font title = titleFont(), subtitle = subtitleFont();
  const auto& titleView = titleLabel();
  // Wider than the artwork, so centring it gives a negative x and the title extends equally past
  // both sides.
  const double titleWidth = f.size.width + kTitleExtraWidth;
  // Measured at width w although the frame is wider; the label has a single line, so its height
  // does not depend on that.
  const double titleHeight = titleView->sizeThatFits({w, kUnbounded}).height;
  const plat::image::Rect titleFrame{
      {RWRoundToPixel((w - titleWidth) / 2),
       artBottom + kTitleBaselineBelowArtwork - FontBWAdditions::bw_offsetFromFirstBaselineToTop(title)},
      {titleWidth, titleHeight}};
  titleView->setFrame(titleFrame);

  const auto& subtitleView = subtitleLabel();
  const double subtitleHeight = subtitleView->sizeThatFits({w, kUnbounded}).height;
  // The title's bottom edge minus its last baseline offset gives the title's baseline. The
  // subtitle's first baseline belongs kSubtitleBaselineBelowTitle under that, and its own top
  // offset is subtracted to get the frame's y.
  subtitleView->setFrame(
      {{RWRoundToPixel((w - f.size.width) / 2),
        titleFrame.origin.y + titleFrame.size.height - FontBWAdditions::bw_offsetFromLastBaselineToBottom(title) +
            kSubtitleBaselineBelowTitle - FontBWAdditions::bw_offsetFromFirstBaselineToTop(subtitle)},
       {f.size.width, subtitleHeight}});

  const auto& badge = badgeView();
  const plat::image::Size b = badge->sizeThatFits(content->bounds().size);
  // Placed from a, so the badge follows the artwork's growth. With a right edge at 300, a badge 40
  // wide and an overhang of 10, x is 270 and the badge ends at 310, and it starts 10 above the
  // artwork's top.
  badge->setFrame({{a.origin.x + a.size.width - b.width + kBadgeOverhang, a.origin.y - kBadgeOverhang}, b});
}
