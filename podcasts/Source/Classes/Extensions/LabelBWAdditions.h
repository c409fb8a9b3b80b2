// Label(BWAdditions): where a label's cap line and baseline lie, and whether
// its text fits a number of lines.
#pragma once

#include "platform/ui/Label.h"

class LabelBWAdditions {
 public:
  static double bw_capOriginY(const plat::ui::Label& label);
  static double bw_baselineOriginY(const plat::ui::Label& label);
  // True for 0 lines; else whether n + 1 lines take no more height than n.
  static bool textFitsNumberOfLines(const plat::ui::Label& label, int lines, double width);
};
