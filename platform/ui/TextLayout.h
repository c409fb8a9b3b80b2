// plat::ui::TextLayout: attributed text laid out in lines with Pango.
//
// Text is always plain characters: attributes (plat::text) choose fonts
// (Font::toValue), colours (kColorAttribute: [r, g, b, a]), paragraph
// styles ({"alignment": ...}), links and attachments; markup is never
// parsed, so outside text shows as it stands. Lines wrap at words within the
// width (0: no wrapping), at most maxLines (0: any number); with a
// truncating break mode the last line ends with an ellipsis when text is
// left over. Exclusion rectangles take their space out of the lines they
// cross: such a line is laid in the wider part of the width beside the
// rectangle. An attachment (kAttachmentAttributeName on U+FFFC:
// {"name": image name, "width": w, "height": h}) takes its size on the
// baseline and is drawn with the image the resolver answers for its name.
// A paragraph's direction comes from its first strong character; natural
// alignment follows it. Shrinking (minimumScaleFactor above 0, one line)
// scales the fonts down until the line fits, no further than the factor.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Color.h"
#include "platform/image/Geometry.h"
#include "platform/image/Image.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/Font.h"

typedef struct _cairo cairo_t;  // NOLINT: Cairo's own name

namespace plat::ui {

inline constexpr const char* kColorAttribute = "color";
inline constexpr const char* kAttachmentAttributeName = "attachment";

enum class TextAlignment { kNatural, kLeft, kCenter, kRight, kJustified };
enum class LineBreakMode { kWordWrap, kCharWrap, kClip, kTruncateHead, kTruncateTail, kTruncateMiddle };

struct TextLayoutOptions {
  double width = 0;
  int maxLines = 0;
  LineBreakMode lineBreak = LineBreakMode::kWordWrap;
  TextAlignment alignment = TextAlignment::kNatural;
  std::vector<image::Rect> exclusions;
  double minimumScaleFactor = 0;
  double lineSpacing = 0;
  Font font;
  image::Color color{0, 0, 0, 1};
};

class TextLayout {
 public:
  struct Line {
    std::string text;     // the characters shown (ellipsis included)
    image::Rect frame;    // in the layout's coordinates
    double baseline = 0;  // from the layout's top
    bool rightToLeft = false;
  };
  struct Attachment {
    std::string name;
    image::Rect frame;
  };
  using ImageResolver = std::function<image::ImageRef(const std::string& name)>;

  TextLayout(const text::AttributedString& text, const TextLayoutOptions& options);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The size the lines take (height: the last line's bottom).
  image::Size size() const { return size_; }
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<Attachment>& attachments() const { return attachments_; }
  // Whether text was left out (line limit) or cut by an ellipsis.
  bool truncated() const { return truncated_; }
  double fontScale() const { return scale_; }
  bool rightToLeft() const;

  void draw(cairo_t* cr, image::Point origin, const ImageResolver& images = {}) const;

  // Whether a text's first paragraph runs right to left (its first strong
  // character's direction, as the bidirectional algorithm takes it).
  static bool startsRightToLeft(std::string_view utf8);

  struct Piece;

 private:
  void layOut(const text::AttributedString& text, const TextLayoutOptions& options);

  std::vector<std::unique_ptr<Piece>> pieces_;
  std::vector<Line> lines_;
  std::vector<Attachment> attachments_;
  image::Size size_;
  bool truncated_ = false;
  double scale_ = 1;
};

}  // namespace plat::ui
