/*
 * Builds the settings row and keeps its badge, title and colours in order. create() makes the cell
 * and configures it; the constructor alone sets neither title nor badge. Layout and focus changes
 * run the toolkit's own handling first and then adjust the result.
 */
#include "podcasts/Source/QTV/BWTVSettingsTableViewCell.h"

#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVSettingsTableViewCell, "TableViewCell");

BWTVSettingsTableViewCell::BWTVSettingsTableViewCell()
    : TableViewCell(plat::ui::TableViewCellStyle::kDefault, reuseIdentifier()) {}

std::shared_ptr<BWTVSettingsTableViewCell> BWTVSettingsTableViewCell::create() {
  auto cell = plat::ui::View::make<BWTVSettingsTableViewCell>();
  cell->configureSubviews();
  return cell;
}

void BWTVSettingsTableViewCell::configureSubviews() {
  auto badge = RWImage::imageNamed("badge_settings");
  // The template mode drops the picture's own colours, so that the tint set in updateColors()
  // shows. Without the picture the row keeps just its title.
  if (badge && badge->image())
    imageView()->setImage(badge->image()->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate),
                          "badge_settings");
  textLabel()->setText(RWLocalization::string("Settings"));
  textLabel()->setFont(FontBWAdditions::bw_preferredFontForTextStyle("subtitle1"));
  updateColors();
}

void BWTVSettingsTableViewCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  // A list may have put another title here, such as "Podcast Settings".
  textLabel()->setText(RWLocalization::string("Settings"));
}

void BWTVSettingsTableViewCell::layoutSubviews() {
  // Has to come first: the title's right edge is read from the frame this sets.
  TableViewCell::layoutSubviews();
  const double h = contentView()->bounds().size.height;
  imageView()->setFrame(
      plat::image::makeRect(kBadgeX, RWRoundToPixel((h - kBadgeSide) * 0.5), kBadgeSide, kBadgeSide));
  const plat::image::Rect t = textLabel()->frame();
  const double x = kBadgeX + kBadgeSide + kTitleGap;
  const double right = t.origin.x + t.size.width;
  // A title the toolkit ends at 420 becomes 352 wide from 68. One that ends before 68 gets width
  // 0, never a negative one.
  textLabel()->setFrame(plat::image::makeRect(x, t.origin.y, std::max(0.0, right - x), t.size.height));
}

void BWTVSettingsTableViewCell::updateColors() {
  const plat::image::Color c = ViewBWTVAdditions::bw_primaryTextColor(*this);
  textLabel()->setTextColor(c);
  imageView()->setTintColor(c);
}

void BWTVSettingsTableViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                               plat::ui::FocusAnimationCoordinator& coordinator) {
  TableViewCell::didUpdateFocus(context, coordinator);
  updateColors();
}

void BWTVSettingsTableViewCell::interfaceStyleDidChange(int64_t) { updateColors(); }
