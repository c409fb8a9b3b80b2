/*
 * Draws a tile that changes depth when selected, with a shadow, a highlight and an optional tilt
 * towards a focus direction. The constructor picks one of two builds by graphics quality: the low
 * one has just a content view whose background changes, the other stacks a shadow, a highlight and
 * a clipping container that holds the content. Null checks and early returns on low_ follow from
 * that choice. setSelectedAnimated records the new state first and then applies it to the layers,
 * while layoutSubviews fits them to the bounds without disturbing a tilt. Selection is also passed
 * on to tiles directly inside the content view.
 */
#include "podcasts/Source/QTV/BWTVFloatingView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/device/Hardware.h"
#include "platform/ui/ViewAnimation.h"

PLAT_UI_REGISTER_CLASS(BWTVFloatingView, "View");

using plat::ui::Transform3D;
using plat::ui::ViewAnimation;

namespace {

// Shadow paths by (rectangle size, corner radius); made on first use.
std::map<std::tuple<double, double, double>, plat::ui::LayerPathRef>& shadowPaths() {
  // Allocated and not freed, so the cache has no destructor that could run at exit while a tile
  // still uses it.
  static auto& cache = *new std::map<std::tuple<double, double, double>, plat::ui::LayerPathRef>();
  return cache;
}

void placeFilling(plat::ui::View& view, const plat::image::Rect& bounds) {
  // Bounds and centre: a tilt is a transform the frame would lose.
  view.setBounds(plat::image::makeRect(0, 0, bounds.size.width, bounds.size.height));
  view.setCenter({bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2});
}

}  // namespace

BWTVFloatingView::BWTVFloatingView(plat::image::Rect frame) : View(frame) {
  setOpaque(false);
  setBackgroundColor(std::nullopt);
  // Gives the sublayers perspective; without it a change of z position would not change a layer's
  // apparent size.
  layer()->setSublayerTransform([] {
    Transform3D t;
    t.m[2][3] = kPerspective;
    return t;
  }());
  low_ = plat::device::graphicsQuality() == plat::device::kLowGraphicsQuality;
  if (low_) {
    cornerRadius_ = 0;
    appliesContentFilters_ = false;
    selectedBackground_ = Color{0.5, 0.5, 0.5, 1};
  } else {
    // The radius and the flag must be set before updateShadowMask, which reads both to build the
    // shadow and its mask.
    cornerRadius_ = 5;
    shadowEnabled_ = true;
    updateShadowMask();
    selectedBackground_ = Color{1, 1, 1, 0.2};
    highlightView_ = std::make_shared<BWTVKTSpecialAnimatingView>(bounds());
    highlightView_->setBackgroundColor(selectedBackground_);
    highlightView_->setCornerRadius(cornerRadius_);
    highlightView_->setAlpha(0);
    // Added before the container and so drawn beneath it, as both get the same z position; it
    // shows through where the container and the content are transparent.
    addSubview(highlightView_);
    containerView_ = std::make_shared<plat::ui::View>(bounds());
    containerView_->layer()->setCornerRadius(cornerRadius_);
    containerView_->setClipsToBounds(true);
    addSubview(containerView_);
    appliesContentFilters_ = true;
  }
  zDepth_ = 20;
  // Neither 0 nor 1, the two values focusDirectionTransform tests, so by default a tile tilts
  // about both axes.
  scrollDirection_ = std::numeric_limits<int64_t>::max();
  enableFocusDirection_ = false;
  roundContentWhenDeselected_ = true;
}

const plat::ui::ViewRef& BWTVFloatingView::contentView() {
  if (!contentView_) {
    if (low_) {
      contentView_ = std::make_shared<BWTVKTSpecialAnimatingView>(bounds());
      addSubview(contentView_);
    } else {
      contentView_ = std::make_shared<plat::ui::View>(bounds());
      // Inside the container, which clips the content to the rounded corners.
      containerView_->addSubview(contentView_);
    }
    contentView_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
    if (!selected_) {
      // A colour set before this view existed was only stored, so it is applied now. In the other
      // build the container carries it.
      if (low_) contentView_->setBackgroundColor(unselectedBackground_);
    }
    // On low quality the depth sits on the content view itself, and earlier calls had no view to
    // set it on.
    updateZPositions();
  }
  return contentView_;
}

// With a depth of 20, a tile goes from 0 to 20 when selected; scaling backwards it rests at -20
// and comes up to 0.
double BWTVFloatingView::zPositionNow() const {
  if (scalesBackwards_) return selected_ ? 0 : -zDepth_;
  return selected_ ? zDepth_ : 0;
}

void BWTVFloatingView::updateZPositions() {
  const double z = zPositionNow();
  if (low_) {
    if (contentView_) BWTVKTSpecialAnimatingView::setLayerValue(*contentView_->layer(), "zPosition", z);
    return;
  }
  // Shadow, container and highlight get the same z, so their order among the subviews still
  // decides which is on top. Only the shadow can be missing in this build.
  if (shadowView_) BWTVKTSpecialAnimatingView::setLayerValue(*shadowView_->layer(), "zPosition", z);
  BWTVKTSpecialAnimatingView::setLayerValue(*containerView_->layer(), "zPosition", z);
  highlightView_->setZPosition(z);
}

void BWTVFloatingView::setZDepth(double depth) {
  zDepth_ = depth;
  updateZPositions();
}

void BWTVFloatingView::setScaleFactor(double factor) {
  // Written as a negated range so that NaN is refused too; a refused factor leaves the depth as it
  // was.
  if (!(factor >= 0.6 && factor <= 1.4)) return;
  // Seen from a distance of 1000, a layer at z appears 1000 / (1000 - z) times its size; this
  // solves that for z. A factor of 1.25 gives 200, and 0.8 gives -250.
  zDepth_ = (1 - 1 / factor) * 1000;
  updateZPositions();
}

void BWTVFloatingView::setScalesBackwards(bool backwards) {
  scalesBackwards_ = backwards;
  updateZPositions();
}

void BWTVFloatingView::applyContainerFilters() {
  if (low_) return;
  std::vector<plat::ui::LayerFilter> filters;
  if (selected_ && appliesContentFilters_) {
    plat::ui::LayerFilter saturation;
    saturation.name = "saturation";
    saturation.amount = 1.2;
    filters.push_back(saturation);
  }
  // Replaces the whole list, so deselecting or turning the filters off clears it.
  containerView_->layer()->setFilters(std::move(filters));
}

void BWTVFloatingView::setSelectedAnimated(bool selected, bool animated) {
  if (selected == selected_) return;
  double duration = 0;
  // Selecting takes 0.2 seconds; deselecting takes 0.5, or 0.3 on low quality. Zero means no
  // animation.
  if (animated) duration = selected ? 0.2 : (low_ ? 0.3 : 0.5);
  // Set before the changes run, because the z position, the filters and the colours are all worked
  // out from selected_.
  selected_ = selected;
  animatingSelection_ = true;
  // If a tile is selected as generation 1 and deselected as 2 before the first animation ends, the
  // first completion sees 2, not 1, and leaves animatingSelection_ set for the second.
  const uint64_t generation = ++selectionGeneration_;
  auto changes = [this] {
    if (low_) {
      updateZPositions();
      contentView()->setBackgroundColor(selected_ ? std::optional<Color>(selectedBackground_) : unselectedBackground_);
      return;
    }
    const double shown = selected_ ? 1 : 0;
    if (shadowView_) shadowView_->setAlpha(shown);
    if (shadowMaskLayer_) BWTVKTSpecialAnimatingView::setLayerValue(*shadowMaskLayer_, "opacity", shown);
    updateZPositions();
    if (enableFocusDirection_) {
      // animatingSelection_ is still set here, so this is the identity: a selection change
      // straightens a tilted tile.
      const Transform3D t = focusDirectionTransform();
      containerView_->setTransform(t);
      if (shadowView_) shadowView_->setTransform(t);
      highlightView_->setTransform(t);
    }
    applyContainerFilters();
    highlightView_->setAlpha(shown);
    // Otherwise the container keeps its rounded corners in both states and there is nothing to
    // change.
    if (!roundContentWhenDeselected_)
      BWTVKTSpecialAnimatingView::setLayerValue(*containerView_->layer(), "cornerRadius", selected_ ? cornerRadius_ : 0);
    // Cleared while selected so that the highlight beneath can show through.
    containerView_->setBackgroundColor(selected_ ? std::nullopt : unselectedBackground_);
  };
  std::weak_ptr<plat::ui::Responder> weak = weak_from_this();
  auto done = [weak, generation](bool) {
    auto v = std::static_pointer_cast<BWTVFloatingView>(weak.lock());
    // A later change owns the flag.
    if (v && v->selectionGeneration_ == generation) v->animatingSelection_ = false;
  };
  if (duration > 0) {
    ViewAnimation::animate(duration, 0, ViewAnimation::kAllowUserInteraction | ViewAnimation::kBeginFromCurrentState,
                           changes, done);
  } else {
    ViewAnimation::performWithoutAnimation(changes);
    // No completion runs on this path, so the flag is cleared here.
    animatingSelection_ = false;
  }
  // At once, not after the animation.
  if (contentView_)
    for (const auto& sub : std::vector<plat::ui::ViewRef>(contentView_->subviews()))
      if (auto tile = std::dynamic_pointer_cast<BWTVFloatingView>(sub)) tile->setSelectedAnimated(selected, true);
}

void BWTVFloatingView::setFocusDirectionAnimated(plat::image::Point direction, bool) {
  applyFocusDirection(direction, 0.1);
}

void BWTVFloatingView::applyFocusDirection(plat::image::Point direction, double duration) {
  if (low_ || !enableFocusDirection_) return;
  // Each axis is limited to -1 to 1, so the tilt about an axis does not exceed kTiltAngle.
  direction.x = std::clamp(direction.x, -1.0, 1.0);
  direction.y = std::clamp(direction.y, -1.0, 1.0);
  constexpr double kEpsilon = 1.0 / (1 << 23);
  // Changes within the rounding error of a float count as none and start no animation.
  if (std::fabs(direction.x - focusDirection_.x) <= kEpsilon && std::fabs(direction.y - focusDirection_.y) <= kEpsilon)
    return;
  focusDirection_ = direction;
  // The direction is recorded, but the transforms are left to the running selection change.
  if (animatingSelection_) return;
  auto apply = [this] {
    const Transform3D t = focusDirectionTransform();
    containerView_->setTransform(t);
    if (shadowView_) shadowView_->setTransform(t);
    highlightView_->setTransform(t);
  };
  if (duration > 0) {
    ViewAnimation::animate(duration, apply);
  } else {
    ViewAnimation::performWithoutAnimation(apply);
  }
}

Transform3D BWTVFloatingView::focusDirectionTransform() const {
  // An unselected tile, or one still changing its selection, lies flat.
  if (low_ || !selected_ || animatingSelection_) return Transform3D();
  const double x = focusDirection_.x, y = focusDirection_.y;
  // With 0 only the vertical part of the direction counts, turning the tile about the x axis; with
  // 1 only the horizontal part, about the y axis.
  if (scrollDirection_ == 0) return Transform3D::rotation(y * -kTiltAngle, 1, 0, 0);
  if (scrollDirection_ == 1) return Transform3D::rotation(x * kTiltAngle, 0, 1, 0);
  // The second rotation applied to the first's transform: it acts first.
  return Transform3D::rotation(x * -kTiltAngle, 0, 1, 0).concat(Transform3D::rotation(y * kTiltAngle, 1, 0, 0));
}

// Brings the shadow view and its mask in line with the flags, and can be called again at no cost
// when nothing changed. The mask exists only for a shadow under content that is not opaque: it
// erases the shadow behind the tile, which would otherwise show through.
void BWTVFloatingView::updateShadowMask() {
  if (low_) return;
  if (shadowEnabled_ && !shadowView_) {
    shadowView_ = std::make_shared<plat::ui::View>(bounds());
    shadowView_->setBackgroundColor(std::nullopt);
    shadowView_->setOpaque(false);
    // A shadow turned on while the tile is selected appears at once, at the depth the other layers
    // already have.
    shadowView_->setAlpha(selected_ ? 1 : 0);
    shadowView_->layer()->setShadow(Color{0, 0, 0, 1}, 0.15, {0, 25}, kShadowRadius);
    shadowView_->layer()->setZPosition(zPositionNow());
    insertSubview(shadowView_, 0);
    // The shadow path is set only in layoutSubviews, so a new shadow needs a layout pass.
    setNeedsLayout();
  } else if (!shadowEnabled_ && shadowView_) {
    shadowView_->removeFromSuperview();
    shadowView_.reset();
    // The mask was a sublayer of the shadow view and goes with it.
    shadowMaskLayer_.reset();
  }
  // The first branch has made the shadow view by now, so the mask has a parent.
  if (!contentOpaque_ && shadowEnabled_ && !shadowMaskLayer_) {
    shadowMaskLayer_ = plat::ui::Layer::make();
    shadowMaskLayer_->setBackgroundColor(Color{0, 0, 0, 1});
    // Destination out removes what is already drawn beneath wherever the mask is opaque.
    shadowMaskLayer_->setCompositingFilter("destinationOut");
    shadowMaskLayer_->setOpacity(selected_ ? 1 : 0);
    shadowMaskLayer_->setCornerRadius(cornerRadius_);
    shadowMaskLayer_->setFrame(bounds());
    shadowView_->layer()->addSublayer(shadowMaskLayer_);
  } else if ((contentOpaque_ || !shadowEnabled_) && shadowMaskLayer_) {
    shadowMaskLayer_->removeFromSuperlayer();
    shadowMaskLayer_.reset();
  }
}

void BWTVFloatingView::setContentOpaque(bool opaque) {
  contentOpaque_ = opaque;
  updateShadowMask();
}

void BWTVFloatingView::setShadowEnabled(bool enabled) {
  shadowEnabled_ = enabled;
  updateShadowMask();
}

void BWTVFloatingView::setAppliesContentFilters(bool applies) {
  if (low_) return;
  appliesContentFilters_ = applies;
  applyContainerFilters();
}

void BWTVFloatingView::setShadowSize(plat::image::Size size) {
  shadowSize_ = size;
  setNeedsLayout();
}

void BWTVFloatingView::setCornerRadius(double radius) {
  if (low_ || radius == cornerRadius_) return;
  cornerRadius_ = radius;
  if (shadowMaskLayer_) shadowMaskLayer_->setCornerRadius(radius);
  highlightView_->setCornerRadius(radius);
  // A tile that is square while deselected stays at 0 here and takes the new radius when it is
  // next selected.
  containerView_->layer()->setCornerRadius(roundContentWhenDeselected_ || selected_ ? radius : 0);
  // The shadow path also depends on the radius and is renewed by the layout.
  setNeedsLayout();
}

void BWTVFloatingView::setRoundContentWhenDeselected(bool round) {
  if (low_ || round == roundContentWhenDeselected_) return;
  roundContentWhenDeselected_ = round;
  containerView_->layer()->setCornerRadius(round || selected_ ? cornerRadius_ : 0);
}

void BWTVFloatingView::setSelectedBackgroundColor(Color color) {
  selectedBackground_ = color;
  if (highlightView_) highlightView_->setBackgroundColor(color);
}

void BWTVFloatingView::setFloatingBackgroundColor(std::optional<Color> color) {
  unselectedBackground_ = color;
  // While selected the colour is only stored; setSelectedAnimated applies it on deselection.
  if (selected_) return;
  if (low_) {
    if (contentView_) contentView_->setBackgroundColor(color);
  } else {
    containerView_->setBackgroundColor(color);
  }
}

plat::ui::LayerPathRef BWTVFloatingView::shadowPathFor(const plat::image::Rect& rect, double cornerRadius) {
  auto& cache = shadowPaths();
  const auto key = std::make_tuple(rect.size.width, rect.size.height, cornerRadius);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Grown on every side by the shadow's reach.
  auto path = std::make_shared<plat::ui::LayerPath>();
  path->rect = plat::image::makeRect(rect.origin.x - kShadowRadius, rect.origin.y - kShadowRadius,
                                     rect.size.width + 2 * kShadowRadius, rect.size.height + 2 * kShadowRadius);
  path->cornerRadius = cornerRadius;
  cache.emplace(key, path);
  return path;
}

void BWTVFloatingView::layoutSubviews() {
  const plat::image::Rect b = bounds();
  if (!low_ && shadowView_) {
    // A shadow size of zero both ways stands for the tile's own size. A set size is centred: 250 x
    // 150 in a 300 x 200 tile starts at (25, 25), rounded to whole points.
    const plat::image::Size s =
        shadowSize_.width == 0 && shadowSize_.height == 0 ? b.size : shadowSize_;
    const plat::image::Rect r = plat::image::makeRect(std::round(b.origin.x + (b.size.width - s.width) / 2),
                                                      std::round(b.origin.y + (b.size.height - s.height) / 2),
                                                      s.width, s.height);
    shadowView_->layer()->setShadowPath(shadowPathFor(r, cornerRadius_));
    placeFilling(*shadowView_, b);
    if (shadowMaskLayer_) shadowMaskLayer_->setFrame(b);
  }
  // The container and the highlight do not exist on low quality, and the content view not before
  // its first use.
  if (containerView_) placeFilling(*containerView_, b);
  if (highlightView_) placeFilling(*highlightView_, b);
  if (contentView_) placeFilling(*contentView_, b);
}

void BWTVFloatingView::describe(plat::Value::Dict& out) const {
  out["selected"] = plat::Value::boolean(selected_);
  // The configured depth, not the z position now in force, which also depends on the selection.
  out["zDepth"] = plat::Value::float64(zDepth_);
  out["focusDirection"] =
      plat::Value::array({plat::Value::float64(focusDirection_.x), plat::Value::float64(focusDirection_.y)});
}
