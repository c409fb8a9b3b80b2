// BWUnplayedCollectionViewFlowLayout: the unplayed list's layout, the list
// layout's rules unchanged; frameForPinnedHeader is the frame of the first
// visible section header whose attributes float (zero when none does).
#pragma once

#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

class BWUnplayedCollectionViewFlowLayout : public BWCollectionViewFlowLayout {
 public:
  plat::image::Rect frameForPinnedHeader() const;
};
