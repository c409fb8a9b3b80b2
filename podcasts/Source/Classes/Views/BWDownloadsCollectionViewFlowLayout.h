// BWDownloadsCollectionViewFlowLayout: the downloads list's layout; on a
// compact width its content is at least the bounds height less the bottom
// inset and 20, so a short list can still be pulled down.
#pragma once

#include "platform/ui/CollectionViewFlowLayout.h"

class BWDownloadsCollectionViewFlowLayout : public plat::ui::CollectionViewFlowLayout {
 public:
  plat::image::Size collectionViewContentSize() const override;
};
