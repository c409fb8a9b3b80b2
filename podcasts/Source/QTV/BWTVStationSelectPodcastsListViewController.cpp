/*
 * Fetches the library's podcasts once on load and shows them below a special first row that the
 * base class mixes in. The methods prefixed main_ therefore count podcast rows from 0, while the
 * table counts them from 1. Two pieces of state decide how a row looks: the all-podcasts flag and
 * the shared set of uuids. Flipping the flag reloads the table, whereas toggling a uuid changes
 * the set and one row. Disappearing calls save, which may put a new set in place before the
 * delegate hears of it.
 */
#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/QTV/BWTVSettingsPodcastTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWTVStationSelectPodcastsListViewController, "BWSpecialIndexPathTableViewController");

namespace {

// The table asks its controller to lay it out before its own layout.
class ChooserTable : public plat::ui::TableView {
 public:
  explicit ChooserTable(std::weak_ptr<plat::ui::ViewController> owner)
      : TableView(plat::image::Rect{{0, 0}, {1920, 1080}}, plat::ui::TableViewStyle::kGrouped),
        owner_(std::move(owner)) {}
  void layoutSubviews() override {
    // The weak pointer keeps the table from owning its own controller. The controller sets the
    // frame first, so that the base class then lays out the rows for the new width and not the old
    // one.
    if (auto o = owner_.lock()) static_cast<BWTVStationSelectPodcastsListViewController&>(*o).viewWillLayoutSubviews();
    TableView::layoutSubviews();
  }

 private:
  std::weak_ptr<plat::ui::ViewController> owner_;
};

}  // namespace

BWTVStationSelectPodcastsListViewController::BWTVStationSelectPodcastsListViewController()
    : BWSpecialIndexPathTableViewController(plat::ui::TableViewStyle::kGrouped) {}

void BWTVStationSelectPodcastsListViewController::loadView() {
  auto table = std::make_shared<ChooserTable>(self());
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWTVStationSelectPodcastsListViewController::viewDidLoad() {
  BWSpecialIndexPathTableViewController::viewDidLoad();
  setupFRC();
  setupIncludeAllCell();
}

void BWTVStationSelectPodcastsListViewController::setupFRC() {
  plat::objectgraph::FetchRequest request(BWPodcast::kEntityName);
  request.predicate = BWPodcastPredicate::predicateForAllPodcasts();
  request.sortDescriptors = BWLibrary::sortDescriptorsForAllPodcasts();
  auto frc = plat::objectgraph::FetchedResultsController::create(request, BWLibrary::sharedInstance().mainQueueContext());
  const plat::Status fetched = frc->performFetch();
  if (!fetched.ok()) {
    // Logged, not raised: the screen shows the special row alone.
    ErrorBWAdditions::logAndThrow(BWError::fromStatus(fetched), false, true);
    fetchFailed_ = true;
    return;
  }
  // Set on success only; podcastAt checks for a missing results controller and then returns an
  // empty podcast.
  setFrc(frc);
}

std::shared_ptr<plat::ui::TableViewCell> BWTVStationSelectPodcastsListViewController::includeAllCell() {
  auto cell = std::make_shared<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kValue1);
  cell->textLabel()->setText(RWLocalization::string("All Podcasts Button"));
  cell->detailTextLabel()->setText(
      RWLocalization::string(allPodcastsSelected_ ? "INCLUDE_PODCAST_ON" : "INCLUDE_PODCAST_Off"));
  return cell;
}

void BWTVStationSelectPodcastsListViewController::setupIncludeAllCell() {
  setSpecialPath({0, 0});
  // The controller itself is given these blocks, so they hold it weakly; a strong pointer would
  // form a cycle and keep the screen alive. Each call locks again and does nothing once the
  // controller is gone.
  std::weak_ptr<plat::ui::ViewController> weak = self();
  auto me = [weak] { return std::static_pointer_cast<BWTVStationSelectPodcastsListViewController>(weak.lock()); };
  setCellFor_specialPathBlock([me]() -> std::shared_ptr<plat::ui::TableViewCell> {
    auto s = me();
    return s ? s->includeAllCell() : nullptr;
  });
  setDidSelect_specialPathBlock([me] {
    auto s = me();
    if (!s) return;
    s->allPodcastsSelected_ = !s->allPodcastsSelected_;
    // A full reload, because the flag changes the look and focus of the podcast rows as well as
    // this row's text.
    s->tableView().reloadData();
  });
  setHeightForSpecialPath(kSpecialRowHeight);
}

// Expects a path that leaves out the special row. With 3 podcasts, rows 0 to 2 give a podcast; row
// 3, a negative row or another section gives an empty one, which callers must test before use.
BWPodcast BWTVStationSelectPodcastsListViewController::podcastAt(const IndexPath& path) const {
  if (!frc() || path.section != 0 || path.row < 0 || size_t(path.row) >= frc()->fetchedObjects().size()) return {};
  return BWPodcast(frc()->fetchedObjects()[size_t(path.row)]);
}

bool BWTVStationSelectPodcastsListViewController::toggleUuid(const std::string& uuid) {
  if (!podcastUuids_) podcastUuids_ = std::make_shared<UuidSet>();
  // erase returns the number of entries removed: 1 means the uuid was chosen and is now off, 0
  // means it still has to be added. The shared set is edited in place, so its other holders see
  // the change.
  if (podcastUuids_->erase(uuid)) return false;
  podcastUuids_->insert(uuid);
  return true;
}

std::shared_ptr<plat::ui::TableViewCell> BWTVStationSelectPodcastsListViewController::main_tableView_cellForRowAtIndexPath(
    plat::ui::TableView& table, const IndexPath&) {
  // The cast is null both when there is nothing to reuse and when the cell has another type. A
  // reused cell still carries its last podcast until main_configureCell_forRowAtIndexPath refills
  // it.
  if (auto reused = std::dynamic_pointer_cast<BWTVSettingsPodcastTableViewCell>(table.dequeueReusableCell(kCellIdentifier)))
    return reused;
  return BWTVSettingsPodcastTableViewCell::create(kCellIdentifier);
}

void BWTVStationSelectPodcastsListViewController::main_configureCell_forRowAtIndexPath(plat::ui::TableViewCell& cell,
                                                                                       const IndexPath& path) {
  auto* row = dynamic_cast<BWTVSettingsPodcastTableViewCell*>(&cell);
  BWPodcast podcast = podcastAt(path);
  if (!row || !podcast) return;
  row->updateWithPodcast(podcast);
  row->setDim(allPodcastsSelected_);
  row->setOn(allPodcastsSelected_ || (podcastUuids_ && podcastUuids_->count(podcast.uuid())));
}

void BWTVStationSelectPodcastsListViewController::main_tableView_didSelectRowAtIndexPath(plat::ui::TableView& table,
                                                                                         const IndexPath& path) {
  BWPodcast podcast = podcastAt(path);
  if (!podcast) return;
  const bool on = toggleUuid(podcast.uuid());
  // The table wants its own numbering back: podcast row 0 is table row 1.
  if (auto* row = dynamic_cast<BWTVSettingsPodcastTableViewCell*>(table.cellForRow(translateIndexPath(path)).get()))
    row->setOn(on);
}

void BWTVStationSelectPodcastsListViewController::save() {
  // Nothing was shown to choose from: the station stays as it was.
  if (fetchFailed_) return;
  if (allPodcastsSelected_) {
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    auto all = std::make_shared<UuidSet>();
    plat::Status fetched;
    ctx->performAndWait([&] {
      plat::objectgraph::FetchRequest request(BWPodcast::kEntityName);
      request.predicate = BWPodcastPredicate::predicateForAllPodcasts();
      auto objects = ctx->fetchObjects(request);
      // This return leaves only the block, so the error travels out through the status and is
      // checked after the wait.
      if (!objects.ok()) {
        fetched = objects.status();
        return;
      }
      for (const auto& o : *objects) all->insert(BWPodcast(o).uuid());
    });
    if (!fetched.ok()) {
      ErrorBWAdditions::logAndThrow(BWError::fromStatus(fetched), false, true);
      return;
    }
    // Swaps the pointer and leaves the old set's contents alone, so the result must be read
    // through podcastUuids(). It happens only after a complete fetch and before the delegate is
    // told.
    podcastUuids_ = all;
  }
  if (auto d = saveDelegate()) d->saveNewPlaylists();
}

void BWTVStationSelectPodcastsListViewController::viewWillDisappear(bool animated) {
  BWSpecialIndexPathTableViewController::viewWillDisappear(animated);
  save();
}

void BWTVStationSelectPodcastsListViewController::viewWillLayoutSubviews() {
  auto& table = tableView();
  if (auto* super = table.superview()) {
    const plat::image::Rect b = super->bounds();
    // A 1920 by 1080 superview at origin 0 gives x 90, y 60, width 1740 and height 1020: the list
    // runs to the bottom edge.
    const plat::image::Rect frame{{b.origin.x + kSideInset, b.origin.y + kTopInset},
                                  {b.size.width - 2 * kSideInset, b.size.height - kTopInset}};
    if (table.frame() != frame) table.setFrame(frame);
  }
  plat::ui::EdgeInsets inset = table.contentInset();
  if (inset.left != 0 || inset.right != 0) {
    inset.left = inset.right = 0;
    table.setContentInset(inset);
  }
  // The toolkit's tables have no layout margins to clear.
}
