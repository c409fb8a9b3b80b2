/*
 * Builds a section header from parts made on first request, and wraps it for use in a table.
 * Changes to the floating flags go through one method that adds or removes the backdrop and asks
 * for layout. Layout takes the delegate's insets first, then places the backdrop, content, label
 * and divider from the bounds, mirrored for right-to-left. The table wrapper passes its calls on
 * to the inner header, and a separate footer view insets a single label.
 */
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"

#include <cmath>

#include "platform/ui/LayoutDirection.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewRWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWSectionHeaderView, "View");
PLAT_UI_REGISTER_CLASS(BWTableSectionHeaderView, "TableViewHeaderFooterView");
PLAT_UI_REGISTER_CLASS(BWGenericSettingsFooterLabelView, "View");

namespace {

double scale() { return plat::ui::TraitCollection::main().displayScale; }
double ceilToPixel(double v) { return std::ceil(v * scale()) / scale(); }

}  // namespace

BWSectionHeaderView::BWSectionHeaderView(plat::image::Rect frame) : View(frame) {
  // This call also creates content_, so it has to come before the two lines that use the pointer
  // directly.
  addSubview(contentView());
  content_->addSubview(textLabel());
  content_->addSubview(dividerBar());
}

double BWSectionHeaderView::height() {
  // The scale is read once, on the first call, and kept for the process; the font is asked for
  // again at each call.
  static const double s = scale();
  return heightForCapHeight(font().capHeight(), s);
}

plat::ui::Font BWSectionHeaderView::font() { return FontBWAdditions::bw_preferredFontForTextStyle("body"); }

const std::shared_ptr<plat::ui::Label>& BWSectionHeaderView::textLabel() {
  if (!label_) {
    label_ = View::make<plat::ui::Label>();
    label_->setFont(font());
  }
  return label_;
}

const plat::ui::ViewRef& BWSectionHeaderView::contentView() {
  if (!content_) content_ = View::make<View>();
  return content_;
}

const plat::ui::ViewRef& BWSectionHeaderView::dividerBar() {
  if (!divider_) {
    divider_ = View::make<View>();
    divider_->setBackgroundColor(ColorBWAdditions::dividerColor());
  }
  return divider_;
}

const std::shared_ptr<plat::ui::BackdropView>& BWSectionHeaderView::backgroundView() {
  // Creating the backdrop does not show it: updateBlurEffects alone puts it into the view.
  if (!backdrop_) backdrop_ = View::make<plat::ui::BackdropView>(kBackdropStyle);
  return backdrop_;
}

void BWSectionHeaderView::setFloating(bool floating) {
  floating_ = floating;
  updateBlurEffects();
}

void BWSectionHeaderView::setAlwaysFloating(bool always) {
  alwaysFloating_ = always;
  updateBlurEffects();
}

void BWSectionHeaderView::setColorTheme(const std::optional<BWColorTheme>& theme) {
  // The blur is looked at again only when a floating flag is set.
  theme_ = theme;
  const BWColorTheme* t = ColorBWColorTheme::of(theme_);
  textLabel()->setTextColor(ColorBWColorTheme::primaryTextColorForTheme(t));
  dividerBar()->setBackgroundColor(ColorBWColorTheme::separatorColorForTheme(t));
}

void BWSectionHeaderView::setContentInset(const plat::ui::EdgeInsets& inset) {
  inset_ = inset;
  setNeedsLayout();
}

void BWSectionHeaderView::updateBlurEffects() {
  // A theme rules the blur out whatever the flags say; without one, either flag is enough.
  const bool wanted = !theme_ && (floating_ || alwaysFloating_);
  if (wanted) {
    // Index 0 keeps the backdrop behind the content, and the superview test keeps a repeated call
    // from inserting it twice.
    if (!backgroundView()->superview()) insertSubview(backgroundView(), 0);
  } else if (backdrop_) {
    // The backdrop leaves the view but stays in backdrop_, so the next float reuses it along with
    // its group name.
    backdrop_->removeFromSuperview();
  }
  setNeedsLayout();
}

// Both flags must be cleared, since either one alone could keep the blur. The theme, text and
// insets stay as they were.
void BWSectionHeaderView::prepareForReuse() {
  setFloating(false);
  setAlwaysFloating(false);
}

plat::image::Size BWSectionHeaderView::sizeThatFits(plat::image::Size size) const { return {size.width, height()}; }

void BWSectionHeaderView::layoutSubviews() {
  // Insets from the delegate overwrite the stored ones and remain after it is gone. With no
  // delegate or no answer, the last stored insets apply.
  if (auto d = delegate())
    if (auto insets = d->contentInsetsForSectionHeaderView(*this)) inset_ = *insets;
  const plat::image::Rect b = bounds();
  if (backdrop_) backdrop_->setFrame(b);
  contentView()->setFrame(b);
  const double W = b.size.width, L = inset_.left, R = inset_.right;
  const plat::ui::Font f = textLabel()->font();
  const double labelHeight = ceilToPixel(f.lineHeight());
  // The label is raised by the space its font leaves above the capitals. An ascender of 16 and a
  // cap height of 12 give y = 4, so capitals start at 8; rounding up can put them a fraction of a
  // pixel higher.
  const double y = 8 - ceilToPixel(f.ascender() - f.capHeight());
  const bool rtl = plat::ui::isRightToLeftLayout();
  const double labelWidth = W - L - R;
  // In right-to-left, left and right insets swap sides: with W = 400, L = 20 and R = 10 the label
  // is 370 wide, starts at 10 and ends 20 before the right edge.
  textLabel()->setFrame({{rtl ? b.origin.x + W - labelWidth - L : L, y}, {labelWidth, labelHeight}});
  const double hairline = 1 / scale();
  const double dividerY = b.size.height - hairline;
  // Only floating_ gives the full-width divider; alwaysFloating_ by itself keeps the inset one.
  if (floating_) {
    dividerBar()->setFrame({{0, dividerY}, {W, hairline}});
  } else {
    const bool regular = ViewRWAdditions::isHorizontallyRegular(*this);
    // In a compact width the divider drops R and runs to the trailing edge, which is x = 0 in
    // right-to-left.
    const double x = rtl ? (regular ? R : 0) : L;
    dividerBar()->setFrame({{x, dividerY}, {W - L - (regular ? R : 0), hairline}});
  }
}

BWTableSectionHeaderView::BWTableSectionHeaderView(std::string reuseIdentifier)
    : TableViewHeaderFooterView(std::move(reuseIdentifier)) {
  header_ = View::make<BWSectionHeaderView>();
  addSubview(header_);
  // The background view has to exist before setColorTheme runs, as that method colours it only if
  // it is there.
  setBackgroundView(View::make<View>());
  setColorTheme(std::nullopt);
}

void BWTableSectionHeaderView::setText(const std::string& text) {
  header_->textLabel()->setText(text);
  header_->setNeedsLayout();
  setNeedsLayout();
}

void BWTableSectionHeaderView::setColorTheme(const std::optional<BWColorTheme>& theme) {
  header_->setColorTheme(theme);
  if (backgroundView())
    backgroundView()->setBackgroundColor(theme && theme->backgroundColor ? theme->backgroundColor : std::nullopt);
}

void BWTableSectionHeaderView::setFloating(bool floating) {
  // The inner header needs the flag for its blur and divider, and the base class keeps its own for
  // isFloating.
  header_->setFloating(floating);
  TableViewHeaderFooterView::setFloating(floating);
}

void BWTableSectionHeaderView::layoutSubviews() {
  TableViewHeaderFooterView::layoutSubviews();
  header_->setFrame(bounds());
}

BWGenericSettingsFooterLabelView::BWGenericSettingsFooterLabelView(const plat::ui::Font& font) {
  label_ = View::make<plat::ui::Label>();
  label_->setFont(font);
  label_->setTextColor({0.3, 0.3, 0.3, 1});
  label_->setTextAlignment(plat::ui::TextAlignment::kNatural);
  label_->setNumberOfLines(0);
  label_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  addSubview(label_);
  setBackgroundColor(plat::image::Color{0, 0, 0, 0});
}

void BWGenericSettingsFooterLabelView::layoutSubviews() {
  const plat::image::Rect b = bounds();
  const plat::image::Rect r{{b.origin.x + labelInset(), b.origin.y}, {b.size.width - 2 * labelInset(), b.size.height}};
  label_->setFrame(r);
  // The label keeps the full height unless top alignment is on; then it is cut to the height its
  // text needs at the inset width, with the origin unchanged.
  if (topAlign_) label_->setFrame({r.origin, {r.size.width, label_->sizeThatFits({r.size.width, 0}).height}});
}
