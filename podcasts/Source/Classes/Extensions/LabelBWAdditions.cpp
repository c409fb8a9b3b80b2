/*
 * Finds a label's cap line and baseline in its superview's coordinates, and tests line limits by
 * laying the text out again. The positions combine the label's frame with font metrics or its own
 * layout.
 */
#include "podcasts/Source/Classes/Extensions/LabelBWAdditions.h"

#include <limits>

#include "platform/ui/TextLayout.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

namespace {

double heightInLines(const plat::ui::Label& label, int lines, double width) {
  plat::ui::TextLayoutOptions options;
  options.width = width;
  options.maxLines = lines;
  options.font = label.font();
  options.lineBreak = label.lineBreakMode();
  return plat::ui::TextLayout(label.attributedText(), options).size().height;
}

}  // namespace

double LabelBWAdditions::bw_capOriginY(const plat::ui::Label& label) {
  // Takes the first line to start at the frame's top: y 10, ascender 16 and cap height 12 give 14.
  return label.frame().origin.y + FontBWAdditions::bw_offsetFromCapHeightToAscent(label.font());
}

double LabelBWAdditions::bw_baselineOriginY(const plat::ui::Label& label) {
  const plat::image::Rect f = label.frame();
  const auto& lines = label.layout().lines();
  // The label's own distance from its last baseline to its bottom.
  const double fromBottom = lines.empty() ? label.font().descender() : label.layout().size().height - lines.back().baseline;
  return f.origin.y + f.size.height - fromBottom;
}

bool LabelBWAdditions::textFitsNumberOfLines(const plat::ui::Label& label, int lines, double width) {
  if (lines == 0) return true;
  const double n = heightInLines(label, lines, width);
  const double more = heightInLines(label, lines + 1, width);
  // Text of three 20-point lines grows from 40 to 60 between limits 2 and 3, so it does not fit 2;
  // between 3 and 4 it stays at 60. The epsilon absorbs rounding.
  return more - n <= static_cast<double>(std::numeric_limits<float>::epsilon());
}
