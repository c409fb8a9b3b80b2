// plat::ui::Label: a view showing a text in lines (TextLayout.h).
//
// The text is plain (setText) or attributed; outside text is only ever
// given as plain text, never parsed for markup. Lines wrap within the
// bounds width up to numberOfLines (0: any), broken by lineBreakMode; with
// adjustsFontSizeToFitWidth a one-line label shrinks its font down to
// minimumScaleFactor. The text is drawn vertically centred in the bounds,
// as the toolkit's labels are, through drawTextInRect (subclasses may
// shift it). The layout is kept until the text, a setting or the width
// changes. An accessibility element with the text as its label and the
// static-text trait.
#pragma once

#include <memory>
#include <string>

#include "platform/text/AttributedString.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace plat::ui {

class Label : public View {
  PLAT_UI_CLASS(Label)
 public:
  explicit Label(image::Rect frame = {});

  std::string text() const { return attributed_.utf8(); }
  void setText(const std::string& text);
  const text::AttributedString& attributedText() const { return attributed_; }
  void setAttributedText(const text::AttributedString& text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  image::Color textColor() const { return color_; }
  void setTextColor(image::Color color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode mode);
  bool adjustsFontSizeToFitWidth() const { return adjusts_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  double minimumScaleFactor() const { return minimumScale_; }
  void setMinimumScaleFactor(double factor);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  image::Size sizeThatFits(image::Size size) const override;
  // The layout for the current bounds (made on first use after a change).
  const TextLayout& layout() const;
  // How many times the text was laid out (a kept layout is not counted again).
  unsigned long layoutCount() const { return layoutCount_; }

  bool drawsContent() const override { return true; }
  void drawRect(cairo_t* cr, const image::Rect& rect) override;
  virtual void drawTextInRect(cairo_t* cr, const image::Rect& rect);

  bool builtinIsAccessibilityElement() override { return axElement_.value_or(true); }
  std::string builtinAccessibilityLabel() override { return axLabel_.value_or(text()); }
  uint64_t builtinAccessibilityTraits() override { return axTraits_.value_or(traits::kStaticText); }
  void describe(Value::Dict& out) const override;

 private:
  TextLayoutOptions options(double width) const;
  void changed();

  text::AttributedString attributed_;
  Font font_;
  image::Color color_{0, 0, 0, 1};
  TextAlignment alignment_ = TextAlignment::kNatural;
  int lines_ = 1;
  LineBreakMode lineBreak_ = LineBreakMode::kTruncateTail;
  bool adjusts_ = false;
  double minimumScale_ = 0;
  bool enabled_ = true;
  mutable std::unique_ptr<TextLayout> layout_;
  mutable double layoutWidth_ = -1;
  mutable unsigned long layoutCount_ = 0;
};

// The tree dump's form of a laid-out text: lines with their frames.
ValueRef describeTextLayout(const TextLayout& layout);

}  // namespace plat::ui
