/*
 * Stacks a podcast header over any child screen and places both by hand. The root view calls
 * layoutHeaderAndChild before its own layout, so a pass first measures the header and then gives
 * the child what is left. The child may come before or after the view loads:
 * setChildViewController links the controllers at once, and viewDidLoad adds the view of a child
 * set earlier.
 */
#include "podcasts/Source/Classes/View Controllers/BWPodcastHeaderContainerViewController.h"

#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Views/BWPodcastHeaderView.h"

PLAT_UI_REGISTER_CLASS(BWPodcastHeaderContainerViewController, "ViewController");

using plat::image::Rect;

namespace {

// Lays the container out before the subviews' own layout.
class ContainerRootView : public plat::ui::View {
 public:
  explicit ContainerRootView(BWPodcastHeaderContainerViewController* owner) : owner_(owner) {}
  void layoutSubviews() override {
    owner_->layoutHeaderAndChild();
    plat::ui::View::layoutSubviews();
  }

 private:
  BWPodcastHeaderContainerViewController* owner_;
};

}  // namespace

BWPodcastHeaderContainerViewController::BWPodcastHeaderContainerViewController(std::string podcastUuid)
    : podcastUuid_(std::move(podcastUuid)) {}

void BWPodcastHeaderContainerViewController::setChildViewController(plat::ui::ViewControllerRef child) {
  if (child_) {
    child_->willMoveToParentViewController(nullptr);
    // Asking for view() would load it, so a child never shown is left unloaded.
    if (child_->isViewLoaded()) child_->view()->removeFromSuperview();
    child_->removeFromParentViewController();
  }
  child_ = std::move(child);
  if (!child_) return;
  addChildViewController(child_);
  child_->didMoveToParentViewController(this);
  if (isViewLoaded()) {
    // Index 0 keeps the child under the header, the same order viewDidLoad gives.
    view()->insertSubview(child_->view(), 0);
    view()->setNeedsLayout();
  }
}

void BWPodcastHeaderContainerViewController::loadView() { setView(plat::ui::View::make<ContainerRootView>(this)); }

void BWPodcastHeaderContainerViewController::viewDidLoad() {
  plat::ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  headerView_ = plat::ui::View::make<BWPodcastHeaderView>(
      BWPodcast::artworkForPodcastUuid(podcastUuid_, 75, 75), podcastUuid_, Rect{}, false);
  headerView_->setHeaderMode(1);
  if (child_) view()->addSubview(child_->view());
  view()->addSubview(headerView_);
}

void BWPodcastHeaderContainerViewController::layoutHeaderAndChild() {
  if (!headerView_) return;
  const Rect b = view()->bounds();
  const Rect slice{b.origin, {b.size.width, kHeaderFirstHeight}};
  headerView_->setFrame(slice);
  headerView_->layoutIfNeeded();
  const double h = headerView_->bounds().size.height;
  headerView_->setFrame(Rect{slice.origin, {slice.size.width, h}});
  if (!child_) return;
  // The rest below the slice, moved up or down to start at the header's bottom.
  const double headerBottom = slice.origin.y + h, restTop = slice.origin.y + kHeaderFirstHeight;
  // For bounds of 320 x 568 at y 0 and a header that settles at 140, shift is 140 - 105 = 35: the
  // child starts at 140 and is 568 - 105 - 35 = 428 high.
  const double shift = headerBottom - restTop;
  child_->view()->setFrame(Rect{{b.origin.x, restTop + shift},
                                {b.size.width, b.size.height - kHeaderFirstHeight - shift}});
}
