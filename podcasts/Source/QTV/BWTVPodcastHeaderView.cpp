/*
 * Stacks a podcast's title over its two tabs and reports tab changes. The constructor builds both
 * subviews, while setPodcast() fills in the title and the first tab's wording. A change of segment
 * runs through sectionControlDidChange() to the delegate and then to the focus engine.
 * sizeThatFits() and layoutSubviews() work out the same vertical positions separately, so a change
 * of spacing must be made in both.
 */
#include "podcasts/Source/QTV/BWTVPodcastHeaderView.h"

#include <cmath>
#include <limits>

#include "platform/device/Hardware.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastHeaderView, "View");

namespace {

// An unbounded height lets each subview report the height it needs at the given width; the title
// is still held to kTitleLines.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

double screenScale() {
  // Read once and kept for the life of the process. A scale of zero or less falls back to 1, which
  // keeps roundedUpToPixel() from dividing by zero.
  static const double scale = plat::device::mainScreenScale();
  return scale > 0 ? scale : 1;
}

plat::ValueRef colorValue(const plat::image::Color& c) {
  return plat::Value::array({plat::Value::float64(c.red), plat::Value::float64(c.green), plat::Value::float64(c.blue),
                             plat::Value::float64(c.alpha)});
}

}  // namespace

BWTVPodcastHeaderView::BWTVPodcastHeaderView(BWPodcast podcast, BWTVPodcastHeaderViewDelegate* delegate)
    : podcast_(std::move(podcast)), delegate_(delegate) {
  configureSubviews();
}

// The handler captures a bare this, so it must not outlive the header, even if something else
// still holds the control.
BWTVPodcastHeaderView::~BWTVPodcastHeaderView() { sectionControl_->removeTarget(this, "", plat::ui::controlevent::kAllEvents); }

void BWTVPodcastHeaderView::configureSubviews() {
  titleLabel_ = plat::ui::View::make<plat::ui::Label>();
  titleLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("title2"));
  titleLabel_->setNumberOfLines(kTitleLines);
  titleLabel_->setLineBreakMode(plat::ui::LineBreakMode::kTruncateTail);
  titleLabel_->setBackgroundColor(std::nullopt);
  addSubview(titleLabel_);
  sectionControl_ = plat::ui::View::make<BWTVPodcastDetailsSectionControl>();
  // The control lives inside this view, which lets go of its target as it goes.
  sectionControl_->addTarget(this, "sectionControlDidChange",
                             [this](plat::ui::Control& sender) { sectionControlDidChange(sender); },
                             plat::ui::controlevent::kValueChanged);
  addSubview(sectionControl_);
  updateTextColors();
}

void BWTVPodcastHeaderView::setPodcast(BWPodcast podcast) {
  podcast_ = std::move(podcast);
  titleLabel_->setText(podcast_ ? podcast_.title() : std::string());
  // Without a podcast the flag is false, so the first tab reads "My Episodes".
  sectionControl_->setDeletePlayedEpisodes(podcast_ && podcast_.deletePlayedEpisodesResolvedValue());
  setNeedsLayout();
}

uint64_t BWTVPodcastHeaderView::selectedTab() const { return uint64_t(sectionControl_->selectedSegmentIndex()); }

void BWTVPodcastHeaderView::setSelectedTab(uint64_t tab) {
  // A negative index from the control turns into a huge number in selectedTab(), for example -1
  // into 2^64 - 1. Values above INT64_MAX are therefore mapped to no segment instead of being
  // cast.
  sectionControl_->setSelectedSegmentIndex(tab > uint64_t(INT64_MAX) ? plat::ui::SegmentedControl::kNoSegment
                                                                       : int64_t(tab));
}

void BWTVPodcastHeaderView::sectionControlDidChange(plat::ui::Control&) {
  // Keeps the header alive through the delegate's call, which may remove it; window() is still
  // used afterwards.
  plat::ui::ViewRef keep = self();
  if (delegate_) delegate_->podcastHeaderDidSwitchToTab(selectedTab());
  // Skipped when the header is in no window. Otherwise the engine is asked to choose again,
  // starting from this view, whose preferred environment is the section control.
  if (plat::ui::Window* w = window()) w->focusEngine().setNeedsFocusUpdate(this);
}

void BWTVPodcastHeaderView::updateTextColors() {
  const bool dark = interfaceStyle() == 1;
  const plat::image::Color primary = ColorBWAdditions::primaryTextColorForDarkBackground(dark);
  titleLabel_->setTextColor(primary);
  // Unselected tabs take the secondary colour and the selected one the title's, so both states
  // must be set again whenever the style changes.
  sectionControl_->setTitleTextAttributes(
      {{plat::ui::kColorAttribute, colorValue(ColorBWAdditions::secondaryTextColorForDarkBackground(dark))}},
      plat::ui::controlstate::kNormal);
  sectionControl_->setTitleTextAttributes({{plat::ui::kColorAttribute, colorValue(primary)}},
                                          plat::ui::controlstate::kSelected);
}

double BWTVPodcastHeaderView::roundedUpToPixel(double height) {
  const double s = screenScale();
  // Rounds up, never down, so the content is not cut off: at a scale of 2, 100.2 becomes
  // ceil(200.4) / 2 = 100.5.
  return s == 1 ? std::ceil(height) : std::ceil(height * s) / s;
}

// The toolkit's control gives its focus to its segments, so the header itself never takes it.
bool BWTVPodcastHeaderView::canBecomeFocused() const { return sectionControl_->canBecomeFocused(); }

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVPodcastHeaderView::preferredFocusEnvironments() {
  return {sectionControl_};
}

void BWTVPodcastHeaderView::interfaceStyleDidChange(int64_t previous) {
  View::interfaceStyleDidChange(previous);
  updateTextColors();
}

plat::image::Size BWTVPodcastHeaderView::sizeThatFits(plat::image::Size size) const {
  const double w = size.width;
  const plat::ui::Font& font = titleLabel_->font();
  const double title = titleLabel_->sizeThatFits({w, kUnbounded}).height;
  const double control = sectionControl_->sizeThatFits({w, kUnbounded}).height;
  // The first line's bottom is fixed, so extra lines grow downwards. With a line height of 40, a
  // one-line title of 40 cancels out, and a two-line title of 80 adds 40. The gap to the control
  // is measured from the last baseline, so the space below that baseline is taken off.
  const double height = kTitleFirstLineBottom - font.lineHeight() + title -
                        FontBWAdditions::bw_offsetFromLastBaselineToBottom(font) + kTitleBaselineToControl + control;
  return {w, roundedUpToPixel(height)};
}

void BWTVPodcastHeaderView::layoutSubviews() {
  const double w = bounds().size.width;
  const plat::ui::Font& font = titleLabel_->font();
  const double titleHeight = titleLabel_->sizeThatFits({w, kUnbounded}).height;
  const plat::image::Rect title =
      plat::image::makeRect(0, kTitleFirstLineBottom - font.lineHeight(), w, titleHeight);
  titleLabel_->setFrame(title);
  const plat::image::Size control = sectionControl_->sizeThatFits({w, kUnbounded});
  // Starts from the title's last baseline, as in sizeThatFits(), but without rounding; only the
  // header's total height is brought up to a whole pixel.
  const double y = title.origin.y + title.size.height - FontBWAdditions::bw_offsetFromLastBaselineToBottom(font) +
                   kTitleBaselineToControl;
  // The control keeps its own fitting width at the left edge instead of stretching to the header's
  // width.
  sectionControl_->setFrame(plat::image::makeRect(0, y, control.width, control.height));
}
