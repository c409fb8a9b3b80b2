// BWUnplayedBackgroundCollectionReusableView: the white background under
// the unplayed list's header, a supplementary view of its own kind.
// Main thread.
#pragma once

#include "platform/ui/CollectionReusableView.h"

class BWUnplayedBackgroundCollectionReusableView : public plat::ui::CollectionReusableView {
  PLAT_UI_CLASS(BWUnplayedBackgroundCollectionReusableView)
 public:
  static constexpr const char* kKind = "BWUnplayedBackgroundCollectionReusableViewKind";

  explicit BWUnplayedBackgroundCollectionReusableView(plat::image::Rect frame = {});
};
