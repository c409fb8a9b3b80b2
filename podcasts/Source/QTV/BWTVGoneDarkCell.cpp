/*
 * Fills the row's own text label and image view with a title and a badge, paints both in one
 * colour, and shifts their frames once the base class has laid them out. The badge is set as a
 * template image, so the tint that updateColors gives it is what colours it.
 */
#include "podcasts/Source/QTV/BWTVGoneDarkCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/QTV/BWTVEpisodeCell.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVGoneDarkCell, "BWTVTableViewCell");

void BWTVGoneDarkCell::configureSubviews() {
  textLabel()->setFont(BWTVEpisodeCell::titleFont());
  textLabel()->setText(RWLocalization::string(kTitleKey));
  auto badge = RWImage::imageNamed(kBadgeImageName);
  // Without the image the row still shows its title, at the same x, since layoutSubviews does not
  // ask whether there is a badge.
  if (badge && badge->image())
    imageView()->setImage(badge->image()->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate),
                          kBadgeImageName);
  updateColors();
}

void BWTVGoneDarkCell::updateColors() {
  const plat::image::Color c = ViewBWTVAdditions::bw_primaryTextColor(*this);
  textLabel()->setTextColor(c);
  imageView()->setTintColor(c);
}

void BWTVGoneDarkCell::layoutSubviews() {
  // Must come first: the title's y, width and height are read back from this layout below.
  BWTVTableViewCell::layoutSubviews();
  const double h = contentView()->bounds().size.height;
  // With a content height of 75, (75 - 28) * 0.5 = 23.5, which is kept at scale 2 and becomes 24
  // at scale 1.
  imageView()->setFrame(
      plat::image::makeRect(kBadgeX, RWRoundToPixel((h - kBadgeSide) * 0.5), kBadgeSide, kBadgeSide));
  // The title's own place and size stay the toolkit's; only its start moves.
  plat::image::Rect t = textLabel()->frame();
  t.origin.x = kBadgeX + kBadgeSide + kTitleGap;
  textLabel()->setFrame(t);
}
