/*
 * Shows podcasts as rows with a check mark and keeps the chosen uuids in a set reached through a
 * shared pointer. A tap goes through the base class, whose delegate changes the set, while the
 * row's mark is flipped here without a reload. The header switch instead fills a new set from the
 * library and disables the rows. The view is a table that asks its controller for side margins
 * before each layout, and the save delegate is called when the view is about to disappear.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWOnOffTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastPlaylistCell.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"
#include "platform/ui/Screen.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistSelectPodcastListViewController, "BWBasePodcastListViewController");

using plat::ui::View;

namespace {

// The sheet's table: the controller's margins are set before each layout.
class SheetTableView : public BWTableView {
 public:
  // The controller owns this table as its view, so a strong pointer back would keep both alive for
  // ever.
  SheetTableView(plat::image::Rect frame, std::weak_ptr<plat::ui::ViewController> owner)
      : BWTableView(frame), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    // The margins come first, so that the table lays its rows out at the narrowed width. The
    // static cast holds because loadView passes in its own controller.
    if (auto owner = owner_.lock()) static_cast<BWPlaylistSelectPodcastListViewController&>(*owner).viewWillLayoutSubviews();
    BWTableView::layoutSubviews();
  }

 private:
  std::weak_ptr<plat::ui::ViewController> owner_;
};

}  // namespace

// erase returns how many entries it removed: 1 means the uuid was chosen and is now out, 0 means
// it was not and is inserted. Two calls with the same uuid cancel out. The set is created on first
// use.
void BWPlaylistSelectPodcastListViewController::togglePodcastUuid(const std::string& uuid) {
  if (!podcastUuids_) podcastUuids_ = std::make_shared<UuidSet>();
  if (!podcastUuids_->erase(uuid)) podcastUuids_->insert(uuid);
}

void BWPlaylistSelectPodcastListViewController::updateAllPodcastsTo(bool on) {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (!on) return;
    auto podcasts = ManagedObjectContextBWAdditions::objectsInEntity(*ctx, BWPodcast::kEntityName,
                                                                      BWPodcastPredicate::predicateForAllPodcasts(), {});
    // Starting from an empty set makes each toggle an insertion; on the old set, podcasts already
    // chosen would be switched off. It is also a new object, so a holder of the earlier pointer
    // has to read podcastUuids() again.
    podcastUuids_ = std::make_shared<UuidSet>();
    for (const auto& p : podcasts) togglePodcastUuid(BWPodcast(p).uuid());
  });
  if (isViewLoaded()) tableView().reloadData();
  allPodcastsSelected_ = on;
}

// Measures from the container's bounds, not from the view's own frame, so repeated layouts do not
// shrink it further. A container 1000 points wide gives x 90 and width 820. Without a superview
// nothing changes.
void BWPlaylistSelectPodcastListViewController::viewWillLayoutSubviews() {
  const auto& v = view();
  if (!v->superview()) return;
  const plat::image::Rect b = v->superview()->bounds();
  const plat::image::Rect inset{{b.origin.x + kSideMargin, b.origin.y}, {b.size.width - 2 * kSideMargin, b.size.height}};
  // Set only when it differs, since this runs inside layout and a new frame can call for another
  // one.
  if (v->frame() != inset) v->setFrame(inset);
}

std::string BWPlaylistSelectPodcastListViewController::reuseIdentifierForRow(const IndexPath&) { return kCellIdentifier; }

std::shared_ptr<plat::ui::TableViewCell> BWPlaylistSelectPodcastListViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  auto cell = std::make_shared<BWPodcastPlaylistCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
  cell->init();
  return cell;
}

void BWPlaylistSelectPodcastListViewController::configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object,
                                                              const IndexPath&) {
  auto* row = dynamic_cast<BWPodcastPlaylistCell*>(&cell);
  if (!row || !object) return;
  const BWPodcast podcast(object);
  row->updateWithPodcast(podcast);
  // No set at all counts as nothing chosen.
  row->setAdded(podcastUuids_ && podcastUuids_->count(podcast.uuid()));
  row->badgeView()->setHidden(true);
  row->setEnabled(!allPodcastsSelected_);
}

void BWPlaylistSelectPodcastListViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  BWBasePodcastListViewController::didSelectRow(table, path);
  // A row without a visible cell gives null here and is skipped; configureCell sets its mark from
  // the set when it next appears.
  if (auto* row = dynamic_cast<BWPodcastPlaylistCell*>(table.cellForRow(path).get())) row->setAdded(!row->isAdded());
  table.deselectRow(path, true);
}

// The table itself is the controller's view. It starts at screen size and is narrowed once it has
// a superview.
void BWPlaylistSelectPodcastListViewController::loadView() {
  auto table = std::make_shared<SheetTableView>(plat::ui::Screen::main().bounds(), self());
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWPlaylistSelectPodcastListViewController::viewDidLoad() {
  BWBasePodcastListViewController::viewDidLoad();
  auto header = View::make<BWPodcastPlaylistSheetHeaderView>(
      plat::image::Rect{{0, 0}, {view()->bounds().size.width, BWTableViewCell::rowHeight()}});
  // The switch reads the flag only here, so setAllPodcastsSelected has to be called before the
  // view loads to show in the header.
  header->setOn(allPodcastsSelected_);
  // The header belongs to the table and the table to this controller; a strong capture would close
  // that circle.
  std::weak_ptr<ViewController> weak = self();
  header->setAction([weak](BWPodcastPlaylistSheetHeaderView&, bool on) {
    if (auto self = weak.lock()) static_cast<BWPlaylistSelectPodcastListViewController&>(*self).updateAllPodcastsTo(on);
  });
  tableView().setTableHeaderView(header);
  setTitle(RWLocalization::string("Add Podcasts"));
}

void BWPlaylistSelectPodcastListViewController::viewWillDisappear(bool animated) {
  BWBasePodcastListViewController::viewWillDisappear(animated);
  if (auto d = saveDelegate()) d->saveNewPlaylists();
}
