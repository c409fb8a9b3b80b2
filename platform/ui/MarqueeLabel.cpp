/*
 * Scrolls text wider than the label by sliding a track that holds two copies of it. Layout and the
 * running switch both lead to update(), which starts, keeps or replaces the track; cycle() then
 * plays one pause and slide, and its completion starts the next.
 */
#include "platform/ui/MarqueeLabel.h"

#include "platform/ui/Animation.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(MarqueeLabel, "Label");

MarqueeLabel::MarqueeLabel(image::Rect frame) : Label(frame) {
  setNumberOfLines(1);
}

MarqueeLabel::~MarqueeLabel() {
  if (track_) track_->layer()->removeAnimation(kScrollKey);
}

void MarqueeLabel::setMarqueeRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  update();
}

double MarqueeLabel::textWidth() const { return Label::sizeThatFits({0, bounds().size.height}).width; }

double MarqueeLabel::cycleSeconds() const { return kPauseSeconds + (textWidth() + kGap) / kPointsPerSecond; }

void MarqueeLabel::layoutSubviews() {
  Label::layoutSubviews();
  update();
}

void MarqueeLabel::update() {
  const double width = textWidth();
  const bool scroll = running_ && width > bounds().size.width;
  if (!scroll) {
    if (scrolling_) stopTrack();
    return;
  }
  // A track made for another text, look or size starts over.
  if (scrolling_ && (trackText_ != attributedText() || trackFont_ != font() || trackColor_ != textColor() ||
                     trackSize_ != bounds().size))
    stopTrack();
  if (!scrolling_) startTrack(width);
}

void MarqueeLabel::startTrack(double width) {
  scrolling_ = true;
  trackText_ = attributedText();
  trackFont_ = font();
  trackColor_ = textColor();
  trackSize_ = bounds().size;
  setClipsToBounds(true);
  const double h = bounds().size.height;
  // Room for both copies and the gap between them: a text 100 points wide needs 200 + kGap.
  track_ = std::make_shared<View>(image::makeRect(0, 0, 2 * width + kGap, h));
  track_->setUserInteractionEnabled(false);
  for (double x : {0.0, width + kGap}) {
    auto copy = std::make_shared<Label>(image::makeRect(x, 0, width, h));
    copy->setAttributedText(attributedText());
    copy->setFont(font());
    copy->setTextColor(textColor());
    copy->setEnabled(isEnabled());
    copy->setTextAlignment(TextAlignment::kLeft);
    copy->setLineBreakMode(LineBreakMode::kClip);
    copy->setIsAccessibilityElement(false);
    track_->addSubview(copy);
  }
  addSubview(track_);
  setNeedsDisplay();
  cycle();
}

void MarqueeLabel::stopTrack() {
  scrolling_ = false;
  setClipsToBounds(false);
  if (track_) {
    track_->layer()->removeAnimation(kScrollKey);
    track_->removeFromSuperview();
    track_.reset();
  }
  setNeedsDisplay();
}

void MarqueeLabel::cycle() {
  // An instant clock would go round without end within one frame.
  if (!scrolling_ || !track_ || UIClock::instant()) return;
  const double width = track_->subviews()[0]->bounds().size.width;
  // After this distance the second copy stands where the first began, so jumping back to rest for
  // the next round shows no change.
  const double distance = width + kGap;
  const double move = distance / kPointsPerSecond;
  const double total = kPauseSeconds + move;
  // The track's centre: x at rest is half its width.
  const double rest = track_->bounds().size.width / 2;
  // Two equal values hold the track still for the pause; the linear slide fills the rest.
  auto a = Animation::keyframe("position.x", {{rest}, {rest}, {rest - distance}}, {0, kPauseSeconds / total, 1},
                               total);
  a->timing = TimingFunction::linear();
  // Weak references, so a running animation keeps neither the label nor its track alive.
  std::weak_ptr<Responder> weak = weak_from_this();
  std::weak_ptr<View> forTrack = track_;
  a->completion = [weak, forTrack](bool finished) {
    auto label = std::static_pointer_cast<MarqueeLabel>(weak.lock());
    // A completion from a replaced track must not drive the new one. If both pointers are null
    // they compare equal, and cycle() returns at its own check.
    if (label && finished && label->track_ == forTrack.lock()) label->cycle();
  };
  track_->layer()->addAnimation(a, kScrollKey);
}

void MarqueeLabel::drawTextInRect(cairo_t* cr, const image::Rect& rect) {
  // The track shows the text while scrolling.
  if (!scrolling_) Label::drawTextInRect(cr, rect);
}

void MarqueeLabel::describe(Value::Dict& out) const {
  Label::describe(out);
  out["marqueeRunning"] = Value::boolean(running_);
  out["scrolling"] = Value::boolean(scrolling_);
}

}  // namespace plat::ui
