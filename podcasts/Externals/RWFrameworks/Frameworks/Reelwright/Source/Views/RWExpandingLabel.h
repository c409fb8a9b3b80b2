// RWExpandingLabel: a block of text, plain or HTML, limited to a number of
// lines while collapsed and shown whole once expanded, with an optional
// more button at the end of the last visible line (the text flowing around
// it) and an optional fade of the bottom through a gradient mask.
//
// A view wrapping a non-editable, non-scrolling text view. HTML is made
// into styled text only through AttributedStringRWAdditions::
// safeAttributedStringWithHTML (which fetches nothing); plain text stays
// plain. A label of zero height gets no fade mask (its stops would not be
// finite numbers); the mask comes back once it has a height. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/text/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

class RWExpandingLabel;

class RWExpandingLabelDelegate {
 public:
  virtual ~RWExpandingLabelDelegate() = default;
  virtual void expandingLabelShouldExpand(RWExpandingLabel& label) = 0;
};

class RWExpandingLabel : public plat::ui::View {
 public:
  enum TextMode : int64_t {
    RWExpandingLabelTextModeHTML = 2,
    RWExpandingLabelTextModeDetectHTML = 4,
    RWExpandingLabelTextModeDetectHTMLTrimmed = 8,
  };

  explicit RWExpandingLabel(plat::image::Rect frame = {});
  const char* className() const override { return "RWExpandingLabel"; }

  const std::shared_ptr<plat::ui::TextView>& textView() const { return textView_; }
  const std::optional<std::string>& text() const { return text_; }
  void setText(const std::optional<std::string>& text);
  const std::optional<plat::text::Attributes>& textAttributes() const { return textAttributes_; }
  void setTextAttributes(std::optional<plat::text::Attributes> attributes) { textAttributes_ = std::move(attributes); }
  bool isScrollEnabled() const { return textView_->isScrollEnabled(); }
  void setScrollEnabled(bool enabled) { textView_->setScrollEnabled(enabled); }
  uint64_t numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(uint64_t lines);
  int64_t textMode() const { return textMode_; }
  void setTextMode(int64_t mode) { textMode_ = mode; }
  const std::shared_ptr<plat::ui::Button>& moreButton() const { return moreButton_; }
  void setMoreButton(std::shared_ptr<plat::ui::Button> button);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  bool hasGradient() const { return hasGradient_; }
  void setHasGradient(bool hasGradient);
  double gradientHeight() const { return gradientHeight_; }
  void setGradientHeight(double height);
  void setDelegate(std::weak_ptr<RWExpandingLabelDelegate> delegate) { delegate_ = std::move(delegate); }
  bool fitsWithinLineLimit() const { return fitsWithinLineLimit_; }
  void setFitsWithinLineLimit(bool fits) { fitsWithinLineLimit_ = fits; }
  uint64_t languageDirection() const { return languageDirection_; }
  void setLanguageDirection(uint64_t direction) { languageDirection_ = direction; }
  const std::shared_ptr<plat::ui::GradientLayer>& gradientLayer() const { return gradientLayer_; }

  void moreButtonTapped(plat::ui::Control& sender);
  double heightForWidth(double width) const;
  void layoutSubviews() override;

 private:
  double fittingHeight(double width) const;

  std::shared_ptr<plat::ui::GradientLayer> gradientLayer_;
  plat::image::Color gradientClearColor_{1, 1, 1, 0.1};
  plat::image::Color gradientSemiClearColor_{1, 1, 1, 0.33};
  plat::image::Color gradientSolidColor_{1, 1, 1, 1.0};
  bool expanded_ = true;
  bool hasGradient_ = false;
  bool fitsWithinLineLimit_ = false;
  std::shared_ptr<plat::ui::TextView> textView_;
  std::optional<std::string> text_;
  std::optional<plat::text::Attributes> textAttributes_;
  uint64_t numberOfLines_ = 2;
  int64_t textMode_ = RWExpandingLabelTextModeDetectHTMLTrimmed;
  std::shared_ptr<plat::ui::Button> moreButton_;
  double gradientHeight_ = 22;
  std::weak_ptr<RWExpandingLabelDelegate> delegate_;
  uint64_t languageDirection_ = 1;
};
