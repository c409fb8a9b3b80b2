// BWTVBlurredBackgroundView: the cover image ("defaultCoverImage") under an
// extra-light blur, both filling the view, over the application's tint.
// No screen shows one at present. Main thread.
#pragma once

#include <memory>

#include "platform/ui/BackdropView.h"
#include "platform/ui/ImageView.h"

class BWTVBlurredBackgroundView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVBlurredBackgroundView)
 public:
  // The light backdrop style of the toolkit's table.
  static constexpr int kExtraLightBlurStyle = 2010;

  explicit BWTVBlurredBackgroundView(plat::image::Rect frame = {});

  const std::shared_ptr<plat::ui::ImageView>& backgroundImageView() const { return image_; }
  const std::shared_ptr<plat::ui::BackdropView>& blurredView() const { return blur_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::ImageView> image_;
  std::shared_ptr<plat::ui::BackdropView> blur_;
};
