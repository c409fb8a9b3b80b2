/*
 * Shows a podcast's episodes as a table whose sections come from a data source that depends on the
 * selected tab. Look-ups turn table paths into sections and episodes, and answer with an empty
 * object, null or a not-found value when nothing matches. Changes reach the table through a small
 * forwarder: the opening call begins the table updates, each changed episode adds its row edits,
 * and the closing call refreshes headers and placeholder sections before it ends the updates.
 * These three callbacks do nothing while the user drives the change or before the view is loaded.
 * One overlay section has no episodes to show, and its single row depends on the state of the
 * whole list.
 */
#include "podcasts/Source/Classes/View Controllers/Podcasts Tab/Podcast Detail/BWPodcastSectionedDetailListController.h"

#include <algorithm>
#include <cctype>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"

PLAT_UI_REGISTER_CLASS(BWPodcastSectionedDetailListController, "BWEpisodeListViewController");

using plat::ui::IndexPath;
using plat::ui::TableViewRowAnimation;
using DS = BWPodcastDetailDataSource;

namespace {

constexpr uint64_t kPlayReasonUser = 3;

// Compares byte by byte, so letters outside ASCII generally have to match exactly. Sizes are
// checked first because std::equal reads as many bytes from b as a has. The unsigned parameters
// matter: std::tolower is undefined for negative values.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

// The data source holds its delegate weakly and the screen is not shared
// while it is made: a small object of its own stands in for it.
class BWPodcastSectionedDetailListController::Forwarder : public BWPodcastDetailDataSourceDelegate {
 public:
  // The owner is held as a plain pointer. That works because the owner also holds this object and
  // detaches it from the data source in its destructor.
  explicit Forwarder(BWPodcastSectionedDetailListController* owner) : owner_(owner) {}
  void sectionWillChangeContent(BWPodcastDetailEpisodeSection& s) override { owner_->sectionWillChangeContent(s); }
  void sectionDidChangeContent(BWPodcastDetailEpisodeSection& s) override { owner_->sectionDidChangeContent(s); }
  void episodeSectionDidChangeObject(BWPodcastDetailEpisodeSection& s, const BWEpisode& e,
                                     std::optional<plat::objectgraph::IndexPath> at,
                                     plat::objectgraph::ResultsChangeType t,
                                     std::optional<plat::objectgraph::IndexPath> to) override {
    owner_->episodeSectionDidChangeObject(s, e, at, t, to);
  }

 private:
  BWPodcastSectionedDetailListController* owner_;
};

// The data source is built from the member podcastUuid_, as the parameter has been moved from by
// then. The member must therefore stay declared before dataSource_.
BWPodcastSectionedDetailListController::BWPodcastSectionedDetailListController(std::string podcastUuid)
    : BWEpisodeListViewController(nullptr),
      podcastUuid_(std::move(podcastUuid)),
      dataSource_(std::make_shared<DS>(podcastUuid_)),
      forwarder_(std::make_shared<Forwarder>(this)) {
  dataSource_->setDelegate(forwarder_);
  setDisablesEditWhileRefreshing(false);
  setDisablesPullToRefreshWhileEditing(false);
}

// Detaches first, while the members still exist, so that no section change is forwarded to a
// controller that is being taken apart.
BWPodcastSectionedDetailListController::~BWPodcastSectionedDetailListController() { dataSource_->setDelegate({}); }

// The tab is set first, because the reload at the end fetches the sections of whichever tab is
// selected.
void BWPodcastSectionedDetailListController::switchToTab(uint64_t tab) {
  dataSource_->setSelectedTab(tab);
  refreshBarButtons();
  reloadData();
}

// The data source is reloaded before the table, which asks for its section and row counts from it.
// Before the view is loaded only the data is refreshed, and the table is left alone.
void BWPodcastSectionedDetailListController::reloadData() {
  dataSource_->reloadData();
  if (isViewLoaded()) plat::ui::ViewAnimation::performWithoutAnimation([&] { tableView().reloadData(); });
  updateListStateAnimated(false);
  if (isEditing()) updateMarkButtonsAndTitle();
}

void BWPodcastSectionedDetailListController::playEpisodeAtIndexPath(const IndexPath& path) {
  const BWResultsObject object = objectAtIndexPath(path);
  const SectionRef section = sectionForIndex(path.section);
  // A path outside the list gives an empty object, and nothing is played.
  if (!object.managedObject() || !section) return;
  // The manifest is made from the chosen episode and its section's type, so the same episode
  // picked in another section can give a different one.
  auto manifest = BWPodcastManifest::create(BWEpisode(object.managedObject()).uuid(), section->sectionType());
  // The process's player is made at its first use.
  auto player = BWPlayerController::sharedInstance();
  BWPlayerController& shared = player ? *player : BWPlayerController_QTV::installShared();
  shared.playManifest(manifest, kPlayReasonUser);
}

// ---- Look-ups ----

BWResultsObject BWPodcastSectionedDetailListController::objectAtIndexPath(const IndexPath& path) const {
  const SectionRef section = sectionForIndex(path.section);
  // A section with 5 episodes accepts rows 0 to 4. Negative rows are turned away before the cast
  // to an unsigned number.
  if (!section || path.row < 0 || uint64_t(path.row) >= section->episodeCount()) return {};
  return BWResultsObject(section->episodeAtIndex(uint64_t(path.row)).object());
}

// An episode can be listed in several sections. The result has at most one path for each, in
// section order.
std::vector<IndexPath> BWPodcastSectionedDetailListController::indexPathsForEpisode(const BWEpisode& episode) const {
  std::vector<IndexPath> out;
  const auto all = sections();
  for (size_t i = 0; i < all.size(); ++i)
    if (const uint64_t row = all[i]->indexOfEpisode(episode); row != BWPodcastDetailEpisodeSection::kNotFound)
      out.push_back({int64_t(i), int64_t(row)});
  return out;
}

std::optional<IndexPath> BWPodcastSectionedDetailListController::indexPathForObject(const BWResultsObject& object) const {
  if (!object.managedObject()) return std::nullopt;
  auto paths = indexPathsForEpisode(BWEpisode(object.managedObject()));
  if (paths.empty()) return std::nullopt;
  // Takes the topmost path when the episode is in more than one section.
  return paths.front();
}

BWPodcastSectionedDetailListController::SectionRef BWPodcastSectionedDetailListController::sectionForIndex(
    int64_t index) const {
  const auto& all = dataSource_->sections();
  // The data source may have no section list yet, so that is tested before the index. Callers get
  // null in each of these cases and must check for it.
  if (!all || index < 0 || uint64_t(index) >= all->size()) return nullptr;
  return (*all)[size_t(index)];
}

BWPodcastSectionedDetailListController::SectionRef BWPodcastSectionedDetailListController::sectionForType(
    uint64_t type) const {
  // If two sections had the same type, the first would win.
  for (const auto& s : sections())
    if (s->sectionType() == type) return s;
  return nullptr;
}

uint64_t BWPodcastSectionedDetailListController::indexForSection(const BWPodcastDetailEpisodeSection* section) const {
  // A null section gives the not-found value, so a failed look-up by type can be passed straight
  // in, as sectionIndexForType does.
  return section ? dataSource_->indexForSection(section) : DS::kNotFound;
}

uint64_t BWPodcastSectionedDetailListController::sectionIndexForType(uint64_t type) const {
  return indexForSection(sectionForType(type).get());
}

uint64_t BWPodcastSectionedDetailListController::sectionTypeForIndex(int64_t index) const {
  const SectionRef s = sectionForIndex(index);
  // The not-found value stands in for a type here, and callers compare it with the type they look
  // for without a separate check.
  return s ? s->sectionType() : DS::kNotFound;
}

// ---- State ----

bool BWPodcastSectionedDetailListController::hasItems() {
  for (const auto& s : sections())
    if (s->episodeCount() > 0) return true;
  return false;
}

// Counts only on the unplayed tab, where unplayed episodes can be spread over three section types.
// One episode in any of them is enough.
bool BWPodcastSectionedDetailListController::hasUnplayedEpisodes() const {
  if (selectedTab() != DS::kTabUnplayed) return false;
  for (uint64_t type : {DS::kSectionUnplayedLimited, DS::kSectionUnplayedLimitedByDate, DS::kSectionOtherEpisodes})
    if (const SectionRef s = sectionForType(type); s && s->episodeCount() > 0) return true;
  return false;
}

bool BWPodcastSectionedDetailListController::hasEpisodesToBeDeleted() const {
  if (selectedTab() != DS::kTabUnplayed) return false;
  const SectionRef s = sectionForType(DS::kSectionPlayedToBeDeleted);
  return s && s->episodeCount() > 0;
}

// Decides whether the overlay section has its one row. See numberOfRows.
bool BWPodcastSectionedDetailListController::hasEmptySection() const {
  return selectedTab() == DS::kTabUnplayed && hasOnlyToBeDeletedItems();
}

bool BWPodcastSectionedDetailListController::hasEpisodesInTheFeed() const {
  const SectionRef s = sectionForType(DS::kSectionFeed);
  return s && s->episodeCount() > 0;
}

std::string BWPodcastSectionedDetailListController::messageForEmptySection() const {
  return RWLocalization::string("PODCASTS_EMPTY_UNPLAYED");
}

std::shared_ptr<plat::ui::TableViewCell> BWPodcastSectionedDetailListController::createEmptySectionCell() {
  // The identifier given here is what configureCell later uses to recognise this cell.
  auto cell = plat::ui::View::make<BWNoContentTableViewCell>(kEmptySectionCellIdentifier);
  cell->init();
  cell->setMessage(messageForEmptySection());
  return cell;
}

// ---- Table ----

void BWPodcastSectionedDetailListController::describeTable(const plat::ui::TableView&, plat::Value::Dict& out) const {
  out["podcastDetailTab"] = plat::Value::int64(int64_t(selectedTab()));
  auto types = plat::Value::array();
  for (const auto& s : sections()) types->append(plat::Value::int64(int64_t(s->sectionType())));
  out["sectionTypes"] = types;
}

int64_t BWPodcastSectionedDetailListController::numberOfSections(plat::ui::TableView&) {
  return int64_t(sections().size());
}

int64_t BWPodcastSectionedDetailListController::numberOfRows(plat::ui::TableView&, int64_t section) {
  const SectionRef s = sectionForIndex(section);
  if (!s) return 0;
  // The overlay's row count comes from the state of the list, not from its own episodes. It can
  // change when another section does, which is why sectionDidChangeContent reloads this section
  // too.
  if (s->sectionType() == DS::kSectionEmptyOverlay) return hasEmptySection() ? 1 : 0;
  return int64_t(s->episodeCount());
}

std::optional<std::string> BWPodcastSectionedDetailListController::titleForSection(int64_t section) {
  const SectionRef s = sectionForIndex(section);
  if (!s) return std::nullopt;
  auto title = s->title();
  // An empty title counts as no title.
  if (title && title->empty()) return std::nullopt;
  return title;
}

bool BWPodcastSectionedDetailListController::canEditRow(plat::ui::TableView& table, const IndexPath& path) {
  // The overlay's row is a message and not an episode, so it can't be edited.
  if (sectionTypeForIndex(path.section) == DS::kSectionEmptyOverlay) return false;
  return BWEpisodeListViewController::canEditRow(table, path);
}

std::string BWPodcastSectionedDetailListController::reuseIdentifierForRow(const IndexPath& path) {
  // A separate identifier keeps the message cell from being reused for an episode, and the
  // reverse.
  if (sectionTypeForIndex(path.section) == DS::kSectionEmptyOverlay) return kEmptySectionCellIdentifier;
  return BWEpisodeListViewController::reuseIdentifierForRow(path);
}

std::shared_ptr<plat::ui::TableViewCell> BWPodcastSectionedDetailListController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  if (identifier == kEmptySectionCellIdentifier) return createEmptySectionCell();
  return BWEpisodeListViewController::newCellInstanceWithReuseIdentifier(identifier);
}

void BWPodcastSectionedDetailListController::configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& object,
                                                           const IndexPath& path) {
  if (cell.reuseIdentifier() == kEmptySectionCellIdentifier) {
    // The message was set when the cell was made, so only the inset is brought up to date.
    if (auto* empty = dynamic_cast<BWNoContentTableViewCell*>(&cell)) empty->setContentInset(layoutMargins());
    return;
  }
  // The base class gets only episode objects. For an empty object or one of another entity the
  // cell is left as it is.
  if (object.managedObject() && object.managedObject()->entity().name() == BWEpisode::kEntityName)
    BWEpisodeListViewController::configureCell(cell, object, path);
}

// ---- Following the sections ----

void BWPodcastSectionedDetailListController::sectionWillChangeContent(BWPodcastDetailEpisodeSection&) {
  // The same test guards the closing call, which ends these updates. Its answer has to stay the
  // same through a whole pass, or begin and end would not pair up.
  if (changeIsUserDriven() || !isViewLoaded()) return;
  tableView().beginUpdates();
}

void BWPodcastSectionedDetailListController::episodeSectionDidChangeObject(
    BWPodcastDetailEpisodeSection&, const BWEpisode&, std::optional<plat::objectgraph::IndexPath> indexPath,
    plat::objectgraph::ResultsChangeType type, std::optional<plat::objectgraph::IndexPath> newIndexPath) {
  if (changeIsUserDriven() || !isViewLoaded()) return;
  auto& table = tableView();
  using T = plat::objectgraph::ResultsChangeType;
  switch (type) {
    case T::kInsert:
      if (newIndexPath) table.insertRows({toUI(*newIndexPath)}, TableViewRowAnimation::kFade);
      break;
    case T::kDelete:
      if (indexPath) {
        const IndexPath at = toUI(*indexPath);
        // Fetched before the deletion, while the path still names this row. Afterwards the cell is
        // used to close any sheet or popover it had open.
        auto cell = table.cellForRow(at);
        table.deleteRows({at}, TableViewRowAnimation::kFade);
        if (auto* episodeCell = dynamic_cast<BWEpisodeCell*>(cell.get())) episodeCell->dismissActionSheetsAndPopovers();
      }
      break;
    case T::kMove:
      // A move is a deletion and an insertion without animation. Each half is skipped when its
      // path is missing.
      if (indexPath) table.deleteRows({toUI(*indexPath)}, TableViewRowAnimation::kNone);
      if (newIndexPath) table.insertRows({toUI(*newIndexPath)}, TableViewRowAnimation::kNone);
      break;
    case T::kUpdate: {
      if (!indexPath) break;
      const IndexPath at = toUI(*indexPath);
      const auto visible = table.indexPathsForVisibleRows();
      // Only a visible row is configured here. One that is off screen is configured when the table
      // next asks for its cell.
      if (std::find(visible.begin(), visible.end(), at) == visible.end()) break;
      if (auto cell = table.cellForRow(at)) configureCell(*cell, objectAtIndexPath(at), at);
      break;
    }
  }
}

void BWPodcastSectionedDetailListController::reloadPlaceholderSection(uint64_t type) {
  const uint64_t at = sectionIndexForType(type);
  // Not every set of sections includes the placeholder, and without it there is nothing to reload.
  if (at == DS::kNotFound) return;
  tableView().reloadSections({int64_t(at)}, TableViewRowAnimation::kFade);
}

void BWPodcastSectionedDetailListController::sectionDidChangeContent(BWPodcastDetailEpisodeSection& section) {
  if (changeIsUserDriven() || !isViewLoaded()) return;
  // The header and placeholder reloads come before endUpdates, so they land in the same table
  // update as the row changes.
  reloadSectionHeaderForSection(section);
  reloadPlaceholderSection(DS::kSectionEmptyOverlay);
  reloadPlaceholderSection(DS::kSectionDarkPlacard);
  tableView().endUpdates();
  if (section.episodeCount() > 0) {
    updateListStateAnimated(false);
  } else {
    // The delayed block holds a strong reference, so the controller lives until it has run, even
    // if the screen is closed within that half second. Only the list state waits when the section
    // is empty. The sheets and popovers below are updated at once.
    std::shared_ptr<plat::ui::ViewController> keep = self();
    plat::SerialQueue::main()->after(std::chrono::milliseconds(500), [keep] {
      static_cast<BWPodcastSectionedDetailListController&>(*keep).updateListStateAnimated(false);
    });
  }
  updateActionSheetsAndPopovers();
}

void BWPodcastSectionedDetailListController::reloadSectionHeaderForSection(BWPodcastDetailEpisodeSection& section) {
  const uint64_t at = indexForSection(&section);
  if (at == DS::kNotFound) return;
  auto header = std::dynamic_pointer_cast<BWTableSectionHeaderView>(tableView().headerViewForSection(int64_t(at)));
  const std::optional<std::string> title = section.title();
  const std::string text = header ? header->text() : std::string();
  // Case is ignored, so a header reading "UNPLAYED" for the title "Unplayed" is left alone. A
  // header with text whose section has lost its title is compared with an empty string and
  // reloaded. Without a header, or with an empty one, having a title is enough for a reload.
  const bool reload = !text.empty() ? !equalsIgnoringCase(text, title.value_or("")) : title.has_value();
  if (!reload) return;
  // Only an existing header can be reloaded by itself. Without one, or on interface idiom 2, the
  // whole section is reloaded, rows included.
  if (header && plat::device::interfaceIdiom() != 2)
    reloadHeaderForSection(int64_t(at));
  else
    tableView().reloadSections({int64_t(at)}, TableViewRowAnimation::kFade);
}
