// RWGridCellImpl<Base>: what the grid view cell (RWGridViewCell, on a view)
// and its collection twin (RWGridCollectionViewCell, on the toolkit's
// collection cell) share: a cover image placed by gravity, a title under it,
// and parts made on first use (highlight, activity indicator, close box,
// count badge, selected whitewash and check mark), editing with jiggling,
// grab scaling, the enlarged state and the snapshot insets. The parts live
// in partsView(), each class's content view. Toolkit entry points that
// differ between the bases (selection, highlight, reuse) are the concrete
// classes'; they call the apply...() steps here.
//
// The toolkit's image view tells no one of a new image, so the cell does not
// lay out by itself when its image changes: whoever sets it lays the cell
// out (the collection view does when it places the cell). The toolkit has no
// additive or repeating layer animations: the jitter animations hold the
// recorded position plus the offsets, and each adds its next round at its
// end while jiggling lasts (not on an instant clock, where rounds take no
// time). Main thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellStyle.h"

// Holds the parts and state of a grid cell on top of a toolkit view class given as Base. Accessors
// make each part when first asked for, and code that must not create one tests the member pointer
// instead. Most setters record state and mark the cell for layout; layoutSubviews then places the
// parts that exist and settles which lies on top. Editing, highlighting and selection go through
// the apply and set steps, which also drop parts no longer wanted, and resetForReuse brings a used
// cell back through those same steps.
template <class Base>
class RWGridCellImpl : public Base {
 public:
  using Rect = plat::image::Rect;
  using Size = plat::image::Size;
  using Point = plat::image::Point;
  using ImageViewRef = std::shared_ptr<plat::ui::ImageView>;
  using LabelRef = std::shared_ptr<plat::ui::Label>;

  explicit RWGridCellImpl(Rect frame) : Base(frame) {}

  // The container of the parts.
  virtual plat::ui::View& partsView() = 0;

  // Parts, made on first use.
  const ImageViewRef& imageView() {
    if (!imageView_) loadImageView();
    return imageView_;
  }
  // An override has to fill imageView_, since imageView() returns that member right afterwards.
  // The gravity is read for the content mode only here, so a later setImageGravity changes the
  // frame worked out at layout but not the content mode.
  virtual void loadImageView() {
    imageView_ = plat::ui::View::make<plat::ui::ImageView>(Rect{});
    imageView_->setContentMode(imageGravity_ == 1 ? plat::ui::ContentMode::kCenter
                                                  : plat::ui::ContentMode::kScaleAspectFit);
    imageView_->setClipsToBounds(false);
    imageView_->setOpaque(true);
    // Index 0 keeps the image beneath the other parts, which may have been made before it.
    partsView().insertSubview(imageView_, 0);
  }
  virtual const LabelRef& textLabel() {
    if (!textLabel_) {
      textLabel_ = plat::ui::View::make<plat::ui::Label>();
      textLabel_->setContentMode(plat::ui::ContentMode::kScaleAspectFill);
      textLabel_->setClipsToBounds(true);
      textLabel_->setFont(plat::ui::Font::system(11));
      textLabel_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
      textLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
      textLabel_->setText(title_);
      partsView().addSubview(textLabel_);
    }
    return textLabel_;
  }
  const plat::ui::ViewRef& highlightView() {
    if (!highlightView_) {
      const plat::image::Color shade{0, 0, 0, 0.3};
      // Tests imageView_ directly so that asking for a highlight does not create an image view.
      // Without an image there is nothing to cut the shade to, so a plain shaded rectangle is
      // used.
      if (useMaskForHighlightView_ && imageView_ && imageView_->image()) {
        auto masked = plat::ui::View::make<plat::ui::ImageView>(Rect{});
        masked->setImage(maskedImage(imageView_->image(), shade));
        // An image that is centred and not scaled needs its shaded copy drawn the same way, or the
        // two would not line up.
        if (imageGravity_ == 1) masked->setContentMode(imageView_->contentMode());
        highlightView_ = masked;
      } else {
        highlightView_ = plat::ui::View::make<plat::ui::View>(Rect{});
        highlightView_->setOpaque(false);
        highlightView_->setBackgroundColor(shade);
      }
      partsView().addSubview(highlightView_);
      // The highlight was just added on top, so the badge is raised again to stay unshaded.
      if (badgeView_) partsView().bringSubviewToFront(badgeView_);
    }
    return highlightView_;
  }
  const std::shared_ptr<plat::ui::ActivityIndicatorView>& workingView() {
    if (!workingView_) {
      workingView_ = plat::ui::View::make<plat::ui::ActivityIndicatorView>(plat::ui::ActivityIndicatorView::Style::kWhite);
      partsView().addSubview(workingView_);
    }
    return workingView_;
  }
  const std::shared_ptr<plat::ui::Button>& closeBox() {
    if (!closeBox_) {
      closeBox_ = plat::ui::Button::buttonWithType(plat::ui::Button::kCustom);
      closeBox_->setImage(RWGridCellStyle::namedImage("closebox.png"), plat::ui::controlstate::kNormal, "closebox.png");
      // Fixes the size now, because layoutSubviews sets only the box's centre.
      closeBox_->sizeToFit();
      // Starts invisible; setShowCloseBox brings it in, fading or at once.
      closeBox_->setAlpha(0);
      closeBox_->addTarget(this, "deleteConfirmationControlWasClicked:",
                           [this](plat::ui::Control&) { deleteConfirmationControlWasClicked(); },
                           plat::ui::controlevent::kTouchUpInside);
      partsView().addSubview(closeBox_);
    }
    return closeBox_;
  }
  // A subclass may answer its own badge view, storing it in badgeView_. The
  // reset at construction runs before the subclass exists and makes the
  // base's: a subclass with its own puts it in badgeView_ in its constructor.
  virtual const ImageViewRef& badgeView() {
    if (!badgeView_) {
      // This size is kept: the layout step reads it back from the frame and changes only the
      // origin.
      badgeView_ = plat::ui::View::make<plat::ui::ImageView>(Rect{{0, 0}, {31, 31}});
      badgeView_->setImage(RWGridCellStyle::badgeImage(), "TVBadge.png");
      partsView().addSubview(badgeView_);
    }
    return badgeView_;
  }
  const LabelRef& badgeLabel() {
    if (!badgeLabel_) {
      auto& badge = badgeView();
      // The label is a child of the badge view, so it moves and hides along with it.
      badgeLabel_ = plat::ui::View::make<plat::ui::Label>(badge->bounds());
      badgeLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
      badgeLabel_->setFont(plat::ui::Font::system(17, true));
      badgeLabel_->setTextColor(plat::image::Color{1, 1, 1, 1});
      badgeLabel_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
      badgeLabel_->setAdjustsFontSizeToFitWidth(true);
      // Lets a long text shrink from 17 points down to 8 before it is cut.
      badgeLabel_->setMinimumScaleFactor(8.0 / 17.0);
      badge->addSubview(badgeLabel_);
    }
    return badgeLabel_;
  }
  // Only makes the view. layoutSubviews adds it to the parts view, and only while the cell is
  // selected.
  const plat::ui::ViewRef& selectedWhitewashView() {
    if (!whitewash_) {
      whitewash_ = plat::ui::View::make<plat::ui::View>(Rect{});
      whitewash_->setOpaque(false);
      whitewash_->setBackgroundColor(plat::image::Color{1, 1, 1, 0.5});
    }
    return whitewash_;
  }
  const ImageViewRef& selectedBadgeView() {
    if (!selectedBadge_) {
      selectedBadge_ = plat::ui::View::make<plat::ui::ImageView>(Rect{{0, 0}, {29, 29}});
      selectedBadge_->setImage(RWGridCellStyle::namedImage("blue_circle_checkmark.png"), "blue_circle_checkmark.png");
      partsView().addSubview(selectedBadge_);
    }
    return selectedBadge_;
  }
  // These tell whether a part exists without making it, which calling its accessor would do.
  bool hasCloseBox() const { return closeBox_ != nullptr; }
  bool hasHighlightView() const { return highlightView_ != nullptr; }
  bool hasWorkingView() const { return workingView_ != nullptr; }
  bool hasSelectedBadge() const { return selectedBadge_ != nullptr; }
  bool hasWhitewash() const { return whitewash_ != nullptr; }

  // State.
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    if (textLabel_) textLabel_->setText(title_);
  }
  bool highlighted() const { return highlighted_; }
  bool isWorking() const { return working_; }
  void setWorking(bool working) {
    working_ = working;
    if (working) {
      workingView()->startAnimating();
    } else if (workingView_) {
      // The indicator exists only while the cell is working, so a later start makes a new one.
      workingView_->stopAnimating();
      workingView_->removeFromSuperview();
      workingView_.reset();
    }
    this->setNeedsLayout();
  }
  bool useMaskForHighlightView() const { return useMaskForHighlightView_; }
  void setUseMaskForHighlightView(bool use) {
    if (use == useMaskForHighlightView_) return;
    useMaskForHighlightView_ = use;
    // The two kinds of highlight are different views, so the old one is dropped and the next call
    // to highlightView() builds the right kind.
    discard(highlightView_);
  }
  bool showSelectionView() const { return showSelectionView_; }
  // Only stored; applyHighlighted and layoutSubviews read it when they next run.
  void setShowSelectionView(bool show) { showSelectionView_ = show; }
  const std::optional<plat::image::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<plat::image::Color> color) { borderColor_ = color; }
  int imageGravity() const { return imageGravity_; }
  void setImageGravity(int gravity) { imageGravity_ = gravity; }
  // Nothing hides the badge but a missing text; an empty one shows an empty badge.
  void setBadgeText(const std::optional<std::string>& text) {
    // Makes both the badge view and its label when needed, which is why the lines below can use
    // the members directly. That holds only if an overriding badgeView() stores its view in
    // badgeView_.
    badgeLabel()->setText(text.value_or(""));
    this->setNeedsLayout();
    badgeView_->setHidden(!text);
    badgeLabel_->setHidden(!text);
  }
  void setNewBadge(bool on) { setBadgeText(on ? std::optional<std::string>(RWGridCellStyle::newBadgeText()) : std::nullopt); }
  void setBadgeLabelNumber(std::optional<int64_t> number) {
    // Zero hides the badge just as a missing number does.
    setBadgeText(number && *number != 0 ? std::optional<std::string>(RWGridCellStyle::unwatchedText(*number))
                                        : std::nullopt);
  }
  bool hidesWhitewash() const { return hidesWhitewash_; }
  void setHidesWhitewash(bool hides) { hidesWhitewash_ = hides; }
  bool canDelete() const { return canDelete_; }
  void setCanDelete(bool can) {
    if (can == canDelete_) return;
    canDelete_ = can;
    // Outside editing the flag is only stored, and setEditingState reads it when editing begins.
    if (editing_) setShowCloseBox(can, closeBoxFades(false));
  }
  bool isEditing() const { return editing_; }
  bool isGrabbed() const { return grabbed_; }
  void setEditingState(bool editing, bool animated) {
    if (editing == editing_) return;
    // A grabbed cell may leave editing but not enter it.
    if (editing && grabbed_) return;
    editing_ = editing;
    // Uses the new editing_ value. A deletable cell that leaves editing while grabbed therefore
    // keeps its close box.
    setShowCloseBox(canDelete_ && (editing_ || grabbed_), closeBoxFades(animated));
    if (editing_) applyHighlighted(false);
    setJiggling(editing_ && jiggleWhenEditing_);
    this->setNeedsLayout();
  }
  // Fades the close box in or out ("fadeInCloseBox"); an absent box stays absent when hiding.
  void setShowCloseBox(bool show, bool animated) {
    // Avoids making a box merely to hide it. The recorded fade duration is left alone in this
    // case.
    if (!show && !closeBox_) return;
    auto& box = closeBox();
    plat::ui::ViewAnimation::animate(animated ? 0.2 : 0, [&] { box->setAlpha(show ? 1 : 0); });
    lastCloseBoxFade_ = animated ? 0.2 : 0;
  }
  double lastCloseBoxFadeDuration() const { return lastCloseBoxFade_; }
  // Whether editing and canDelete fade the close box, given the editing change's animated flag.
  virtual bool closeBoxFades(bool animated) const = 0;
  bool jiggleWhenEditing() const { return jiggleWhenEditing_; }
  void setJiggleWhenEditing(bool jiggle) {
    if (jiggle == jiggleWhenEditing_) return;
    jiggleWhenEditing_ = jiggle;
    // Takes effect at once on a cell that is already being edited.
    setJiggling(jiggle && editing_);
  }
  void setJiggling(bool on) {
    auto& layer = *this->layer();
    const bool hasPosition = layer.animation("JitterPosition") != nullptr;
    const bool hasTransform = layer.animation("JitterTransform") != nullptr;
    // Set before the animations are removed, so that a completion run by the removal finds
    // jiggling over and adds no further round.
    jiggling_ = on;
    if (on) {
      // Each animation is added only if absent, so turning jiggling on twice does not restart it.
      if (!hasPosition) addJitter("JitterPosition");
      if (!hasTransform) addJitter("JitterTransform");
    } else if (hasPosition || hasTransform) {
      layer.removeAnimation("JitterPosition");
      layer.removeAnimation("JitterTransform");
      // The jitter moves around the recorded point, so the layer is put back on it when the
      // movement stops.
      layer.setPosition(unjitterPoint_);
    }
  }
  bool isJiggling() const { return jiggling_; }
  Point unjitterPoint() const { return unjitterPoint_; }
  void setGrabbed(bool grabbed) {
    if (grabbed == grabbed_) return;
    grabbed_ = grabbed;
    // Hidden through its alpha and not discarded, so that letting go of the cell brings it back.
    if (highlightView_) highlightView_->setAlpha(grabbed ? 0 : 1);
    this->setAlpha(1);
    plat::ui::Transform3D t = this->transform();
    // Changes only the two scale entries and keeps the rest of the transform. A cell 100 points
    // wide is shown 125 wide while grabbed.
    t.m[0][0] = t.m[1][1] = grabbed ? 1.25 : 1.0;
    this->setTransform(t);
  }
  bool isEnlarged() const { return openSelected_; }
  virtual void setEnlargedSelectedState(bool enlarged) {
    openSelected_ = enlarged;
    // Sets the frames right here and does not wait for a layout pass, so that a caller can wrap
    // this call in an animation and have them move with it.
    imageView()->setFrame(enlargedImageRect(this->bounds()));
    if (textLabel_ && !textLabel_->text().empty()) textLabel_->setFrame(titleRectForBounds(this->bounds()));
    if (badgeView_) {
      layoutBadgeViewForImageFrame(imageView_->frame());
      partsView().bringSubviewToFront(badgeView_);
    }
  }

  // Layout hooks.
  virtual Size scaledImageSizeForBounds(const Rect& bounds) {
    const auto& image = imageView_ ? imageView_->image() : nullptr;
    // Without an image the whole bounds are used, so the rectangles derived from this stay
    // meaningful for an empty cell.
    if (!image) return bounds.size;
    return RWGridCellStyle::scaledImageSize(image->size(), bounds);
  }
  virtual Rect imageRectForBounds(const Rect& bounds) {
    // Gravity 4 keeps room for the title under the image. With bounds 160 high and a label 15
    // high, the image gets a box of 160 - 15 - 5 = 140; the 5 is the gap titleRectForBounds
    // leaves.
    if (imageGravity_ == 4) {
      const double t = textLabel_ ? textLabel_->bounds().size.height : 0;
      const Rect box{bounds.origin, {bounds.size.width, bounds.size.height - t - 5}};
      return RWGridCellStyle::imageRect(scaledImageSizeForBounds(box), box, 4);
    }
    return RWGridCellStyle::imageRect(scaledImageSizeForBounds(bounds), bounds, imageGravity_);
  }
  virtual Rect titleRectForBounds(const Rect& bounds) {
    // Follows the content and not the cell, so the title moves up under a short image. Reading the
    // font makes the label if there is none.
    const Rect content = contentRectForBounds(bounds);
    return {{0, content.origin.y + content.size.height + 5},
            {bounds.size.width, std::ceil(textLabel()->font().lineHeight())}};
  }
  // The image's place without enlargement. The title, selection frame, close box and check mark
  // are placed from it, while the badge and activity indicator follow the enlarged frame.
  virtual Rect contentRectForBounds(const Rect& bounds) { return imageRectForBounds(bounds); }
  Rect selectionFrame() { return contentRectForBounds(this->bounds()); }
  virtual void layoutBadgeViewForImageFrame(const Rect& f) {
    const Size s = badgeView_->frame().size;
    // Hangs the badge over the image's top right corner. For an image at (10, 20) that is 100 wide
    // and a badge of 30 by 30, x is 10 + 100 - 30 + 10 = 90 and y is 20 - 15 + 4 = 9.
    badgeView_->setFrame({{f.origin.x + f.size.width - RWGridCellStyle::roundHalfAway(s.width) + 10,
                           f.origin.y - RWGridCellStyle::roundHalfAway(s.height / 2) + 4},
                          s});
  }
  virtual void layoutBadgeLabelForBadgeViewBounds(const Rect& b) {
    if (!badgeLabel_) return;
    Rect r = b;
    // Moves the text up one point on screens with a scale of 1 or less.
    if (screenScale() <= 1) r.origin.y -= 1;
    badgeLabel_->setFrame(r);
  }
  virtual void layoutSelectedWhitewashView() {
    // Copies the image view's current frame, so it has to run after the image has been placed.
    // Without an image view there is nothing to cover.
    if (imageView_) selectedWhitewashView()->setFrame(imageView_->frame());
  }
  virtual void layoutSelectedBadgeViewWithContentFrame(const Rect& k) {
    auto& badge = selectedBadgeView();
    const Size s = badge->frame().size;
    // Sits 6 points inside the lower right corner. For content of 100 by 150 at the origin, the 29
    // point mark goes to (65, 115).
    badge->setFrame({{k.origin.x + k.size.width - s.width - 6, k.origin.y + k.size.height - s.height - 6}, s});
  }

  // How far the subviews overhang the cell (zero or negative).
  plat::ui::EdgeInsets snapshotEdgeInsets() const {
    const Rect b = this->bounds();
    double minX = b.origin.x, minY = b.origin.y, maxX = minX + b.size.width, maxY = minY + b.size.height;
    for (const auto& v : this->subviews()) {
      const Rect f = v->frame();
      minX = std::min(minX, f.origin.x);
      minY = std::min(minY, f.origin.y);
      maxX = std::max(maxX, f.origin.x + f.size.width);
      maxY = std::max(maxY, f.origin.y + f.size.height);
    }
    return {minY - b.origin.y, minX - b.origin.x, b.origin.y + b.size.height - maxY,
            b.origin.x + b.size.width - maxX};
  }
  virtual void prepareForSnapshot() {}
  virtual void cleanupAfterSnapshot() {}
  std::string description() const { return std::string(this->className()) + " Title:" + title_; }
  virtual void deleteConfirmationControlWasClicked() = 0;

  void layoutSubviews() override {
    Base::layoutSubviews();
    const Rect b = this->bounds();
    if (textLabel_ && !textLabel_->text().empty()) {
      // The title goes first because with gravity 4 the image's box depends on the label's height,
      // which this sets.
      const Rect t = titleRectForBounds(b);
      if (!(t == textLabel_->frame())) textLabel_->setFrame(t);
    }
    const Rect f = enlargedImageRect(b);
    // Goes through the accessor, so a layout pass makes the image view if there is none yet and
    // the steps below can rely on it.
    imageView()->setFrame(f);
    const Rect c = contentRectForBounds(b);
    if (highlightView_ && showSelectionView_) {
      highlightView_->setFrame(selectionFrame());
      // Each part raised from here on lands above those raised before it, so the order of these
      // blocks is the stacking order, with the activity indicator on top.
      partsView().bringSubviewToFront(highlightView_);
    }
    if (closeBox_ && editing_ && canDelete_) {
      // Centred near the content's top left corner, so part of the box hangs outside the image.
      closeBox_->setCenter({c.origin.x + 1, c.origin.y + 1.5});
      partsView().bringSubviewToFront(closeBox_);
    }
    if (badgeView_) {
      layoutBadgeViewForImageFrame(f);
      layoutBadgeLabelForBadgeViewBounds(badgeView_->bounds());
      partsView().bringSubviewToFront(badgeView_);
    }
    if (selected_) {
      if (!hidesWhitewash_) {
        layoutSelectedWhitewashView();
        // Added only when it is not already there. Its accessor ran just before, so whitewash_ is
        // set.
        if (selectedWhitewashView()->superview() != &partsView()) partsView().addSubview(whitewash_);
      }
      layoutSelectedBadgeViewWithContentFrame(c);
      partsView().bringSubviewToFront(selectedBadge_);
    }
    if (working_) {
      auto& w = workingView();
      const Size s = w->frame().size;
      // Centres the indicator on the image: for an image 100 wide at x = 0 and an indicator 20
      // wide, x is 100 - 50 - 10 = 40.
      w->setFrame({{f.origin.x + f.size.width - RWGridCellStyle::roundHalfAway(f.size.width / 2) -
                        RWGridCellStyle::roundHalfAway(s.width / 2),
                    f.origin.y + f.size.height - RWGridCellStyle::roundHalfAway(f.size.height / 2) -
                        RWGridCellStyle::roundHalfAway(s.height / 2)},
                   s});
      w->startAnimating();
      partsView().bringSubviewToFront(w);
    } else if (workingView_) {
      workingView_->stopAnimating();
    }
  }

  // A grabbed cell keeps its scale through a frame change and records nothing.
  void setFrame(const Rect& frame) override {
    if (grabbed_) {
      Base::setFrame(frame);
      return;
    }
    const plat::ui::Transform3D kept = this->transform();
    // A frame describes the view without ambiguity only when it has no transform, so the transform
    // is taken off, the frame set and the transform put back.
    this->setTransform(plat::ui::Transform3D());
    Base::setFrame(frame);
    this->setTransform(kept);
    // Read after the frame is set, so that stopping the jitter returns the cell to its new place
    // and not the old one.
    unjitterPoint_ = this->layer()->model().position;
  }

  // The close box first, so its overhang stays tappable.
  bool pointInside(Point p) const override {
    // Base::pointInside alone would reject points on the part of the box outside the cell. The
    // superview test is needed because insideCloseBox converts from it.
    if (closeBox_ && closeBox_->superview() && insideCloseBox(p)) return true;
    return Base::pointInside(p);
  }
  plat::ui::ViewRef hitTest(Point p) override {
    if (closeBox_ && closeBox_->superview() && !closeBox_->isHidden() && insideCloseBox(p)) return closeBox_;
    return Base::hitTest(p);
  }

 protected:
  void applyHighlighted(bool on) {
    highlighted_ = on;
    if (imageView_) imageView_->setHighlighted(on);
    if (!on) {
      // Dropping the view means the next highlight is built from the image the cell has by then.
      discard(highlightView_);
    } else if (showSelectionView_) {
      highlightView();
    }
    this->setNeedsLayout();
  }
  // Deselecting removes the highlight when the cell's own highlighted field is set.
  void applySelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    if (!selected && highlighted_) applyHighlighted(false);
    if (!selected) {
      // layoutSubviews adds these two while the cell is selected but does not take them away, so
      // it is done here.
      discard(selectedBadge_);
      discard(whitewash_);
    }
    this->setNeedsLayout();
  }
  bool gridSelected() const { return selected_; }
  // Puts the changing state back through the normal setters, so their side effects, such as
  // stopping the jitter, happen too. The views for image, title and badge are kept and only
  // emptied or hidden. Settings such as canDelete_, jiggleWhenEditing_ and the gravity keep their
  // values.
  void resetForReuse() {
    showSelectionView_ = false;
    if (imageView_) imageView_->setImage(nullptr);
    if (textLabel_) textLabel_->setText("");
    applyHighlighted(false);
    setWorking(false);
    // Has to come before the close box is discarded below, since leaving editing still works on
    // the box.
    setEditingState(false, false);
    this->setHidden(false);
    this->setTransform(plat::ui::Transform3D());
    setBadgeLabelNumber(std::nullopt);
    applySelected(false);
    // The call is virtual and may animate, and it makes an image view if none exists, so it is
    // skipped for a cell that is not enlarged.
    if (openSelected_) setEnlargedSelectedState(false);
    // Needed even after applySelected(false), which returns early on an unselected cell: an
    // accessor may have made these parts without a selection.
    discard(selectedBadge_);
    discard(whitewash_);
    discard(highlightView_);
    discard(closeBox_);
  }

  ImageViewRef imageView_, badgeView_;
  LabelRef textLabel_, badgeLabel_;
  std::shared_ptr<plat::ui::ActivityIndicatorView> workingView_;

 private:
  template <class V>
  static void discard(std::shared_ptr<V>& part) {
    if (!part) return;
    part->removeFromSuperview();
    part.reset();
  }
  static plat::image::ImageRef maskedImage(const plat::image::ImageRef& image, plat::image::Color color) {
    return RWGridCellStyle::maskedImage(image, color);
  }
  static double screenScale() { return RWGridCellStyle::screenScale(); }
  Rect enlargedImageRect(const Rect& b) {
    Rect f = imageRectForBounds(b);
    // Grows the frame by 13 on each side and shifts it down by 4. An image at (10, 20) of 100 by
    // 150 becomes (-3, 11) of 126 by 176.
    if (openSelected_) {
      f.origin.x -= 13;
      f.origin.y -= 13 - 4;
      f.size.width += 26;
      f.size.height += 26;
    }
    return f;
  }
  // Call only while the box exists and has a superview. The right and bottom edges count as
  // outside.
  bool insideCloseBox(Point p) const {
    const Rect f = closeBox_->frame();
    // The box's frame is in the parts view's coordinates, which sit at the cell's origin.
    const Rect inCell = closeBox_->superview()->convertRectTo(f, this);
    return p.x >= inCell.origin.x && p.x < inCell.origin.x + inCell.size.width && p.y >= inCell.origin.y &&
           p.y < inCell.origin.y + inCell.size.height;
  }
  // The completion keeps the bare key pointer for later rounds, so the key must be a string
  // literal or live as long as the cell.
  void addJitter(const char* key) {
    const bool position = std::string(key) == "JitterPosition";
    // Reads unjitterPoint_ anew for each round, so after a frame change the next round moves
    // around the new position.
    auto animation = position ? RWGridCellStyle::jitterPositionAnimation(unjitterPoint_)
                              : RWGridCellStyle::jitterTransformAnimation();
    // The next round when this one ends, while jiggling lasts.
    animation->completion = [this, key](bool finished) {
      // Goes on only after a round that ran to its end, and not when an animation is already under
      // the key, so rounds do not pile up. On an instant clock each round would end at once and
      // start the next without end.
      if (finished && jiggling_ && !plat::ui::UIClock::instant() && !this->layer()->animation(key)) addJitter(key);
    };
    this->layer()->addAnimation(animation, key);
  }

  std::string title_;
  plat::ui::ViewRef highlightView_, whitewash_;
  std::shared_ptr<plat::ui::Button> closeBox_;
  ImageViewRef selectedBadge_;
  std::optional<plat::image::Color> borderColor_;
  // The layer's resting position, written only by setFrame while the cell is not grabbed.
  // Jittering is centred on it and ends on it.
  Point unjitterPoint_;
  // 1 shows the image centred and unscaled, and 4 keeps room for the title; the value is also
  // handed to RWGridCellStyle::imageRect.
  int imageGravity_ = 0;
  bool useMaskForHighlightView_ = false, highlighted_ = false, working_ = false, showSelectionView_ = false;
  // The cell's own selection, changed only by applySelected; subclasses read it through
  // gridSelected().
  bool grabbed_ = false, editing_ = false, canDelete_ = false, jiggleWhenEditing_ = false, selected_ = false;
  bool hidesWhitewash_ = false, openSelected_ = false, jiggling_ = false;
  // Duration of the last close box change in seconds: 0.2 when faded, 0 when immediate.
  double lastCloseBoxFade_ = 0;
};
