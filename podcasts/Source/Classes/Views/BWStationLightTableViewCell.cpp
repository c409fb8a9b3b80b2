/*
 * Lays out and fills a row made of three labels, with no artwork. setupCell() creates the labels,
 * updateWithObject() sets their texts, fonts and the play flags and asks for a layout, and
 * layoutSubviews() measures the labels and moves them as one block. The static text functions hold
 * the wording rules and the static metrics give heights from the fonts alone. The play button
 * exists here only as two flags and playTapped(), which passes the tap to a weakly held delegate.
 */
#include "podcasts/Source/Classes/Views/BWStationLightTableViewCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWStationLightTableViewCell, "BWTableViewCell");

namespace {

// Passed as a limit when measuring, so that a label reports its natural size in that direction.
constexpr double kUnbounded = std::numeric_limits<double>::max();
// Taken off the text width in both sizeThatFits() and layoutSubviews(); if the two differed, a
// title could wrap in one and not in the other.
constexpr double kTextInset = 10;

double roundUpToPixel(double v) {
  // Rounds up, never down, to the pixel grid: at scale 2, 10.2 becomes 20.4, then 21, then 10.5.
  const double scale = plat::ui::TraitCollection::main().displayScale;
  return std::ceil(v * scale) / scale;
}

std::shared_ptr<plat::ui::Label> makeLabel(plat::image::Color color) {
  auto label = plat::ui::View::make<plat::ui::Label>();
  label->setTextColor(color);
  label->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  return label;
}

}  // namespace

plat::ui::Font BWStationLightTableViewCell::titleFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("body", 0, FontBWAdditions::kWeightLighter);
}

plat::ui::Font BWStationLightTableViewCell::detailFont() { return FontBWAdditions::bw_preferredFontForTextStyle("caption1"); }

double BWStationLightTableViewCell::titlePadding() {
  // Negative, to pull the title up by the blank space above its capitals: an ascender of 16 and a
  // cap height of 12 give -4.
  return RWRoundToPixel(-(titleFont().ascender() - titleFont().capHeight()));
}

// The toolkit's descender is positive: the detail's last descent is trimmed.
double BWStationLightTableViewCell::detailPadding() { return RWRoundToPixel(-detailFont().descender()); }

// The space left of a scaled 20 once the title font's ascender and descender are taken off. It can
// be negative: 20 - 18 - 5 is -3.
double BWStationLightTableViewCell::classUpNextPadding() {
  return FontBWAdditions::bw_scaledValueForValue(detailFont(), 20) - titleFont().ascender() - titleFont().descender();
}

// Ignores the width and counts one line of title and one of detail, so a wrapped title is not
// allowed for; sizeThatFits() measures the real labels.
double BWStationLightTableViewCell::sizeThatFitsWithLayoutMargins(double) {
  return titleFont().lineHeight() + 4 + classUpNextPadding() + detailFont().lineHeight() + 4;
}

std::string BWStationLightTableViewCell::textForUpNext(const BWEpisode& next) {
  if (!next) return RWLocalization::string("STATIONS_LABEL_EMPTY");
  // The episode's title goes in as an argument, so a percent sign in it is not read as a format.
  return plat::text::format(RWLocalization::format("STATIONS_UP_NEXT", "%@"), next.title());
}

std::string BWStationLightTableViewCell::textForAndMore(const BWEpisode& next, int64_t count) {
  // The count includes the next episode itself, so one episode leaves nothing more to announce.
  if (!next || count < 2) return {};
  // Appended, not added to a literal: GCC 12 misreads that at -O3.
  std::string text(" ");
  if (count == 2) return text.append(RWLocalization::string("STATIONS_UP_NEXT_AND_ONE_MORE"));
  // Takes the next episode off the total: 5 episodes read "and 4 more". The leading space parts
  // the suffix from the up-next label, which ends just before it.
  return text.append(plat::text::format(RWLocalization::format("STATIONS_UP_NEXT_AND_MORE", "%ld"), count - 1));
}

std::string BWStationLightTableViewCell::VendoraStationsText(int64_t count) {
  // The singular is for exactly 1; 0 takes the plural form.
  const std::string format = count == 1 ? RWLocalization::format("VENDORA_STATIONS_SINGULAR_FORMAT", "%@")
                                        : RWLocalization::format("VENDORA_STATIONS_FORMAT", "%@");
  return plat::text::format(format, RWAccessibilityLocalizedNumber(count));
}

void BWStationLightTableViewCell::setupCell() {
  BWTableViewCell::setupCell();
  title_ = makeLabel(ColorBWAdditions::cellTextColor());
  upNext_ = makeLabel(ColorBWAdditions::cellDetailTextColor());
  andMore_ = makeLabel(ColorBWAdditions::cellDetailTextColor());
  for (const auto& l : {title_, upNext_, andMore_}) contentView()->addSubview(l);
}

plat::ui::EdgeInsets BWStationLightTableViewCell::adjustLayoutMargins() const {
  constexpr plat::ui::EdgeInsets m{0, 20, 0, 20};  // the table's
  // With the table's margins above, the left comes to 15 and the right to 20.
  return {4, RWRoundToPixel(0.75 * m.left), 4, m.right == 0 ? 16 : m.right};
}

double BWStationLightTableViewCell::upNextPadding() const {
  // Sets the up-next baseline a scaled 15 below the title's last one. The descender is positive
  // here, so both parts are subtracted: 15 - 11 - 4 leaves a gap of 0. It reads the labels'
  // current fonts, so those must be set before layout.
  return RWRoundToPixel(FontBWAdditions::bw_scaledValueForValue(detailFont(), 15) - upNext_->font().ascender() -
                        title_->font().descender());
}

void BWStationLightTableViewCell::updateWithObject(const BWPlaylist& station) {
  // A null station leaves the row as it was, texts and flags included.
  if (!station) return;
  const bool vendora = station.uuid() == BWLibrary::kVendoraFolderUuid;
  if (vendora || station.isFolder()) {
    setAccessoryType(plat::ui::TableViewCellAccessory::kDisclosureIndicator);
    playHidden_ = true;
    upNext_->setText(VendoraStationsText(vendora ? BWPlaylist::getVEndoroPlaylistsCount()
                                                 : station.getFolderSubPlaylistsCount()));
    // Clears the suffix a station shown earlier in this row may have left.
    andMore_->setText("");
  } else {
    setAccessoryType(plat::ui::TableViewCellAccessory::kNone);
    playHidden_ = false;
    const BWEpisode next = station.nextEpisode();
    const int64_t count = int64_t(station.episodes().size());
    upNext_->setText(textForUpNext(next));
    andMore_->setText(textForAndMore(next, count));
  }
  title_->setText(station.title());
  // Independent of playHidden_: a folder row hides the button whatever this says.
  playEnabled_ = !station.episodes().empty();
  title_->setFont(titleFont());
  upNext_->setFont(detailFont());
  andMore_->setFont(detailFont());
  setNeedsLayout();
}

void BWStationLightTableViewCell::playTapped() {
  // The local shared pointer keeps the delegate alive for the length of the call; without a
  // delegate the tap does nothing.
  if (auto d = delegate()) d->stationLightCellPlayPressed(*this);
}

void BWStationLightTableViewCell::setHighlighted(bool highlighted, bool animated) {
  // While editing, the request is dropped before it reaches the base class, so the highlight state
  // stays as it is.
  if (isEditing()) return;
  BWTableViewCell::setHighlighted(highlighted, animated);
}

void BWStationLightTableViewCell::prepareForReuse() {
  BWTableViewCell::prepareForReuse();
  // Whoever reuses the row has to set the delegate again. playHidden_ needs no reset, as both
  // branches of updateWithObject() set it.
  delegate_.reset();
  title_->setText("");
  upNext_->setText("");
  andMore_->setText("");
  playEnabled_ = true;
}

plat::image::Size BWStationLightTableViewCell::sizeThatFits(plat::image::Size size) const {
  const plat::ui::EdgeInsets m = adjustLayoutMargins();
  // A width of 375 leaves 375 - 15 - 20 - 10 = 330 for the text.
  const double t = size.width - m.left - m.right - kTextInset;
  const double title = RWRoundToPixel(title_->sizeThatFits({t, kUnbounded}).height);
  const double upNext = RWRoundToPixel(upNext_->sizeThatFits({t, kUnbounded}).height);
  return {size.width, m.top + m.bottom + titlePadding() + title + classUpNextPadding() + upNext + detailPadding()};
}

void BWStationLightTableViewCell::layoutSubviews() {
  BWTableViewCell::layoutSubviews();
  const plat::ui::EdgeInsets m = adjustLayoutMargins();
  const double contentHeight = contentView()->bounds().size.height;
  const double w = contentView()->bounds().size.width - m.left - m.right - kTextInset;
  const double titleHeight = RWRoundToPixel(title_->sizeThatFits({w, kUnbounded}).height);
  plat::image::Rect title{{m.left, m.top + titlePadding()}, {w, titleHeight}};
  // Measured without a limit, on one line, because the suffix keeps its full width and the up-next
  // text gives way.
  const plat::image::Size more = andMore_->sizeThatFits({kUnbounded, kUnbounded});
  const plat::image::Size next = upNext_->sizeThatFits({kUnbounded, kUnbounded});
  const double y = title.origin.y + title.size.height + upNextPadding();
  // With 330 available, a suffix of 80 and an up-next text of 300, the label gets 250; a shorter
  // text keeps its own width, so the suffix follows it directly.
  plat::image::Rect upNext{{m.left, y},
                           {std::min(next.width, w - more.width), RWRoundToPixel(upNext_->sizeThatFits({w, kUnbounded}).height)}};
  // Starts one point inside the up-next label's right edge: at x 15 and width 250 the suffix
  // begins at 264.
  plat::image::Rect andMore{{upNext.origin.x + upNext.size.width - 1, y}, more};
  // The block from the title's top to the lower bottom, centred vertically.
  const double bottom = std::max(upNext.origin.y + upNext.size.height, andMore.origin.y + andMore.size.height);
  const double top = roundUpToPixel((contentHeight - (bottom - title.origin.y)) * 0.5);
  // One shift for all three frames keeps the gaps worked out above. In a height of 90, a block of
  // 50 gets its top at 20.
  const double shift = top - title.origin.y;
  title.origin.y += shift;
  upNext.origin.y += shift;
  andMore.origin.y += shift;
  title_->setFrame(title);
  upNext_->setFrame(upNext);
  andMore_->setFrame(andMore);
}
