/*
 * Shows a still dot or moving bars, and keeps the bars still outside a window or while the
 * application is not active. setPlaying swaps the two children; didMoveToWindow and the two
 * application notices then start or stop the bars. Starting goes through resumeBarsIfShown, which
 * checks the conditions itself, so its callers need not. The observers are held while the bars are
 * shown in a window and dropped on leaving it, on stopping and on destruction.
 */
#include "podcasts/Source/QTV/BWTVEpisodePlayStatusView.h"

#include "platform/app/Application.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodePlayStatusView, "View");

namespace {

bool applicationActive() {
  // Only an application that resigned active (or went to the background)
  // holds the bars; none, or one not started, does not.
  plat::app::Application* app = plat::app::Application::shared();
  if (!app) return true;
  const auto phase = app->phase();
  return phase != plat::app::Application::Phase::kInactive && phase != plat::app::Application::Phase::kBackground;
}

}  // namespace

BWTVEpisodePlayStatusView::BWTVEpisodePlayStatusView() { addSubview(dotView()); }

BWTVEpisodePlayStatusView::~BWTVEpisodePlayStatusView() { stopObserving(); }

const std::shared_ptr<plat::ui::ImageView>& BWTVEpisodePlayStatusView::dotView() {
  if (!dot_) dot_ = std::make_shared<plat::ui::ImageView>();
  return dot_;
}

const std::shared_ptr<plat::ui::EqualizerBarsView>& BWTVEpisodePlayStatusView::barsView() {
  if (!bars_) {
    bars_ = std::make_shared<plat::ui::EqualizerBarsView>(plat::image::makeRect(0, 0, 21, 12));
    // A tint may be set before the bars exist, so the stored one is applied as they are made.
    for (const auto& bar : bars_->subviews()) bar->setBackgroundColor(barsTint_.value_or(plat::image::Color{0, 0, 0, 0.4}));
  }
  return bars_;
}

void BWTVEpisodePlayStatusView::setImage(plat::image::ImageRef image, std::string name) {
  dotView()->setImage(std::move(image), std::move(name));
  // The dot must get its size here: layoutSubviews only centres the frame it finds and measures
  // nothing.
  dotView()->sizeToFit();
  setNeedsLayout();
}

void BWTVEpisodePlayStatusView::resumeBarsIfShown() {
  // The superview test stands for playing: bars made early through barsView() or setBarsTintColor
  // have no superview and stay still.
  if (bars_ && bars_->superview() == this && window() && applicationActive()) bars_->startAnimating();
}

void BWTVEpisodePlayStatusView::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  if (playing) {
    dotView()->setHidden(true);
    addSubview(barsView());
    // Outside a window nothing is observed yet; didMoveToWindow later finds the bars as a child
    // and does both steps.
    if (window()) {
      resumeBarsIfShown();
      startObserving();
    } else {
      bars_->stopAnimating();
    }
  } else {
    dotView()->setHidden(false);
    if (bars_) {
      bars_->stopAnimating();
      bars_->removeFromSuperview();
    }
    stopObserving();
  }
  setNeedsLayout();
}

void BWTVEpisodePlayStatusView::setBarsTintColor(std::optional<plat::image::Color> color) {
  if (color == barsTint_) return;
  // Stored before barsView() is called, since that call may make the bars and then uses this
  // colour.
  barsTint_ = color;
  for (const auto& bar : barsView()->subviews()) bar->setBackgroundColor(color.value_or(plat::image::Color{0, 0, 0, 0.4}));
}

void BWTVEpisodePlayStatusView::didMoveToWindow() {
  // While the dot is the mark there is nothing to start, stop or observe.
  if (!bars_ || bars_->superview() != this) return;
  if (window()) {
    resumeBarsIfShown();
    startObserving();
  } else {
    bars_->stopAnimating();
    stopObserving();
  }
}

void BWTVEpisodePlayStatusView::startObserving() {
  // setPlaying and didMoveToWindow can both ask. The two observers are added together, so one set
  // token means both exist and a second call adds no duplicates.
  if (resignToken_) return;
  auto& centre = plat::LocalNotificationCenter::shared();
  // The closures hold the view weakly, so observing does not keep it alive.
  std::weak_ptr<plat::ui::Responder> weak = weak_from_this();
  resignToken_ = centre.addObserver(std::string(plat::app::Application::kWillResignActiveNotification),
                                    [weak](const std::string&, const plat::ValueRef&) {
                                      auto v = std::static_pointer_cast<BWTVEpisodePlayStatusView>(weak.lock());
                                      if (v && v->bars_) v->bars_->stopAnimating();
                                    });
  activeToken_ = centre.addObserver(std::string(plat::app::Application::kDidBecomeActiveNotification),
                                    [weak](const std::string&, const plat::ValueRef&) {
                                      auto v = std::static_pointer_cast<BWTVEpisodePlayStatusView>(weak.lock());
                                      if (v) v->resumeBarsIfShown();
                                    });
}

void BWTVEpisodePlayStatusView::stopObserving() {
  auto& centre = plat::LocalNotificationCenter::shared();
  if (resignToken_) centre.removeObserver(resignToken_);
  if (activeToken_) centre.removeObserver(activeToken_);
  // Zero means not observing: startObserving can register again, and a second stop removes
  // nothing.
  resignToken_ = activeToken_ = 0;
}

plat::image::Size BWTVEpisodePlayStatusView::sizeThatFits(plat::image::Size) const { return {kSide, kSide}; }

void BWTVEpisodePlayStatusView::layoutSubviews() {
  // A visible dot is placed, otherwise the bars; if those were not made either, there is nothing
  // to lay out.
  plat::ui::View* child = dot_ && !dot_->isHidden() ? static_cast<plat::ui::View*>(dot_.get())
                                                     : static_cast<plat::ui::View*>(bars_.get());
  if (!child) return;
  const plat::image::Size own = bounds().size, size = child->frame().size;
  // In a 28 x 28 mark the 21 x 12 bars get x = 3.5 and y = 8; at one pixel per point x rounds to
  // 4, so the bars start on a pixel edge.
  child->setFrame(plat::image::makeRect(RWRoundToPixel((own.width - size.width) * 0.5),
                                        RWRoundToPixel((own.height - size.height) * 0.5), size.width, size.height));
}

void BWTVEpisodePlayStatusView::describe(plat::Value::Dict& out) const { out["playing"] = plat::Value::boolean(playing_); }
