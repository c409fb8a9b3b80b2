// plat::ui::MarqueeLabel: a one-line label that scrolls a text too long for
// its width while its marquee runs, and is an ordinary label otherwise.
//
// setMarqueeRunning(true) asks for scrolling; the label scrolls only while
// that holds and the text, on one line, is wider than its bounds
// (isScrolling()). Scrolling, the label's own drawing steps aside for its
// track: a clipped child holding the text twice, kGap apart, that rests
// kPauseSeconds at the start, then moves left by one text and gap at
// kPointsPerSecond and starts over, seamlessly, on the UI clock. Stopped,
// or with a text that fits, the track goes and the label draws as a Label
// does (aligned and truncated by its settings). Text, font, colour and
// width changes take effect at the next layout. While it scrolls an
// animation is pending, so wait-idle waits; with the UI clock instant it
// scrolls without moving (the track at rest). Main thread.
//
//   auto title = View::make<MarqueeLabel>();
//   title->setText(longTitle);
//   title->setMarqueeRunning(cellIsFocused);
#pragma once

#include <memory>

#include "platform/ui/Label.h"

namespace plat::ui {

class MarqueeLabel : public Label {
  PLAT_UI_CLASS(MarqueeLabel)
 public:
  static constexpr double kPointsPerSecond = 30;
  static constexpr double kPauseSeconds = 2;
  static constexpr double kGap = 60;
  // The track layer's animation key.
  static constexpr const char* kScrollKey = "marqueeScroll";

  explicit MarqueeLabel(image::Rect frame = {});
  ~MarqueeLabel() override;

  bool marqueeRunning() const { return running_; }
  void setMarqueeRunning(bool running);
  bool isScrolling() const { return scrolling_; }
  // The text's width on one line, unbounded.
  double textWidth() const;
  // The track while scrolling, else null.
  const ViewRef& track() const { return track_; }
  // The seconds of one cycle for the current text (pause and move).
  double cycleSeconds() const;

  void layoutSubviews() override;
  void drawTextInRect(cairo_t* cr, const image::Rect& rect) override;
  // Adds "marqueeRunning" and "scrolling".
  void describe(Value::Dict& out) const override;

 private:
  void update();
  void startTrack(double textWidth);
  void stopTrack();
  void cycle();

  bool running_ = false;
  bool scrolling_ = false;
  ViewRef track_;
  // What the track was made for: a change remakes it.
  text::AttributedString trackText_;
  Font trackFont_;
  image::Color trackColor_;
  image::Size trackSize_;
};

}  // namespace plat::ui
