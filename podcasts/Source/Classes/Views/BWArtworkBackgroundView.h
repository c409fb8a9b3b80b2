// BWArtworkBackgroundView: a screen's background of the podcast's artwork,
// blurred beyond recognition (backdrop style 2020), under the blend colour at
// 0.62 alpha, optionally fading into the plain blend colour at the bottom.
// Stacking from the back: blurred artwork, blend colour, fade.
#pragma once

#include <memory>
#include <optional>

#include "platform/image/Image.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class BWArtworkBackgroundView : public plat::ui::View {
  PLAT_UI_CLASS(BWArtworkBackgroundView)
 public:
  static constexpr int kBackdropStyle = 2020;
  // A single-precision value widened.
  static constexpr double kBlendAlpha = static_cast<double>(0.62f);

  BWArtworkBackgroundView() : BWArtworkBackgroundView(nullptr, std::nullopt) {}
  BWArtworkBackgroundView(plat::image::ImageRef artwork, std::optional<plat::image::Color> blendColor);

  bool useLightStyle() const { return useLightStyle_; }
  void setUseLightStyle(bool light) { useLightStyle_ = light; }
  const plat::image::ImageRef& artwork() const { return artwork_; }
  void setArtwork(plat::image::ImageRef artwork);
  const plat::image::ImageRef& blurredArtwork() const { return blurred_; }
  const std::optional<plat::image::Color>& blendColor() const { return blendColor_; }
  void setBlendColor(std::optional<plat::image::Color> color);
  double fadeHeight() const { return fadeHeight_; }
  void setFadeHeight(double height);

  const std::shared_ptr<plat::ui::ImageView>& artworkView();
  const plat::ui::ViewRef& colorView();
  const plat::ui::ViewRef& fadeView();
  const std::shared_ptr<plat::ui::GradientLayer>& gradientLayer();
  unsigned long layoutRequests() const { return layoutRequests_; }

  void layoutSubviews() override;

 private:
  void updateGradientColors();

  bool useLightStyle_ = false;
  plat::image::ImageRef artwork_, blurred_;
  std::optional<plat::image::Color> blendColor_;
  double fadeHeight_ = 0;
  std::shared_ptr<plat::ui::ImageView> artworkView_;
  plat::ui::ViewRef colorView_, fadeView_;
  std::shared_ptr<plat::ui::GradientLayer> gradient_;
  unsigned long layoutRequests_ = 0;
};
