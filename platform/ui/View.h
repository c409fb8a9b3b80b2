// plat::ui::View: a rectangle of the screen with its layer, its subviews,
// layout, hit testing and the accessibility defaults of a view.
//
// Geometry is the layer's (frame in the superview, bounds, center,
// transform). Subviews are drawn in order, the last on top. Layout:
// setNeedsLayout() marks a view; the screen's frame calls layoutIfNeeded()
// from the window down, which runs layoutSubviews() (subclasses' own) after
// resizing subviews by their autoresizing masks when the bounds changed.
// Drawing: a view whose drawsContent() is true has drawRect() called with
// Cairo in its bounds coordinates whenever the layer is rendered. Hit
// testing: the deepest visible, interaction-enabled view whose
// pointInside() holds, later subviews first. Setting alpha, frame, bounds,
// center, transform or the background colour inside
// ViewAnimation::animate animates the change. Tint: a view without a tint
// colour of its own takes its superview's, the root kDefaultTintColor; when
// what a view takes changes (set on it or above it, or the view moved),
// tintColorDidChange() runs on it and on the subviews that take it from
// it. Held through shared_ptr;
// a superview holds its subviews. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Color.h"
#include "platform/image/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/Transform3D.h"

typedef struct _cairo cairo_t;  // NOLINT: Cairo's own name

namespace plat::ui {

class Window;
class GestureRecognizer;
struct Touch;

enum class ContentMode { kScaleToFill, kScaleAspectFit, kScaleAspectFill, kRedraw, kCenter, kTop, kBottom, kLeft, kRight,
                         kTopLeft, kTopRight, kBottomLeft, kBottomRight };

namespace autoresizing {
inline constexpr unsigned kNone = 0;
inline constexpr unsigned kFlexibleLeftMargin = 1 << 0;
inline constexpr unsigned kFlexibleWidth = 1 << 1;
inline constexpr unsigned kFlexibleRightMargin = 1 << 2;
inline constexpr unsigned kFlexibleTopMargin = 1 << 3;
inline constexpr unsigned kFlexibleHeight = 1 << 4;
inline constexpr unsigned kFlexibleBottomMargin = 1 << 5;
}  // namespace autoresizing

// The tint of a window that sets none (the system's blue).
inline constexpr image::Color kDefaultTintColor{0, 0.48, 1, 1};

class View;
using ViewRef = std::shared_ptr<View>;

class View : public Responder {
  PLAT_UI_CLASS(View)
 public:
  explicit View(image::Rect frame = {});
  ~View() override;

  template <typename T, typename... A>
  static std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
  }

  const LayerRef& layer() const { return layer_; }

  image::Rect frame() const;
  virtual void setFrame(const image::Rect& frame);
  image::Rect bounds() const { return layer_->model().bounds; }
  virtual void setBounds(const image::Rect& bounds);
  image::Point center() const { return layer_->model().position; }
  void setCenter(const image::Point& center);
  const Transform3D& transform() const { return layer_->model().transform; }
  void setTransform(const Transform3D& transform);
  double alpha() const { return layer_->model().opacity; }
  void setAlpha(double alpha);
  bool isHidden() const { return layer_->model().hidden; }
  virtual void setHidden(bool hidden);
  std::optional<image::Color> backgroundColor() const { return layer_->model().backgroundColor; }
  void setBackgroundColor(std::optional<image::Color> color);
  bool clipsToBounds() const { return layer_->model().masksToBounds; }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  ContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(ContentMode mode) { contentMode_ = mode; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  // The colour template images and system controls draw in: the view's
  // own, else inherited (see above). nullopt clears the own one.
  image::Color tintColor() const;
  void setTintColor(std::optional<image::Color> color);
  bool hasOwnTintColor() const { return tint_.has_value(); }
  virtual void tintColorDidChange() {}
  // The interface style (TraitCollection::userInterfaceStyle) the view is
  // in: its own override, else (for a controller's view) the controller's
  // traits, else its superview's, else the screen's. When what a view is in
  // changes (an override set on it or above it, the view moved, its
  // controller's traits changed), interfaceStyleDidChange(previous) runs on
  // it and on the subviews that take the style from it, the view first.
  int64_t interfaceStyle() const;
  void setOverrideInterfaceStyle(std::optional<int64_t> style);
  std::optional<int64_t> overrideInterfaceStyle() const { return styleOverride_; }
  virtual void interfaceStyleDidChange(int64_t /*previous*/) {}
  // Tells this view and those below it that take their style from it (a
  // controller calls it after its traits changed, with the style before).
  void interfaceStyleChanged(int64_t previous);

  // The tree.
  void addSubview(const ViewRef& view);
  void insertSubview(const ViewRef& view, size_t index);
  void removeFromSuperview();
  void bringSubviewToFront(const ViewRef& view);
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  Window* window() const;
  bool isDescendantOf(const View* ancestor) const;
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}

  // Layout.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  virtual image::Size sizeThatFits(image::Size size) const;
  void sizeToFit();

  // Drawing.
  void setNeedsDisplay();
  virtual bool drawsContent() const { return false; }
  virtual void drawRect(cairo_t* cr, const image::Rect& rect);

  // Focus (FocusEngine.h): whether the engine may focus this view (it must
  // also show and take interaction), and whether it is the focused one.
  virtual bool canBecomeFocused() const { return false; }
  bool isFocused() const;

  // Touches, delivered to the view a touch began in (hit testing) until it ends.
  virtual void touchesBegan(const Touch&) {}
  virtual void touchesMoved(const Touch&) {}
  virtual void touchesEnded(const Touch&) {}
  virtual void touchesCancelled(const Touch&) {}

  // Gesture recognizers (GestureRecognizer.h), held by the view.
  // A recognizer of another view moves here.
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // The controller whose view this is (ViewController sets it), next in the chain.
  void setOwningController(Responder* controller) { owningController_ = controller; }
  Responder* owningController() const { return owningController_; }
  Responder* nextResponder() const override;

  // Hit testing, in this view's bounds coordinates.
  virtual ViewRef hitTest(image::Point point);
  virtual bool pointInside(image::Point point) const;

  // Conversions between this view's bounds coordinates and another's
  // (nullptr: the window's).
  image::Point convertPointTo(image::Point point, const View* to) const;
  image::Point convertPointFrom(image::Point point, const View* from) const;
  image::Rect convertRectTo(const image::Rect& rect, const View* to) const;
  image::Rect convertRectFrom(const image::Rect& rect, const View* from) const;

  virtual const TraitCollection& traitCollection() const;

  // Accessibility defaults of a view.
  std::shared_ptr<Responder> builtinAccessibilityContainer() override;
  image::Rect builtinAccessibilityFrame() override;

  // Entries of this view in the tree dump beyond the common ones.
  virtual void describe(Value::Dict& out) const;

  ViewRef self() { return std::static_pointer_cast<View>(shared_from_this()); }

 protected:
  // Called after the window changes for this view and its subviews.
  void windowChanged();

 private:
  // The matrix from this view's bounds to the window's (affine part).
  AffineTransform toWindow() const;
  void resizeSubviews(const image::Size& old);
  // Where an animation of the key starts: the model value, or what shows now
  // with kBeginFromCurrentState.
  Animation::Value startValue(const char* key, Animation::Value model) const;
  void animateValue(const char* key, Animation::Value from, Animation::Value to);
  // Tells this view, and below it those that inherit, that the tint changed.
  void tintChanged();

  LayerRef layer_;
  std::vector<ViewRef> subviews_;
  View* superview_ = nullptr;
  Responder* owningController_ = nullptr;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  bool needsLayout_ = true;
  bool opaque_ = false;
  bool userInteraction_ = true;
  int64_t tag_ = 0;
  ContentMode contentMode_ = ContentMode::kScaleToFill;
  unsigned autoresizingMask_ = autoresizing::kNone;
  bool autoresizesSubviews_ = true;
  std::optional<image::Color> tint_;
  std::optional<int64_t> styleOverride_;
};

}  // namespace plat::ui
