// BWDownloadsCollectionView: the downloads screen's collection, white and
// always bouncing. Main thread.
#pragma once

#include <memory>

#include "platform/ui/CollectionView.h"

class BWDownloadsCollectionView : public plat::ui::CollectionView {
  PLAT_UI_CLASS(BWDownloadsCollectionView)
 public:
  BWDownloadsCollectionView(plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout);
};
