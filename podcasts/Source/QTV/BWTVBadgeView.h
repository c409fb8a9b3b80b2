// BWTVBadgeView: the count badge of the TV tiles: the shared badge's red
// capsule, sizing and rounding with a label in the body text style (one
// line, white, centred, clear). Main thread.
#pragma once

#include "podcasts/Source/Classes/Views/BWBadgeView.h"

class BWTVBadgeView : public BWBadgeView {
  PLAT_UI_CLASS(BWTVBadgeView)
 public:
  BWTVBadgeView();
};
