// plat::ui::ActivityIndicatorView: the spinning wheel shown while something
// loads: twelve spokes, fading round the wheel, drawn with Cairo in its
// colour (white for the white styles, grey for the grey one, unless set).
// startAnimating() shows it and turns it once a kTurnSeconds on the UI
// clock, again and again, until stopAnimating(), which hides it when
// hidesWhenStopped() (the default). The large styles are kLargeSide points
// square, the others kSide. While it turns an animation is pending, so
// wait-idle waits for it to stop; with the UI clock instant (tests) it is
// drawn still. Main thread.
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace plat::ui {

class ActivityIndicatorView : public View {
  PLAT_UI_CLASS(ActivityIndicatorView)
 public:
  enum class Style { kWhiteLarge = 0, kWhite = 1, kGray = 2, kMedium = 100, kLarge = 101 };
  static constexpr double kSide = 20, kLargeSide = 37, kTurnSeconds = 1;
  static constexpr int kSpokes = 12;

  explicit ActivityIndicatorView(Style style = Style::kWhite);
  ~ActivityIndicatorView() override;

  Style style() const { return style_; }
  // Resizes the view to the style's side, keeping its centre.
  void setStyle(Style style);
  image::Color color() const;
  void setColor(std::optional<image::Color> color);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  image::Size sizeThatFits(image::Size size) const override;
  bool drawsContent() const override { return true; }
  void drawRect(cairo_t* cr, const image::Rect& rect) override;
  void describe(Value::Dict& out) const override;

 private:
  void turn();
  Style style_;
  std::optional<image::Color> color_;
  bool animating_ = false, hidesWhenStopped_ = true;
};

}  // namespace plat::ui
