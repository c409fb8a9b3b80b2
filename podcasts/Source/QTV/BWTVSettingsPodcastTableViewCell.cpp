/*
 * A table row for one podcast: square artwork at the left edge, the title, and an on/off text at
 * the right, with an optional pale layer over all of it. The state setters ignore unchanged values
 * and change only their own part, while layoutSubviews moves the labels the base class has placed.
 * Artwork comes from memory if it can; otherwise a default image stands in until the store
 * answers. One side length serves both the image request and the frame. Rows are reused, so each
 * late answer is checked against the key now shown.
 */
#include "podcasts/Source/QTV/BWTVSettingsPodcastTableViewCell.h"

#include "platform/ui/FocusAnimationCoordinator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewRWAdditions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

PLAT_UI_REGISTER_CLASS(BWTVSettingsPodcastTableViewCell, "TableViewCell");

// The style argument is ignored: the cell is made as kValue1 whatever the table passes, since the
// on/off text uses the detail label.
BWTVSettingsPodcastTableViewCell::BWTVSettingsPodcastTableViewCell(plat::ui::TableViewCellStyle,
                                                                   std::string reuseIdentifier)
    : TableViewCell(plat::ui::TableViewCellStyle::kValue1, std::move(reuseIdentifier)) {}

// The subviews are added after construction, so a cell made without this function has no artwork
// in its content view and no on/off text yet.
std::shared_ptr<BWTVSettingsPodcastTableViewCell> BWTVSettingsPodcastTableViewCell::create(
    const std::string& reuseIdentifier) {
  auto cell = plat::ui::View::make<BWTVSettingsPodcastTableViewCell>(plat::ui::TableViewCellStyle::kValue1,
                                                                     reuseIdentifier);
  cell->configureSubviews();
  return cell;
}

void BWTVSettingsPodcastTableViewCell::configureSubviews() {
  contentView()->addSubview(leftImageView());
  // Calls the label's setter directly, because setOn returns early when the value is unchanged and
  // would leave the text unset.
  setOnOffLabel(false);
  updateColors();
}

const std::shared_ptr<plat::ui::ImageView>& BWTVSettingsPodcastTableViewCell::leftImageView() {
  if (!leftImageView_) leftImageView_ = std::make_shared<plat::ui::ImageView>();
  return leftImageView_;
}

// Made on first use. Interaction is off so that the layer does not take input meant for the row
// beneath it.
const plat::ui::ViewRef& BWTVSettingsPodcastTableViewCell::dimView() {
  if (!dimView_) {
    dimView_ = std::make_shared<plat::ui::View>();
    dimView_->setBackgroundColor(plat::image::Color{1, 1, 1, 0.4});
    dimView_->layer()->setCornerRadius(kCornerRadius);
    dimView_->setUserInteractionEnabled(false);
  }
  return dimView_;
}

// The artwork's side: one point more than the content's height, so 66 gives 67. Before the first
// layout the height is 0 and a fixed side is used, so an image can be requested already.
double BWTVSettingsPodcastTableViewCell::offSetHeight() const {
  const double h = contentView()->bounds().size.height;
  return h > 0 ? h + 1 : kUnlaidArtworkSide;
}

void BWTVSettingsPodcastTableViewCell::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  setOnOffLabel(on);
}

// The two texts can differ in width, and layoutSubviews fits both labels to it, hence the new
// layout.
void BWTVSettingsPodcastTableViewCell::setOnOffLabel(bool on) {
  if (auto detail = detailTextLabel())
    detail->setText(RWLocalization::string(on ? "INCLUDE_PODCAST_ON" : "INCLUDE_PODCAST_Off"));
  setNeedsLayout();
}

void BWTVSettingsPodcastTableViewCell::setDim(bool dim) {
  if (dim == dim_) return;
  dim_ = dim;
  if (dim)
    contentView()->addSubview(dimView());
  else
    dimView()->removeFromSuperview();
}

void BWTVSettingsPodcastTableViewCell::updateWithPodcast(const BWPodcast& podcast) {
  updateImageForPodcast(podcast);
  textLabel()->setText(podcast.title());
  setNeedsLayout();
}

// Shows the artwork at once if it is in memory, else the default image followed by the loaded one.
void BWTVSettingsPodcastTableViewCell::updateImageForPodcast(const BWPodcast& podcast) {
  const double side = offSetHeight();
  const VQSize size{side, side};
  const std::string key = podcast.uuid();
  // Recorded before the return for a memory hit too, so an answer still on its way for the
  // previous podcast no longer matches.
  key_ = key;
  auto store = BWImageStore::defaultStore();
  const auto& view = leftImageView();
  if (auto image = store->imageInMemoryForKeySize(key, size)) {
    view->setImage(image, key);
    return;
  }
  // Replaces whatever the reused row showed, so the last podcast's artwork is not seen beside the
  // new title.
  view->setImage(store->imageForKeySize(BWConstants::kLibraryDefaultImageKey, size),
                 BWConstants::kLibraryDefaultImageKey);
  std::weak_ptr<BWTVSettingsPodcastTableViewCell> weak =
      std::static_pointer_cast<BWTVSettingsPodcastTableViewCell>(self());
  // The handler holds the cell weakly, so a pending load does not keep a discarded row alive.
  store->asyncImageForKeySize(key, size, 1, [weak, key](plat::image::ImageRef image, std::string answered) {
    auto cell = weak.lock();
    // A reused row shows another podcast by now: the late artwork is not its.
    if (!cell || !image || answered != key || cell->key_ != key) return;
    cell->leftImageView()->setImage(image, key);
  });
}

// The base class goes first: the label frames it sets are the starting point for the changes
// below.
void BWTVSettingsPodcastTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double a = offSetHeight();
  const double w = contentView()->bounds().size.width;
  const auto& art = leftImageView();
  const plat::image::Rect artFrame = plat::image::makeRect(0, 0, a, a);
  // The rounded mask is made for one size, so it is rebuilt when the frame changes or no mask
  // exists yet, and not on each layout.
  if (art->frame() != artFrame || !art->layer()->mask()) {
    art->setFrame(artFrame);
    ViewRWAdditions::setRoundedCornersRadius(*art, ViewRWAdditions::kTopLeft | ViewRWAdditions::kBottomLeft,
                                             kCornerRadius);
  }
  const plat::image::Rect t = textLabel()->frame();
  // The title gets what lies between the artwork and the on/off text, less a gap on each side.
  // With w = 1000, a = 67 and the text starting at 920, that is 853 - 2 * kGap.
  double width = w - (a + kGap);
  if (auto detail = detailTextLabel()) {
    // The on/off text hugs the right edge, as wide as it needs.
    const plat::image::Rect d = detail->frame();
    const double right = d.origin.x + d.size.width;
    // The text may shrink to its fitting width but does not grow past the width the base class
    // gave it; the right edge stays put.
    const double fit = std::min(d.size.width, detail->sizeThatFits({0, 0}).width);
    detail->setFrame(plat::image::makeRect(right - fit, d.origin.y, fit, d.size.height));
    width -= w - detail->frame().origin.x + kGap;
  }
  textLabel()->setFrame(plat::image::makeRect(a + kGap, t.origin.y, std::max(0.0, width), t.size.height));
  // Tests the field and not dimView(), which would create the layer in rows that were never
  // dimmed. Its height is the artwork's side, so it covers the artwork to its lower edge.
  if (dimView_) {
    const plat::image::Rect b = contentView()->bounds();
    dimView_->setFrame(plat::image::makeRect(b.origin.x, b.origin.y, b.size.width, a));
  }
}

// The colours change inside the coordinated animations, so they move together with the focus. The
// weak reference skips the change if the cell is gone by then.
void BWTVSettingsPodcastTableViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                                      plat::ui::FocusAnimationCoordinator& coordinator) {
  TableViewCell::didUpdateFocus(context, coordinator);
  std::weak_ptr<plat::ui::View> weak = self();
  coordinator.addCoordinatedAnimations([weak, this] {
    if (weak.lock()) updateColors();
  });
}
