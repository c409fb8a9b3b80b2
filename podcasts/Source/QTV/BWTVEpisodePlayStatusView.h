// BWTVEpisodePlayStatusView: the mark at the left of a TV episode row: the
// played-state dot, replaced by animated equalizer bars while the row's
// episode plays. Always 28 x 28 points when sized to fit; the showing child
// keeps its size, centred on device pixels.
//
// The bars animate only while they are the mark's child, the mark is in a
// window and the application is active: leaving the window or the
// application resigning active stops them, coming back resumes them. A
// repeated playing state changes nothing (the bars keep their animation).
// Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/EqualizerBarsView.h"
#include "platform/ui/ImageView.h"

class BWTVEpisodePlayStatusView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVEpisodePlayStatusView)
 public:
  static constexpr double kSide = 28;

  BWTVEpisodePlayStatusView();
  ~BWTVEpisodePlayStatusView() override;

  // Made on first use.
  const std::shared_ptr<plat::ui::ImageView>& dotView();
  const std::shared_ptr<plat::ui::EqualizerBarsView>& barsView();

  const plat::image::ImageRef& image() { return dotView()->image(); }
  // Sizes the dot to the image.
  void setImage(plat::image::ImageRef image, std::string name = "");

  bool playing() const { return playing_; }
  void setPlaying(bool playing);
  const std::optional<plat::image::Color>& barsTintColor() const { return barsTint_; }
  // Every bar's colour; none: black at alpha 0.4.
  void setBarsTintColor(std::optional<plat::image::Color> color);
  // Whether the mark observes the application's activity now.
  bool observingApplication() const { return resignToken_ != 0; }

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;
  void didMoveToWindow() override;
  // Adds "playing".
  void describe(plat::Value::Dict& out) const override;

 private:
  void startObserving();
  void stopObserving();
  void resumeBarsIfShown();

  bool playing_ = false;
  std::optional<plat::image::Color> barsTint_;
  std::shared_ptr<plat::ui::ImageView> dot_;
  std::shared_ptr<plat::ui::EqualizerBarsView> bars_;
  plat::LocalNotificationCenter::Token resignToken_ = 0, activeToken_ = 0;
};
