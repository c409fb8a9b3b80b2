// RWGridView: the library's grid of cells. Only what its cells call is here
// so far: a close-box tap asks the grid to animate the cell's deletion,
// which this least form answers by doing nothing. Main thread.
#pragma once

#include "platform/ui/View.h"

class RWGridViewCell;

class RWGridView : public plat::ui::View {
  PLAT_UI_CLASS(RWGridView)
 public:
  explicit RWGridView(plat::image::Rect frame = {});
  virtual void animateDeletionOfCell(RWGridViewCell& cell);
};
