// plat::ui::Layer: the toolkit's render tree node.
//
// A layer has bounds (its own coordinates), a position of its anchor point in
// its superlayer, a 4 x 4 transform about the anchor point (kept exactly,
// Transform3D.h), opacity, a hidden flag, a background colour with corner
// radius, a border, contents (an image fitted by contentsGravity) or its own
// drawing (a drawer called with Cairo in bounds coordinates), sublayers in z
// order (zPosition first, then order of addition), a mask layer whose alpha
// clips it, a shadow from its alpha (or from a shadow path), a compositing
// filter by name (how it blends onto what is below), filters by name
// (applied to its pixels) and a sublayer transform (applied to its
// sublayers about its anchor point, before their own transforms: a
// perspective there makes sublayers at a z position nearer or farther).
//
// Properties are the model; animations (Animation.h) added under a key
// change only what is rendered until they end (presentation()). Setting a
// property or adding an animation asks the display link for a frame.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Color.h"
#include "platform/image/Geometry.h"
#include "platform/image/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transform3D.h"

typedef struct _cairo cairo_t;  // NOLINT: Cairo's own name

namespace plat::ui {

// A filter of a layer's pixels: "gaussianBlur" (radius: the blur's
// standard deviation times two, in points), "colorTint" (colour: every
// pixel's colour becomes it, alpha kept), "colorInvert", "desaturate",
// "saturation" (amount: 0 grey, 1 unchanged, above 1 more saturated).
struct LayerFilter {
  std::string name;
  double radius = 0;
  image::Color color;
  double amount = 1;
  friend bool operator==(const LayerFilter&, const LayerFilter&) = default;
};

// A shadow's outline: a rounded rectangle in the layer's bounds coordinates.
// Shared, so equal outlines can be one object.
struct LayerPath {
  image::Rect rect;
  double cornerRadius = 0;
};
using LayerPathRef = std::shared_ptr<const LayerPath>;

class Layer;
using LayerRef = std::shared_ptr<Layer>;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  // "resize", "resizeAspect", "resizeAspectFill", "center", "top", "bottom",
  // "left", "right", "topLeft", "topRight", "bottomLeft", "bottomRight".
  using Gravity = std::string;
  using Drawer = std::function<void(cairo_t* cr, const image::Rect& bounds)>;

  struct Properties {
    image::Rect bounds;
    image::Point position;
    image::Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    Transform3D transform;
    double opacity = 1;
    bool hidden = false;
    bool masksToBounds = false;
    double cornerRadius = 0;
    std::optional<image::Color> backgroundColor;
    double borderWidth = 0;
    image::Color borderColor{0, 0, 0, 1};
    image::ImageRef contents;
    Gravity contentsGravity = "resize";
    std::optional<image::Color> shadowColor;  // black when unset
    double shadowOpacity = 0;
    image::Size shadowOffset{0, -3};
    double shadowRadius = 3;
    // "" normal; "plusDarker", "plusLighter", "multiply", "screen", "destinationOut" ...
    std::string compositingFilter;
    std::vector<LayerFilter> filters;
    LayerPathRef shadowPath;  // none: the shadow follows the layer's alpha
    Transform3D sublayerTransform;
  };

  static LayerRef make();
  virtual ~Layer();

  const Properties& model() const { return p_; }
  // The model with the running animations' values at UIClock time `now`.
  Properties presentation(double now) const;

  image::Rect frame() const;  // in the superlayer, from position, bounds and an affine transform
  void setFrame(const image::Rect& frame);
  void setBounds(const image::Rect& bounds);
  void setPosition(const image::Point& position);
  void setAnchorPoint(const image::Point& anchor);
  void setZPosition(double z);
  void setTransform(const Transform3D& transform);
  void setOpacity(double opacity);
  void setHidden(bool hidden);
  void setMasksToBounds(bool masks);
  void setCornerRadius(double radius);
  void setBackgroundColor(std::optional<image::Color> color);
  void setBorder(double width, image::Color color);
  void setContents(image::ImageRef image);
  void setContentsGravity(Gravity gravity);
  void setShadow(std::optional<image::Color> color, double opacity, image::Size offset, double radius);
  void setCompositingFilter(std::string name);
  void setFilters(std::vector<LayerFilter> filters);
  void setShadowPath(LayerPathRef path);
  void setSublayerTransform(const Transform3D& transform);

  // Own drawing, called at each render with the bounds.
  void setDrawer(Drawer drawer);
  const Drawer& drawer() const { return drawer_; }
  // Drops the drawing without asking for a frame (its owner is going).
  void removeDrawer() { drawer_ = nullptr; }
  void setNeedsDisplay();

  void setMask(LayerRef mask);
  const LayerRef& mask() const { return mask_; }
  void addSublayer(const LayerRef& layer);
  void insertSublayer(const LayerRef& layer, size_t index);
  void removeFromSuperlayer();
  const std::vector<LayerRef>& sublayers() const { return sublayers_; }
  Layer* superlayer() const { return superlayer_; }
  // Sublayers in drawing order (zPosition, then order).
  std::vector<LayerRef> sublayersInDrawingOrder() const;

  // Adds under `key` ("" makes a key of its own); an animation already under
  // the key is removed first (its completion told false). beginTime 0 becomes now.
  void addAnimation(const AnimationRef& animation, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  AnimationRef animation(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  // Ends the animations of this layer and its sublayers that are over at
  // `now` (completion true); true when any animation is still running.
  bool finishAnimations(double now);

  // The layer's own clock: local time = (the superlayer's local time −
  // beginTime) × speed + timeOffset, the root's from UIClock time. Its
  // animations run on it, so speed 0 holds them where they are.
  double speed() const { return speed_; }
  void setSpeed(double speed);
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double offset);
  double beginTime() const { return beginTime_; }
  void setBeginTime(double time);
  double convertTime(double now) const;

  // The layer's matrix from its bounds to its superlayer's bounds coordinates.
  static Transform3D matrixToSuperlayer(const Properties& p);

  // The renderer's copy of the contents scaled to the pixels they last
  // filled, kept while the image and that size stay (scaling a large
  // picture down well is the costly part of drawing it).
  struct ScaledContents {
    image::ImageRef source;
    int width = 0, height = 0;
    image::Bitmap pixels;
  };
  ScaledContents& scaledContents() const { return scaled_; }

 protected:
  Layer() = default;

 private:
  void changed();
  Properties p_;
  Drawer drawer_;
  LayerRef mask_;
  std::vector<LayerRef> sublayers_;
  Layer* superlayer_ = nullptr;
  std::vector<std::pair<std::string, AnimationRef>> animations_;
  uint64_t nextKey_ = 0;
  double speed_ = 1, timeOffset_ = 0, beginTime_ = 0;
  mutable ScaledContents scaled_;
};

}  // namespace plat::ui
