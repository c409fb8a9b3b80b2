/*
 * Shows a text cut to a number of lines, with a button in its last line that expands it, and
 * optionally a fade at the bottom. The setters record a value, pass what they can to the inner
 * text view and ask for layout; layoutSubviews then decides whether the button is needed, where it
 * sits and how the fade is drawn. Line limit and exclusion area live in the text view and affect
 * each measurement, so their order matters there.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"

#include <cfloat>
#include <cmath>

#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/AttributedStringRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

using plat::image::Rect;

PLAT_UI_REGISTER_CLASS(RWExpandingLabel, "View");

namespace {

// The largest single-precision value: the height a fitting size is measured in.
constexpr double kUnlimitedHeight = 3.4028234663852886e38;

}  // namespace

RWExpandingLabel::RWExpandingLabel(Rect frame) : View(frame) {
  using namespace plat::ui;
  setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
  setContentMode(ContentMode::kTop);
  setAutoresizesSubviews(true);
  textView_ = std::make_shared<TextView>(bounds());
  textView_->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
  textView_->setScrollEnabled(false);
  textView_->setEditable(false);
  textView_->setLineBreakMode(LineBreakMode::kTruncateTail);
  textView_->setLineFragmentPadding(0);
  textView_->setBackgroundColor(std::nullopt);
  textView_->setDataDetectorTypes(1 | 2 | 4);
  textView_->setTextAlignment(TextAlignment::kLeft);
  // Made once and kept; it masks the text after setHasGradient(true) or a layout with the gradient
  // on.
  gradientLayer_ = GradientLayer::make();
  addSubview(textView_);
}

void RWExpandingLabel::setText(const std::optional<std::string>& text) {
  // A missing text, new or stored, never compares equal.
  if (text && text_ && *text == *text_) return;
  text_ = text;
  if (!text) {
    textView_->setAttributedText({});
    languageDirection_ = 1;
  } else {
    // HTML mode parses any text, the two detecting modes just text in which markup is found, and
    // other modes none.
    const bool html = textMode_ == RWExpandingLabelTextModeHTML ||
                      ((textMode_ == RWExpandingLabelTextModeDetectHTML ||
                        textMode_ == RWExpandingLabelTextModeDetectHTMLTrimmed) &&
                       StringRWAdditions::hasHTML(*text));
    plat::text::AttributedString shown;
    if (html) {
      shown = AttributedStringRWAdditions::safeAttributedStringWithHTML(*text, textAttributes_);
      if (textMode_ == RWExpandingLabelTextModeDetectHTMLTrimmed)
        shown = AttributedStringRWAdditions::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(shown);
    } else {
      // Plain text stays plain: never parsed for markup.
      shown = plat::text::AttributedString::fromUTF8(*text, textAttributes_.value_or(plat::text::Attributes{}));
    }
    textView_->setAttributedText(shown);
    // The text's direction: right to left (2) when it starts with such a character.
    languageDirection_ = plat::ui::TextLayout::startsRightToLeft(shown.utf8()) ? 2 : 1;
  }
  textView_->setTextAlignment(languageDirection_ == 2 ? plat::ui::TextAlignment::kRight : plat::ui::TextAlignment::kLeft);
  setNeedsLayout();
}

void RWExpandingLabel::setExpanded(bool expanded) {
  // The delegate is told on the step from collapsed to expanded; expanding twice tells it once,
  // and collapsing does not tell it.
  const bool was = expanded_;
  expanded_ = expanded;
  if (expanded) {
    textView_->setMaximumNumberOfLines(0);
    textView_->setExclusionRects({});
    if (moreButton_) moreButton_->setHidden(true);
    setNeedsLayout();
    if (!was)
      if (auto d = delegate_.lock()) d->expandingLabelShouldExpand(*this);
  } else {
    // The count has 64 bits and the text view takes an int, so 5000000000 becomes 2147483647. A
    // count of 0 means no limit.
    textView_->setMaximumNumberOfLines(int(std::min<uint64_t>(numberOfLines_, INT32_MAX)));
    // Shown for now; the layout asked for next hides it again if the text fits without it.
    if (moreButton_) moreButton_->setHidden(false);
    setNeedsLayout();
  }
}

void RWExpandingLabel::setMoreButton(std::shared_ptr<plat::ui::Button> button) {
  // The old button is released fully, target included, since others may still hold it and a tap on
  // it must not expand this label.
  if (moreButton_) {
    moreButton_->removeTarget(this, "moreButtonTapped:", plat::ui::controlevent::kTouchUpInside);
    moreButton_->removeFromSuperview();
  }
  moreButton_ = std::move(button);
  if (moreButton_) {
    addSubview(moreButton_);
    // The label owns the button and the button keeps this lambda, so a strong pointer would keep
    // both alive for good. The label must already be held by a shared_ptr here; otherwise the weak
    // pointer is empty and taps do nothing.
    std::weak_ptr<Responder> weak = weak_from_this();
    moreButton_->addTarget(
        this, "moreButtonTapped:",
        [weak](plat::ui::Control& sender) {
          if (auto self = std::static_pointer_cast<RWExpandingLabel>(weak.lock())) self->moreButtonTapped(sender);
        },
        plat::ui::controlevent::kTouchUpInside);
  }
  // Setting or removing a button collapses the label, which also applies the line limit again.
  setExpanded(false);
}

void RWExpandingLabel::moreButtonTapped(plat::ui::Control&) { setExpanded(true); }

void RWExpandingLabel::setNumberOfLines(uint64_t lines) {
  numberOfLines_ = lines;
  // While expanded the number is just recorded; collapsing applies it later.
  if (!expanded_) {
    textView_->setMaximumNumberOfLines(int(std::min<uint64_t>(lines, INT32_MAX)));
    setNeedsLayout();
  }
}

void RWExpandingLabel::setHasGradient(bool hasGradient) {
  hasGradient_ = hasGradient;
  textView_->layer()->setMask(hasGradient ? gradientLayer_ : nullptr);
  setNeedsLayout();
}

void RWExpandingLabel::setGradientHeight(double height) {
  gradientHeight_ = height;
  setNeedsLayout();
}

double RWExpandingLabel::fittingHeight(double width) const {
  // Measured under the text view's present line limit and exclusion area, so callers set those
  // first. The step through float drops tiny excesses before rounding up: 20.0000000001 gives 20,
  // not 21.
  return std::ceil(double(float(textView_->sizeThatFits({width, kUnlimitedHeight}).height)));
}

double RWExpandingLabel::heightForWidth(double width) const { return fittingHeight(width); }

void RWExpandingLabel::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  if (moreButton_ && !expanded_) {
    // The area kept free for the button in the last pass would distort both measurements, so it
    // goes first. The text is then measured without a limit and with it.
    textView_->setExclusionRects({});
    textView_->setMaximumNumberOfLines(0);
    const double full = fittingHeight(b.size.width);
    textView_->setMaximumNumberOfLines(int(std::min<uint64_t>(numberOfLines_, INT32_MAX)));
    const double limited = fittingHeight(b.size.width);
    // Both heights are whole numbers, so they are either equal or at least 1 apart; equal means
    // that the limit cuts nothing off.
    if (std::fabs(full - limited) < 2.220446049250313e-16) {
      fitsWithinLineLimit_ = true;
      textView_->setMaximumNumberOfLines(0);
      moreButton_->setHidden(true);
    } else if (fitsWithinLineLimit_) {
      // Runs on the change from fitting to not fitting. If the text did not fit before either,
      // limit and button are already as they should be.
      fitsWithinLineLimit_ = false;
      textView_->setMaximumNumberOfLines(int(std::min<uint64_t>(numberOfLines_, INT32_MAX)));
      moreButton_->setHidden(false);
    }
  }
  if (moreButton_ && !expanded_ && !fitsWithinLineLimit_) {
    const Rect button = moreButton_->bounds();
    // The button goes to the end of the last line: the left edge for right-to-left text, otherwise
    // the right edge.
    const double x = languageDirection_ == 2 ? 0 : b.size.width - button.size.width;
    // The exclusion area is still empty, so this is the height of the limited text alone; with 60
    // for it and a button 20 high, y is 40.
    const double y = heightForWidth(b.size.width) - button.size.height;
    const Rect frame = plat::image::makeRect(x, y, button.size.width, button.size.height);
    moreButton_->setFrame(frame);
    // Text now flows around the button instead of running beneath it.
    textView_->setExclusionRects({frame});
  } else {
    textView_->setExclusionRects({});
  }
  if (hasGradient_) {
    if (b.size.height > 0) {
      // The stops are fractions of the label's height. With a gradient height of 60 in a label 200
      // high, r is 0.3 and the stops are 0, 0.7, 0.9 and 0.975.
      const double r = gradientHeight_ / b.size.height;
      gradientLayer_->setLocations({0.0, double(float(1 - r)), double(float(1 - r / 3)), double(float(1 - r / 12))});
      // Four equal colours make the mask uniform, so an expanded text has no fade.
      if (expanded_)
        gradientLayer_->setColors({gradientSolidColor_, gradientSolidColor_, gradientSolidColor_, gradientSolidColor_});
      else
        gradientLayer_->setColors({gradientSolidColor_, gradientSolidColor_, gradientSemiClearColor_, gradientClearColor_});
      gradientLayer_->setFrame(b);
      gradientLayer_->setBounds(plat::image::makeRect(0, 0, b.size.width, b.size.height));
      // Puts the mask back if a layout at height 0 took it away.
      if (textView_->layer()->mask() != gradientLayer_) textView_->layer()->setMask(gradientLayer_);
    } else {
      // No finite stops for a label of no height: no mask until it has one.
      textView_->layer()->setMask(nullptr);
    }
  }
}
