/*
 * Stacks three labels and a row of buttons, each placed from the bottom of the one above. The
 * constructor runs configureSubviews(), whose getters make all four views; sizeThatFits() and
 * layoutSubviews() then use the members directly and depend on that. The theme and the action
 * controller are passed on to the subviews, and focus is sent to the buttons.
 */
#include "podcasts/Source/QTV/BWTVEpisodeListHeaderView.h"

#include <cmath>
#include <limits>

#include "platform/device/Hardware.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeListHeaderView, "View");

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

double screenScale() {
  static const double scale = plat::device::mainScreenScale();
  // layoutSubviews() divides by this value, so a missing scale counts as 1.
  return scale > 0 ? scale : 1;
}

// The unbounded height lets the label report all the height its text needs at this width.
double heightFor(plat::ui::Label& label, double width) { return label.sizeThatFits({width, kUnbounded}).height; }

double bottom(const plat::image::Rect& r) { return r.origin.y + r.size.height; }

}  // namespace

BWTVEpisodeListHeaderView::BWTVEpisodeListHeaderView(plat::image::Rect frame) : View(frame) { configureSubviews(); }

void BWTVEpisodeListHeaderView::configureSubviews() {
  setClipsToBounds(false);
  addSubview(titleLabel());
  addSubview(countLabel());
  addSubview(updatedLabel());
  addSubview(buttonsArrayView());
}

std::shared_ptr<plat::ui::Label> BWTVEpisodeListHeaderView::makeLabel(const char* style) {
  auto label = plat::ui::View::make<plat::ui::Label>();
  label->setFont(FontBWAdditions::bw_preferredFontForTextStyle(style));
  label->setBackgroundColor(std::nullopt);
  return label;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodeListHeaderView::titleLabel() {
  if (!titleLabel_) titleLabel_ = makeLabel("headline");
  return titleLabel_;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodeListHeaderView::countLabel() {
  if (!countLabel_) countLabel_ = makeLabel("caption1");
  return countLabel_;
}

const std::shared_ptr<plat::ui::Label>& BWTVEpisodeListHeaderView::updatedLabel() {
  if (!updatedLabel_) updatedLabel_ = makeLabel("callout");
  return updatedLabel_;
}

const std::shared_ptr<BWTVButtonsArrayView>& BWTVEpisodeListHeaderView::buttonsArrayView() {
  if (!buttonsArrayView_) buttonsArrayView_ = plat::ui::View::make<BWTVButtonsArrayView>();
  return buttonsArrayView_;
}

void BWTVEpisodeListHeaderView::setTheme(uint64_t theme) {
  theme_ = theme;
  // Theme 1 gives white text and button style 1; every other value gives black text and style 0.
  const plat::image::Color text = theme == 1 ? plat::image::Color{1, 1, 1, 1} : plat::image::Color{0, 0, 0, 1};
  for (const auto* label : {&titleLabel(), &countLabel(), &updatedLabel()}) (*label)->setTextColor(text);
  buttonsArrayView()->setStyle(theme == 1 ? 1 : 0);
}

void BWTVEpisodeListHeaderView::setActionController(std::shared_ptr<BWEpisodeActionController> controller) {
  actionController_ = std::move(controller);
  buttonsArrayView()->setEpisodeActionController(actionController_);
  setNeedsLayout();
}

std::shared_ptr<plat::ui::View> BWTVEpisodeListHeaderView::preferredFocusedView() { return buttonsArrayView(); }

std::vector<std::shared_ptr<plat::ui::Responder>> BWTVEpisodeListHeaderView::preferredFocusEnvironments() {
  return {buttonsArrayView()};
}

// Uses the fonts' line heights and not the text, so the height is the same before and after the
// labels are filled. It allows one line for each label, and the given width is returned unchanged.
plat::image::Size BWTVEpisodeListHeaderView::sizeThatFits(plat::image::Size size) const {
  const plat::ui::Font& title = titleLabel_->font();
  const double height = kTitleFirstBaseline - FontBWAdditions::bw_offsetFromFirstBaselineToTop(title) +
                        title.lineHeight() + kTitleToCount + countLabel_->font().lineHeight() +
                        updatedLabel_->font().lineHeight() + kBottom;
  return {size.width, height};
}

void BWTVEpisodeListHeaderView::layoutSubviews() {
  const plat::image::Rect b = bounds();
  const double w = b.size.width;
  const double s = screenScale();
  // Rounds half the width down to a whole pixel: a width of 801 gives 400.5 at scale 2 but 400 at
  // scale 1.
  const double half = std::floor(w * 0.5 * s) / s;
  // The frame starts above kTitleFirstBaseline by the font's own offset, so the first baseline
  // stays put when the font size changes.
  const plat::image::Rect title = plat::image::makeRect(
      kLeft, kTitleFirstBaseline - FontBWAdditions::bw_offsetFromFirstBaselineToTop(titleLabel_->font()), w,
      heightFor(*titleLabel_, w));
  titleLabel_->setFrame(title);
  const plat::image::Rect count =
      plat::image::makeRect(kLeft, bottom(title) + kTitleToCount, half, heightFor(*countLabel_, half));
  countLabel_->setFrame(count);
  const plat::image::Rect updated = plat::image::makeRect(kLeft, bottom(count), half, heightFor(*updatedLabel_, half));
  updatedLabel_->setFrame(updated);
  const double y = bottom(updated) + kUpdatedToButtons;
  // The buttons take whatever height is left, so when each label is one line high they get kBottom
  // less kUpdatedToButtons.
  buttonsArrayView_->setFrame(plat::image::makeRect(kLeft, y, w, b.size.height - y));
}
