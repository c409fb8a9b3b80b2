// RWGridCellDetailImpl<Cell>: the detail line, the now-playing icon and the
// animated enlarged (folder-open) state both detail cells add to their grid
// cell (RWGridViewCellDetail, RWGridCollectionViewDetailCell). The title
// hangs below the cell, the detail text 2 points under the title; opening
// fades the detail text out quickly, closing fades it back in after the
// cell has closed. Main thread.
#pragma once

#include <cmath>
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellStyle.h"

// Adds a detail label and a now-playing icon to a grid cell class given as Cell, both made on
// first use and placed in its partsView(). layoutSubviews lets Cell place its parts first, then
// puts the detail line under the title and the icon over the detail line. setEnlargedSelectedState
// wraps Cell's own version in an animation and fades the detail label separately.
template <class Cell>
class RWGridCellDetailImpl : public Cell {
 public:
  using Rect = plat::image::Rect;

  explicit RWGridCellDetailImpl(Rect frame) : Cell(frame) {}

  // Asked for once for each icon made, so a subclass that answers another image affects only icons
  // made later.
  virtual plat::image::ImageRef nowPlayingListItemIcon() { return RWGridCellStyle::namedImage("NowPlayingListItemIcon.png"); }
  virtual plat::image::ImageRef nowPlayingListItemIconSelected() {
    return RWGridCellStyle::namedImage("NowPlayingListItemIcon_Sel.png");
  }
  const std::shared_ptr<plat::ui::ImageView>& currentlyPlayingIcon() {
    if (!playingIcon_) {
      playingIcon_ = plat::ui::View::make<plat::ui::ImageView>(Rect{});
      playingIcon_->setImage(nowPlayingListItemIcon(), "NowPlayingListItemIcon.png");
      playingIcon_->setHighlightedImage(nowPlayingListItemIconSelected(), "NowPlayingListItemIcon_Sel.png");
      playingIcon_->setContentMode(plat::ui::ContentMode::kCenter);
    }
    return playingIcon_;
  }
  // The icon's existence is the state, so calling currentlyPlayingIcon() by itself also makes this
  // true.
  bool isCurrentlyPlaying() const { return playingIcon_ != nullptr; }
  void setIsCurrentlyPlaying(bool playing) {
    if (playing) {
      this->partsView().addSubview(currentlyPlayingIcon());
    } else if (playingIcon_) {
      playingIcon_->removeFromSuperview();
      playingIcon_.reset();
    }
  }
  const std::shared_ptr<plat::ui::Label>& detailText() {
    if (!detail_) {
      detail_ = plat::ui::View::make<plat::ui::Label>();
      detail_->setContentMode(plat::ui::ContentMode::kScaleAspectFit);
      detail_->setClipsToBounds(true);
      detail_->setFont(plat::ui::Font::system(11));
      detail_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
      detail_->setTextAlignment(plat::ui::TextAlignment::kCenter);
      // Shows the cell's title until a caller sets another text.
      detail_->setText(this->title());
      this->partsView().addSubview(detail_);
    }
    return detail_;
  }
  void setDetailText(std::shared_ptr<plat::ui::Label> label) { detail_ = std::move(label); }

  // With bounds 100 high and a title line height of 13.2, the title starts at 105 and is 14 high,
  // and detailRectForBounds starts the detail line at 105 + 14 - 2 = 117.
  Rect titleRectForBounds(const Rect& bounds) override {
    return {{0, bounds.origin.y + bounds.size.height + 5},
            {bounds.size.width, std::ceil(this->textLabel()->font().lineHeight())}};
  }
  virtual Rect detailRectForBounds(const Rect& bounds) {
    const Rect t = titleRectForBounds(bounds);
    return {{0, t.origin.y + t.size.height - 2}, {bounds.size.width, std::ceil(detailText()->font().lineHeight())}};
  }
  void setEnlargedSelectedState(bool enlarged) override {
    // Fetched before the animations, so a label made here is not created inside one.
    auto label = detailText();
    const uint64_t curve = enlarged ? (2u << 16) : (1u << 16);
    plat::ui::ViewAnimation::animate(0.2, 0, curve | plat::ui::ViewAnimation::kBeginFromCurrentState, [&] {
      Cell::setEnlargedSelectedState(enlarged);
      const auto& m = this->imageView()->layer()->model();
      // Passes the current colour, offset and radius back in, so that only the opacity changes.
      this->imageView()->layer()->setShadow(m.shadowColor, enlarged ? 0.1 : 0, m.shadowOffset, m.shadowRadius);
    });
    // On closing, the 0.2 s delay matches the length of the animation above, so the text starts to
    // return as the cell finishes closing and is fully back at 0.4 s.
    plat::ui::ViewAnimation::animate(enlarged ? 0.1 : 0.2, enlarged ? 0 : 0.2, 0,
                                     [&] { label->setAlpha(enlarged ? 0 : 1); });
  }
  void layoutSubviews() override {
    Cell::layoutSubviews();
    if (detail_ && !detail_->text().empty()) detail_->setFrame(detailRectForBounds(this->bounds()));
    // Has to follow the detail label's placement, whose frame it copies. The icon's centre content
    // mode then puts the image in the middle of that line.
    if (playingIcon_ && detail_) playingIcon_->setFrame(detail_->frame());
  }

 protected:
  // Keeps the label for the next use; with an empty text, layoutSubviews no longer moves it.
  void resetDetail() {
    if (detail_) detail_->setText("");
  }

 private:
  std::shared_ptr<plat::ui::ImageView> playingIcon_;
  std::shared_ptr<plat::ui::Label> detail_;
};
