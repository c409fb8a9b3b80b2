/*
 * Stacks a blurred artwork, a translucent colour over it and, when a height is set, a fade along
 * the bottom edge. The views and the gradient are made on first use, and each takes the values
 * stored by then. Later changes to the artwork or the colour are passed to the parts that exist.
 * The fade's gradient uses the blend colour, so both change together.
 */
#include "podcasts/Source/Classes/Views/BWArtworkBackgroundView.h"

#include "platform/ui/BackdropView.h"

PLAT_UI_REGISTER_CLASS(BWArtworkBackgroundView, "View");

BWArtworkBackgroundView::BWArtworkBackgroundView(plat::image::ImageRef artwork,
                                                 std::optional<plat::image::Color> blendColor) {
  setArtwork(std::move(artwork));
  setBlendColor(blendColor);
  // The order of adding sets the stacking: the colour must come after the artwork to lie over it.
  addSubview(artworkView());
  addSubview(colorView());
  // An image scaled to fill can reach past the bounds, and this cuts it off there.
  setClipsToBounds(true);
}

const std::shared_ptr<plat::ui::ImageView>& BWArtworkBackgroundView::artworkView() {
  if (!artworkView_) {
    artworkView_ = View::make<plat::ui::ImageView>();
    artworkView_->setContentMode(plat::ui::ContentMode::kScaleAspectFill);
    // The image was blurred when the artwork was set, so a view made later starts with it.
    artworkView_->setImage(blurred_);
  }
  return artworkView_;
}

const plat::ui::ViewRef& BWArtworkBackgroundView::colorView() {
  if (!colorView_) {
    colorView_ = View::make<View>();
    colorView_->setAlpha(kBlendAlpha);
    colorView_->setBackgroundColor(blendColor_.value_or(plat::image::Color{0, 0, 0, 0}));
  }
  return colorView_;
}

const plat::ui::ViewRef& BWArtworkBackgroundView::fadeView() {
  if (!fadeView_) {
    fadeView_ = View::make<View>();
    fadeView_->layer()->addSublayer(gradientLayer());
  }
  return fadeView_;
}

const std::shared_ptr<plat::ui::GradientLayer>& BWArtworkBackgroundView::gradientLayer() {
  if (!gradient_) {
    gradient_ = plat::ui::GradientLayer::make();
    // Called once gradient_ is set, since updateGradientColors returns at once without it.
    updateGradientColors();
  }
  return gradient_;
}

void BWArtworkBackgroundView::setArtwork(plat::image::ImageRef artwork) {
  artwork_ = std::move(artwork);
  // The blur is worked out once per artwork and kept, not repeated at each layout.
  blurred_ = plat::ui::BackdropView::blurredImage(artwork_, kBackdropStyle);
  if (artworkView_) artworkView_->setImage(blurred_);
}

void BWArtworkBackgroundView::setBlendColor(std::optional<plat::image::Color> color) {
  blendColor_ = color;
  colorView()->setBackgroundColor(color.value_or(plat::image::Color{0, 0, 0, 0}));
  updateGradientColors();
}

void BWArtworkBackgroundView::updateGradientColors() {
  // Tests the member and not gradientLayer(), which would make a gradient that may never be
  // needed. One made later picks up the stored colour itself.
  if (!gradient_) return;
  // Without a blend colour the fade runs to white, while the colour view is fully clear.
  const plat::image::Color c = blendColor_.value_or(plat::image::Color{1, 1, 1, 1});
  plat::image::Color clear = c;
  // The clear end keeps the same red, green and blue, so only the opacity changes along the fade.
  clear.alpha = 0;
  gradient_->setColors({clear, c});
}

void BWArtworkBackgroundView::setFadeHeight(double height) {
  if (height == fadeHeight_) return;
  fadeHeight_ = height;
  if (height != 0) {
    // Going from one height to another keeps the view in place. After a height of 0 it is added
    // again, on top of the others.
    if (fadeView()->superview() != this) addSubview(fadeView());
  } else if (fadeView_) {
    fadeView_->removeFromSuperview();
  }
  ++layoutRequests_;
  setNeedsLayout();
}

void BWArtworkBackgroundView::layoutSubviews() {
  const plat::image::Rect b = bounds();
  artworkView()->setFrame(b);
  colorView()->setFrame(b);
  // Tests the member, so a layout does not make a fade that was never asked for.
  if (fadeView_) {
    // In bounds 200 high, a fade of 50 starts at 150 and ends at the bottom edge.
    fadeView_->setFrame({{0, b.size.height - fadeHeight_}, {b.size.width, fadeHeight_}});
    // The gradient is a plain sublayer and is sized here by hand, in the fade view's own
    // coordinates.
    gradientLayer()->setFrame(fadeView_->bounds());
  }
}
