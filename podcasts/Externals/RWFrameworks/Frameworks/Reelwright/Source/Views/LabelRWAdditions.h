// Label(Label_RWAdditions): a label sized to its text at a width.
#pragma once

#include "platform/ui/Label.h"

class LabelRWAdditions {
 public:
  // Word wrapping, no line limit; the frame keeps its origin.
  static void sizeToFitWidth(plat::ui::Label& label, double width);
};
