// RWLabel: a label whose text is drawn shifted by an offset, and whose
// fitting size grows by twice the offset. Setting the offset asks for no
// redisplay.
#pragma once

#include "platform/ui/Label.h"

struct RWOffset {
  double horizontal = 0, vertical = 0;
  friend bool operator==(const RWOffset&, const RWOffset&) = default;
};

class RWLabel : public plat::ui::Label {
 public:
  using Label::Label;
  const char* className() const override { return "RWLabel"; }

  const RWOffset& offset() const { return offset_; }
  void setOffset(RWOffset offset) { offset_ = offset; }
  void drawTextInRect(cairo_t* cr, const plat::image::Rect& rect) override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;

 private:
  RWOffset offset_;
};
