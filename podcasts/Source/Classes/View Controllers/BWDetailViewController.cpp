/*
 * Hosts an episode list and places a podcast header either in the root view above it or in its
 * table, as usePad() says at that moment. viewDidLoad builds both. Each layout pass of the root
 * view then comes back through viewDidLayoutSubviews, which moves the header between its two
 * places and sets the frames. Editing flows the other way: the list reports a change, and the
 * screen updates its bar item, its own delegate and the header.
 */
#include "podcasts/Source/Classes/View Controllers/BWDetailViewController.h"

#include "platform/device/Hardware.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWProgrammingError.h"

PLAT_UI_REGISTER_CLASS(BWDetailViewController, "ViewController");

using plat::image::Rect;

namespace {

// The toolkit has no did-layout hook on controllers: the root view calls it.
class DetailRootView : public plat::ui::View {
 public:
  explicit DetailRootView(BWDetailViewController* owner) : owner_(owner) {}
  void layoutSubviews() override {
    plat::ui::View::layoutSubviews();
    owner_->viewDidLayoutSubviews();
  }

 private:
  // A plain pointer: the controller must be alive whenever this view is laid out.
  BWDetailViewController* owner_;
};

}  // namespace

BWDetailViewController::BWDetailViewController() = default;

BWDetailViewController::~BWDetailViewController() = default;

bool BWDetailViewController::isHorizontallyCompact() const {
  return traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact;
}

bool BWDetailViewController::usePad() const { return !forcePhoneStyle_ && !isHorizontallyCompact(); }

// viewDidLoad calls this, so a subclass without an override raises as soon as its view loads.
std::shared_ptr<BWEpisodeListViewController> BWDetailViewController::newListController() {
  BW_RAISE("BWAbstractClass", "You can't use this class directly, subclass and override this method");
}

plat::image::Size BWDetailViewController::imageSize() const {
  return usePad() ? plat::image::Size{160, 160} : plat::image::Size{75, 75};
}

// A swipe on a row also counts as editing for the list, so it is ruled out here.
bool BWDetailViewController::showBottomToolbarInsteadOfDetailHeader() const {
  return isEditing() && list_ && !list_->inSwipeToDeleteMode();
}

// Only the first length after loading moves the table; later ones are just stored, so a layout
// pass doesn't undo the person's scrolling. A measured 0 counts as a length, since kNotMeasured is
// a tiny positive number.
void BWDetailViewController::setTopLayoutGuideLength(float length) {
  const bool first = topLayoutGuideLength_ == kNotMeasured;
  topLayoutGuideLength_ = length;
  if (first) adjustScrollViewOffset();
}

void BWDetailViewController::updateHeaderView() {
  if (!list_) return;
  auto& table = list_->tableView();
  if (!usePad() && headerView_) table.setScrollIndicatorInsets(table.contentInset());
  list_->updateMarkButtonsAndTitle();
}

void BWDetailViewController::layoutTopAndBottomButtonBars() {
  if (!list_) return;
  auto& table = list_->tableView();
  if (!headerView_ || usePad()) {
    // Clears the table's header only if it is ours, so the header isn't left in the table once the
    // wide style shows it in the root view.
    if (table.tableHeaderView() == headerView_) table.setTableHeaderView(nullptr);
    return;
  }
  const double w = view()->bounds().size.width;
  // The height depends on the width, so the header is measured at the view's width with
  // practically unlimited height, and gets its frame before the table takes it.
  const double h = headerView_->sizeThatFits({w, 1e9}).height;
  headerView_->setFrame(Rect{{0, 0}, {w, h}});
  headerView_->layoutIfNeeded();
  table.setTableHeaderView(headerView_);
  updateHeaderView();
}

void BWDetailViewController::adjustScrollViewOffset() {
  if (!list_ || !isViewLoaded()) return;
  auto& table = list_->tableView();
  if (usePad()) {
    table.setContentInset({});
    table.setContentOffset({0, 0});
  } else {
    // Inset and offset go together: with a length of 20 the content gets 20 points of space on top
    // and starts at offset -20, so its first line shows just below the guide.
    table.setContentInset({topLayoutGuideLength_, 0, 0, 0});
    table.setContentOffset({0, -double(topLayoutGuideLength_)});
  }
}

void BWDetailViewController::loadView() {
  // The class's own name, known once construction is over.
  setRestorationIdentifier(className());
  setView(plat::ui::View::make<DetailRootView>(this));
}

void BWDetailViewController::viewDidLoad() {
  plat::ui::ViewController::viewDidLoad();
  // Made before the list, because viewDidLayoutSubviews checks only list_ and then uses the header
  // unchecked. The header gets the image and uuid as they are now; the setters here only store
  // later values.
  headerView_ = plat::ui::View::make<BWPodcastHeaderView>(podcastImage_, podcastUuid_, Rect{}, forcePhoneStyle_);
  headerView_->setHeaderMode(detailHeaderMode());
  headerView_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  headerView_->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  headerView_->setDelegate(std::dynamic_pointer_cast<BWPodcastHeaderDelegate>(self()));

  list_ = newListController();
  addChildViewController(list_);
  view()->addSubview(list_->view());
  list_->didMoveToParentViewController(this);
  list_->setDelegate(std::dynamic_pointer_cast<BWEpisodeListViewControllerDelegate>(self()));

  behindNavView_ = std::make_shared<plat::ui::View>();
  behindNavView_->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  view()->addSubview(behindNavView_);
  view()->setBackgroundColor(plat::image::Color{1, 1, 1, 1});

  const double px = 1.0 / plat::device::mainScreenScale();
  separator_ = std::make_shared<plat::ui::View>(Rect{{0, 0}, {view()->bounds().size.width, px}});
  separator_->setBackgroundColor(ColorBWAdditions::cellSeparatorColor());

  if (usePad()) {
    view()->addSubview(headerView_);
  } else {
    layoutTopAndBottomButtonBars();
  }
  // Forgets any length stored during loading, so that the next layout pass positions the table
  // again.
  topLayoutGuideLength_ = kNotMeasured;
}

void BWDetailViewController::viewDidLayoutSubviews() {
  if (!list_) return;
  setTopLayoutGuideLength(measuredTopLayoutGuideLength());
  const double top = topLayoutGuideLength_;
  const Rect b = view()->bounds();
  if (usePad()) {
    // After a change from narrow to wide the header may still sit in the table or nowhere, so it
    // is brought back to the root view.
    if (headerView_->superview() != view().get()) view()->addSubview(headerView_);
    view()->bringSubviewToFront(headerView_);
    double h = 0;
    // The header is laid out at 190 points first and may change its own height; the second frame
    // keeps what it chose. If it settles at 170 with top 0 in a view 1024 high, the list starts at
    // 170 and is 854 high. Without animation the intermediate height is never seen moving.
    plat::ui::ViewAnimation::performWithoutAnimation([&] {
      headerView_->setFrame(Rect{{0, top}, {b.size.width, kWideHeaderFirstHeight}});
      headerView_->layoutIfNeeded();
      h = headerView_->bounds().size.height;
      headerView_->setFrame(Rect{{0, top}, {b.size.width, h}});
    });
    list_->view()->setFrame(Rect{{0, top + h}, {b.size.width, b.size.height - (top + h)}});
    const double sh = separator_->frame().size.height;
    separator_->setFrame(Rect{{0, top + h - sh}, {b.size.width, sh}});
    behindNavView_->setFrame(Rect{});
  } else {
    // Removed only from the root view: in the narrow style the table may already hold the header,
    // and it must stay there.
    if (headerView_->superview() == view().get()) headerView_->removeFromSuperview();
    plat::ui::ViewAnimation::performWithoutAnimation([&] { list_->view()->setFrame(b); });
  }
  // Comes last, when the list has its new frame.
  list_->scrollToLatestIfNeeded(true);
}

void BWDetailViewController::viewWillAppear(bool animated) {
  plat::ui::ViewController::viewWillAppear(animated);
  layoutTopAndBottomButtonBars();
}

void BWDetailViewController::viewWillTransitionToSize(plat::image::Size size,
                                                      plat::ui::TransitionCoordinator& coordinator) {
  plat::ui::ViewController::viewWillTransitionToSize(size, coordinator);
  layoutTopAndBottomButtonBars();
  adjustScrollViewOffset();
}

void BWDetailViewController::setEditing(bool editing, bool animated) {
  plat::ui::ViewController::setEditing(editing, animated);
  // Before the view loads there is no list to take a button from, so only the editing state
  // changes.
  if (!list_) return;
  navigationItem().setRightBarButtonItem(editing ? list_->doneButtonItem() : list_->editButtonItem(), animated);
}

void BWDetailViewController::detailListControllerDidChangeEditing(BWEpisodeListViewController& list, bool editing,
                                                                  bool animated) {
  setEditing(editing, animated);
  if (auto d = delegate()) d->detailViewControllerDidChangeEditing(*this, editing, animated);
  // A swipe leaves the stored value as it was.
  if (!list.inSwipeToDeleteMode()) headerHidden_ = editing;
  view()->setNeedsLayout();
  // This asks for the compact width, not usePad(), so a forced phone style on a wide screen skips
  // this part.
  if (isHorizontallyCompact() && headerView_) {
    updateHeaderView();
    headerView_->layoutIfNeeded();
    auto& table = list.tableView();
    table.setTableHeaderView(table.tableHeaderView());
    // True when not editing or during a swipe. In full editing it is false: the table header stops
    // autohiding and is disabled.
    const bool hides = !editing || list.inSwipeToDeleteMode();
    table.setTableHeaderAutohides(hides);
    headerView_->setDisabled(!hides);
  }
}
