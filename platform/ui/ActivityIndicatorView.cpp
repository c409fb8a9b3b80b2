/*
 * Draws a wheel of spokes and spins it by animating the layer's rotation, one turn at a time.
 * startAnimating() shows the view and calls turn(), whose completion calls turn() again for as
 * long as animating_ holds. stopAnimating() breaks that chain and removes the running turn by its
 * key. The style sets the side and the default colour.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

#include "platform/ui/Animation.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(ActivityIndicatorView, "View");

namespace {

constexpr const char* kTurnKey = "ActivityIndicatorView.turn";

bool large(ActivityIndicatorView::Style s) {
  return s == ActivityIndicatorView::Style::kWhiteLarge || s == ActivityIndicatorView::Style::kLarge;
}

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) {
  const double side = large(style) ? kLargeSide : kSide;
  setFrame(image::makeRect(0, 0, side, side));
  setUserInteractionEnabled(false);
  // A new wheel is stopped and hidesWhenStopped_ starts true, so it starts hidden.
  setHidden(true);
  setNeedsDisplay();
}

ActivityIndicatorView::~ActivityIndicatorView() { layer()->removeAnimation(kTurnKey); }

void ActivityIndicatorView::setStyle(Style style) {
  style_ = style;
  const double side = large(style) ? kLargeSide : kSide;
  const image::Rect f = frame();
  // Half the difference in side moves the origin, which keeps the centre. Going from 20 to 37 at x
  // = 10 gives 10 + (20 - 37) / 2 = 1.5, and the centre stays at 20.
  setFrame(image::makeRect(f.origin.x + (f.size.width - side) / 2, f.origin.y + (f.size.height - side) / 2, side, side));
  setNeedsDisplay();
}

image::Color ActivityIndicatorView::color() const {
  if (color_) return *color_;
  return style_ == Style::kGray ? image::Color{0.5, 0.5, 0.5, 1} : image::Color{1, 1, 1, 1};
}

void ActivityIndicatorView::setColor(std::optional<image::Color> color) {
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
  // A second start must not replace the turn in progress, which would make the wheel jump back to
  // its first angle.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  turn();
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  // Cleared before the removal, so a completion that runs because of it finds turn() returning at
  // once.
  animating_ = false;
  layer()->removeAnimation(kTurnKey);
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Takes effect at once on a stopped wheel: false shows it standing still. A turning wheel stays
  // visible and the flag counts at the next stop.
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::turn() {
  // An instant clock would turn it without end within one frame.
  if (!animating_ || UIClock::instant()) return;
  auto a = Animation::basic("transform.rotation.z", {0}, {2 * std::numbers::pi}, kTurnSeconds);
  a->timing = TimingFunction::linear();
  // A view nobody shares (on the stack) just does not turn again.
  std::weak_ptr<Responder> weak = weak_from_this();
  a->completion = [weak](bool finished) {
    auto v = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
    // An animation that was cut short does not start another turn, and neither does one whose view
    // is gone.
    if (v && finished) v->turn();
  };
  layer()->addAnimation(a, kTurnKey);
}

image::Size ActivityIndicatorView::sizeThatFits(image::Size) const {
  const double side = large(style_) ? kLargeSide : kSide;
  return {side, side};
}

void ActivityIndicatorView::drawRect(cairo_t* cr, const image::Rect&) {
  const image::Rect b = bounds();
  const double r = std::min(b.size.width, b.size.height) / 2;
  const image::Color c = color();
  cairo_save(cr);
  cairo_translate(cr, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, r * 0.2);
  for (int i = 0; i < kSpokes; ++i) {
    // The leading spoke is whole, the ones behind it fade.
    const double alpha = c.alpha * (1.0 - 0.75 * double(i) / kSpokes);
    // With 12 spokes the alpha factor falls from 1 at i = 0 through 0.8125 at i = 3 to 0.3125 at i
    // = 11, so the last spoke is still visible.
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha);
    // Spoke 0 points up. With y running down, falling angles go anticlockwise, so i = 3 points
    // left and the fading tail trails a clockwise turn.
    const double angle = -2 * std::numbers::pi * double(i) / kSpokes - std::numbers::pi / 2;
    // The round caps add half the line width, 0.1 r, so a spoke ending at 0.9 r just reaches the
    // edge of the view.
    cairo_move_to(cr, std::cos(angle) * r * 0.5, std::sin(angle) * r * 0.5);
    cairo_line_to(cr, std::cos(angle) * r * 0.9, std::sin(angle) * r * 0.9);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void ActivityIndicatorView::describe(Value::Dict& out) const {
  View::describe(out);
  out["animating"] = Value::boolean(animating_);
}

}  // namespace plat::ui
