// plat::ui::TextView: a non-editable view of attributed text from its top
// edge, with a text container: a maximum number of lines (0: any),
// exclusion rectangles in the view's coordinates that lines flow around,
// a line-break mode and line-fragment padding at both ends of each line.
// Attachments are drawn with the images registered by name
// (setAttachmentImage). Outside text is given as plain text (setText) or
// attributed text built from it; markup is never parsed here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/AttributedString.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace plat::ui {

class TextView : public View {
  PLAT_UI_CLASS(TextView)
 public:
  explicit TextView(image::Rect frame = {});

  const text::AttributedString& attributedText() const { return text_; }
  void setAttributedText(const text::AttributedString& text);
  std::string text() const { return text_.utf8(); }
  void setText(const std::string& text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  image::Color textColor() const { return color_; }
  void setTextColor(image::Color color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);

  // The text container.
  int maximumNumberOfLines() const { return maxLines_; }
  void setMaximumNumberOfLines(int lines);
  const std::vector<image::Rect>& exclusionRects() const { return exclusions_; }
  void setExclusionRects(std::vector<image::Rect> rects);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode mode);
  double lineFragmentPadding() const { return padding_; }
  void setLineFragmentPadding(double padding);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  // Phone numbers 1, links 2, addresses 4 (no detection runs here: kept for
  // the views that ask).
  unsigned dataDetectorTypes() const { return detectors_; }
  void setDataDetectorTypes(unsigned types) { detectors_ = types; }

  void setAttachmentImage(const std::string& name, image::ImageRef image);

  // The size the text takes at a width (height: the lines' bottom).
  image::Size sizeThatFits(image::Size size) const override;
  const TextLayout& layout() const;
  unsigned long layoutCount() const { return layoutCount_; }

  bool drawsContent() const override { return true; }
  void drawRect(cairo_t* cr, const image::Rect& rect) override;
  bool builtinIsAccessibilityElement() override { return axElement_.value_or(true); }
  std::string builtinAccessibilityValue() override { return axValue_.value_or(text()); }
  uint64_t builtinAccessibilityTraits() override { return axTraits_.value_or(traits::kStaticText); }
  void describe(Value::Dict& out) const override;

 private:
  TextLayoutOptions options(double width) const;
  void changed();

  text::AttributedString text_;
  Font font_;
  image::Color color_{0, 0, 0, 1};
  TextAlignment alignment_ = TextAlignment::kNatural;
  int maxLines_ = 0;
  std::vector<image::Rect> exclusions_;
  LineBreakMode lineBreak_ = LineBreakMode::kWordWrap;
  double padding_ = 0;
  bool scrollEnabled_ = true;
  bool editable_ = false;
  unsigned detectors_ = 0;
  std::map<std::string, image::ImageRef> attachmentImages_;
  mutable std::unique_ptr<TextLayout> layout_;
  mutable double layoutWidth_ = -1;
  mutable unsigned long layoutCount_ = 0;
};

}  // namespace plat::ui
