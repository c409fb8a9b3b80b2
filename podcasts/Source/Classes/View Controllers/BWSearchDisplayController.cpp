/*
 * Searches the library while text is typed and lists the matches in a table under a search bar. A
 * text change waits in searchBarTextDidChange and ends in performSearch, which runs query_ and
 * reloads the table; the table callbacks then read the results back out of query_. expandedUuid_
 * names the one episode drawn open, and setExpandedEpisodeUuid keeps the rows in step with it. The
 * height of a collapsed episode row is cached for the current width and style, which the layout
 * pass supplies. Callbacks from reachability, text size, the keyboard and the search timer hold
 * the screen weakly, so a late one does nothing. Leaving the search, opening a podcast and
 * searching the store are left to the delegate.
 */
#include "podcasts/Source/Classes/View Controllers/BWSearchDisplayController.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TransitionCoordinator.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWSearchDisplayController, "ViewController");

using plat::image::Rect;
using plat::ui::IndexPath;

namespace {

// Height offered when a cell is measured, so that only the width limits it.
constexpr double kHuge = std::numeric_limits<double>::max();
// The all-unplayed queue of the episode's podcast, chosen by the person.
constexpr uint64_t kSectionTypeAllUnplayed = 1;
constexpr uint64_t kPlayReasonUser = 3;

// The result getters return references, so their empty answers need lists that outlive the call.
const std::vector<BWPodcast> kNoPodcasts;
const std::vector<BWEpisode> kNoEpisodes;

// The screen's view: the screen places the bar, the results and the dimmed
// area before the view lays out anything else. Adds "scrollEnabled" of the
// results to the dump, so a stopped list shows.
class SearchView : public plat::ui::View {
 public:
  explicit SearchView(BWSearchDisplayController* owner) : owner_(owner) {}
  void layoutSubviews() override { owner_->layoutSubviews(); }
  void describe(plat::Value::Dict& out) const override {
    plat::ui::View::describe(out);
    out["scrollEnabled"] = plat::Value::boolean(owner_->tableView().isScrollEnabled());
  }

 private:
  // A plain pointer back: the screen holds this view, so a shared one would make a cycle.
  BWSearchDisplayController* owner_;
};

}  // namespace

// Reachability holds its observers shared: this one reaches the screen
// weakly, on the main queue.
class BWSearchDisplayController::Relay : public BWReachabilityObserver {
 public:
  void reachabilityChangedFrom(bool, bool) override {
    plat::SerialQueue::main()->async([weak = screen] {
      if (auto s = weak.lock()) static_cast<BWSearchDisplayController&>(*s).reachabilityChanged();
    });
  }
  // Empty until viewDidLoad sets it; a reachability change before then finds no screen and is
  // dropped.
  std::weak_ptr<plat::ui::ViewController> screen;
};

BWSearchDisplayController::BWSearchDisplayController() : relay_(std::make_shared<Relay>()) {
  BWReachability::sharedInstance().addObserver(relay_);
}

BWSearchDisplayController::~BWSearchDisplayController() {
  BWReachability::sharedInstance().removeObserver(relay_);
  // The token is still 0 if the view never loaded, as viewDidLoad is what registers it.
  if (textSizeToken_) plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
  // The bar is handed out as a shared pointer and may outlive the screen, so its pointer back is
  // cleared.
  if (searchBar_) searchBar_->setDelegate(nullptr);
}

// Asking for view() loads the screen if needed, and viewDidLoad makes table_, so the reference is
// valid even before the screen is shown. Callers that must not cause a load check isViewLoaded
// first.
plat::ui::TableView& BWSearchDisplayController::tableView() {
  view();
  return *table_;
}

// Made on first use, so the bar can be asked for before the view loads. The width of 320 is a
// starting value that layoutSubviews replaces.
const std::shared_ptr<BWSearchBar>& BWSearchDisplayController::searchBar() {
  if (!searchBar_) {
    searchBar_ = plat::ui::View::make<BWSearchBar>(plat::image::makeRect(0, 0, 320, kBarHeight));
    searchBar_->setPlaceholder(RWLocalization::string("MY_PODCASTS_SEARCH_PLACEHOLDER"));
    searchBar_->setOpaque(true);
    searchBar_->setDelegate(this);
    // The field's own begin: the search begins (the answer is always yes).
    searchBar_->searchField()->addTarget(this, "begin", [this](plat::ui::Control&) {
      // Only setActive changes active_, so the delegate is told of every begin until the owner
      // marks the screen active.
      if (!active_ && delegate_) delegate_->searchDisplayControllerWillBeginSearch(*this);
    }, plat::ui::controlevent::kEditingDidBegin);
  }
  return searchBar_;
}

const std::shared_ptr<plat::ui::Label>& BWSearchDisplayController::noResultsLabel() {
  if (!noResults_) {
    noResults_ = plat::ui::View::make<plat::ui::Label>();
    noResults_->setFont(plat::ui::Font::system(17));
    noResults_->setTextColor(plat::image::Color{0, 0, 0, 1});
    noResults_->setBackgroundColor(std::nullopt);
    noResults_->setNumberOfLines(0);
    noResults_->setTextAlignment(plat::ui::TextAlignment::kCenter);
    noResults_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth |
                                    plat::ui::autoresizing::kFlexibleBottomMargin);
    noResults_->setText(RWLocalization::string("No Results"));
  }
  return noResults_;
}

// ---- View ----

void BWSearchDisplayController::loadView() {
  auto root = std::make_shared<SearchView>(this);
  root->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
  setView(root);
}

void BWSearchDisplayController::viewDidLoad() {
  relay_->screen = self();
  const auto& root = view();
  root->setBackgroundColor(std::nullopt);
  navigationItem().setRightBarButtonItem(plat::ui::BarButtonItem::withSystemItem(
      plat::ui::BarButtonItem::SystemItem::kCancel, [this](plat::ui::BarButtonItem&) { dismissSearch(); }));
  navigationItem().setTitleView(searchBar());

  table_ = plat::ui::View::make<plat::ui::TableView>(root->bounds(), plat::ui::TableViewStyle::kPlain);
  table_->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  table_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleHeight);
  dismissView_ = plat::ui::View::make<plat::ui::View>(root->bounds());
  dismissView_->setBackgroundColor(plat::image::Color{0, 0, 0, 0.7});
  dismissView_->addGestureRecognizer(
      std::make_shared<plat::ui::TapGestureRecognizer>([this](plat::ui::GestureRecognizer&) { dismissSearch(); }));
  // Added first, so it lies under the table. Both fill the area below the bar, so the dimming
  // shows, and can be tapped, at the sides of a table narrower than the screen.
  root->addSubview(dismissView_);
  root->addSubview(table_);
  root->addSubview(searchBar());
  table_->setDataSource(this);
  table_->setTableDelegate(this);
  // The toolkit's plain tables draw no separators to colour.
  table_->setTableFooterView(plat::ui::View::make<plat::ui::View>());

  std::weak_ptr<plat::ui::ViewController> weak = self();
  textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification, [weak](const std::string&, const plat::ValueRef&) {
        // The reload waits for its own turn on the main queue instead of running inside the
        // posting of the notification.
        plat::SerialQueue::main()->async([weak] {
          if (auto s = weak.lock()) static_cast<BWSearchDisplayController&>(*s).tableView().reloadData();
        });
      });
}

void BWSearchDisplayController::viewWillAppear(bool) {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // Each appearance makes a new observer, since viewWillDisappear unregisters the old one.
  keyboard_ = std::make_unique<BWKeyboardStateObserver>([weak](int32_t state, const plat::ValueRef& info) {
    if (auto s = weak.lock()) static_cast<BWSearchDisplayController&>(*s).keyboardStateChanged(state, info);
  });
}

void BWSearchDisplayController::viewDidAppear(bool) {
  visible_ = true;
  // The person came here to type: the field takes the keys at once.
  searchBar()->searchField()->becomeFirstResponder();
}

void BWSearchDisplayController::viewWillDisappear(bool) {
  // From here until the next viewDidAppear, reachabilityChanged leaves the table alone.
  visible_ = false;
  if (keyboard_) keyboard_->unregisterForNotifications();
}

void BWSearchDisplayController::layoutSubviews() {
  const auto& root = view();
  const Rect b = root->bounds();
  const double top = kBarHeight, bottom = 0;
  // The height stops at 0: a view 30 high, less than the bar's 44, gives an empty area and not one
  // of -14.
  const Rect content = plat::image::makeRect(b.origin.x, b.origin.y + top, b.size.width,
                                             std::max(0.0, b.size.height - (top + bottom)));
  const bool regular = traitCollection().horizontalSizeClass == plat::ui::SizeClass::kRegular;
  // A regular width of 1024 gives a table of 640, centred at x 192, with the bar right above it; a
  // compact 320 is used whole.
  const double width = regular ? std::min(b.size.width, kRegularTableWidth) : b.size.width;
  Rect frame = RWRectCenteredXInRectScale(plat::image::makeRect(0, content.origin.y, width, content.size.height),
                                          content, 0);
  table_->setFrame(frame);
  searchBar()->setFrame(plat::image::makeRect(frame.origin.x, b.origin.y, width, kBarHeight));
  // Must follow the table's setFrame, because the row height is worked out from the table's
  // bounds.
  setCellStyle(BWEpisodeLockup::styleForWidth(width, true));
  dismissView_->setFrame(content);
}

bool BWSearchDisplayController::isHorizontallyCompact() {
  return traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact;
}

void BWSearchDisplayController::viewWillTransitionToSize(plat::image::Size size,
                                                         plat::ui::TransitionCoordinator& coordinator) {
  ViewController::viewWillTransitionToSize(size, coordinator);
  // The sheets are reached through the visible cells, so they are closed before the reload below
  // can replace those cells.
  dismissActionSheetsAndPopovers();
  coordinator.animateAlongside([this](plat::ui::TransitionCoordinator&) { tableView().reloadData(); });
}

void BWSearchDisplayController::reachabilityChanged() {
  if (visible_) tableView().reloadData();
}

void BWSearchDisplayController::keyboardStateChanged(int32_t state, const plat::ValueRef& userInfo) {
  // Starts at zero, so an undocked keyboard, a missing frame or one that does not overlap the
  // table clears an earlier inset.
  plat::ui::EdgeInsets insets;
  if (state == BWKeyboardStateObserver::kDocked) {
    if (auto end = plat::ui::keyboardFrameEnd(userInfo)) {
      // The keyboard's frame is converted to the root view's coordinates, in which the table's
      // frame is already given; only then can the two be compared.
      const Rect k = view()->convertRectFrom(*end, nullptr), t = table_->frame();
      const double top = std::max(k.origin.y, t.origin.y);
      const double bottom = std::min(k.origin.y + k.size.height, t.origin.y + t.size.height);
      const bool across = k.origin.x < t.origin.x + t.size.width && t.origin.x < k.origin.x + k.size.width;
      // Only the covered part counts: a table from y 44 to 568 under a keyboard from 352 to 568
      // gets 568 - 352 = 216.
      if (across && bottom > top) insets.bottom = bottom - top;
    }
  }
  plat::ui::ViewAnimation::animate(0.25, [&] {
    table_->setContentInset(insets);
    table_->setScrollIndicatorInsets(insets);
  });
}

// ---- Search ----

void BWSearchDisplayController::searchBarTextDidChange(plat::ui::SearchBar&, const std::string& text) {
  // Older timers still fire but find a newer number. Typing "a", "ab", "abc" quickly from a fresh
  // screen takes 1, 2 and 3, and only the task holding 3 searches.
  const uint64_t mine = ++pendingSearch_;
  std::weak_ptr<plat::ui::ViewController> weak = self();
  plat::SerialQueue::main()->after(std::chrono::milliseconds(250), [weak, mine, text] {
    auto s = weak.lock();
    if (!s) return;
    auto& screen = static_cast<BWSearchDisplayController&>(*s);
    if (screen.pendingSearch_ == mine) screen.performSearch(text);
  });
}

void BWSearchDisplayController::performSearch(const std::string& text) {
  ++searches_;
  // Comes before the reload, while the cells that own open sheets are still the visible ones.
  dismissActionSheetsAndPopovers();
  // expandedUuid_ is kept across searches: it names an episode and not a row, so an episode that
  // matches again is drawn open wherever it now stands.
  query_.runQueryWithText(text);
  auto& table = tableView();
  table.reloadData();
  // Empty text also has no matches to report, but it counts as no search, so the label stays away.
  if (!text.empty() && podcastResults().empty() && episodeResults().empty()) {
    table.setScrollEnabled(false);
    const auto& label = noResultsLabel();
    if (label->superview() != &table) table.addSubview(label);
    // The store row exists whatever the results are, so its rect can always be used. With that row
    // at y 0 the label goes to y 80 and takes the row's height.
    Rect row = table.rectForRow({kStoreSection, 0});
    row.origin.y += kNoResultsOffset;
    label->setFrame(RWRectCenteredXInRectScale(row, table.bounds(), 0));
  } else {
    // Undoes the stop set by an earlier search without matches; without this the new results could
    // not be scrolled.
    table.setScrollEnabled(true);
    // Uses the field and not noResultsLabel(), which would make a label just to remove it.
    if (noResults_) noResults_->removeFromSuperview();
  }
}

// Null results, as opposed to empty ones, are turned into the shared empty list. Fetch the list
// again after a new query instead of keeping the reference.
const std::vector<BWPodcast>& BWSearchDisplayController::podcastResults() const {
  return query_.podcastResults() ? *query_.podcastResults() : kNoPodcasts;
}

const std::vector<BWEpisode>& BWSearchDisplayController::episodeResults() const {
  return query_.episodeResults() ? *query_.episodeResults() : kNoEpisodes;
}

// Only puts the keyboard away. The text change has already scheduled the search, and a pending one
// still runs.
void BWSearchDisplayController::searchBarSearchButtonClicked(plat::ui::SearchBar& bar) {
  static_cast<BWSearchBar&>(bar).searchField()->resignFirstResponder();
}

void BWSearchDisplayController::searchBarCancelButtonClicked(plat::ui::SearchBar& bar) {
  // The cast holds because this screen sets itself as delegate only on its own BWSearchBar.
  static_cast<BWSearchBar&>(bar).searchField()->resignFirstResponder();
  if (delegate_) delegate_->searchDisplayControllerWillEndSearch(*this);
}

// The screen does not close itself; without a delegate this does nothing.
void BWSearchDisplayController::dismissSearch() {
  if (delegate_) delegate_->searchDisplayControllerWillEndSearch(*this);
}

// ---- Table ----

int64_t BWSearchDisplayController::numberOfRows(plat::ui::TableView&, int64_t section) {
  switch (section) {
    case kStoreSection: return 1;
    case kPodcastSection: return int64_t(podcastResults().size());
    case kEpisodeSection: return int64_t(episodeResults().size());
    default: return 0;
  }
}

// The title is empty for a section without rows, so no heading stands over nothing.
std::string BWSearchDisplayController::titleForHeader(plat::ui::TableView&, int64_t section) {
  if (section == kPodcastSection && !podcastResults().empty()) return RWLocalization::string("Podcasts");
  if (section == kEpisodeSection && !episodeResults().empty()) return RWLocalization::string("Episodes Header");
  return {};
}

std::shared_ptr<plat::ui::TableViewCell> BWSearchDisplayController::cellForRow(plat::ui::TableView& table,
                                                                               const IndexPath& path) {
  // One identifier per section keeps reused cells of the right type; the static_cast to
  // BWPodcastTableViewCell below depends on it.
  const char* identifier = path.section == kStoreSection     ? kStoreCellIdentifier
                           : path.section == kPodcastSection ? kPodcastCellIdentifier
                                                             : kEpisodeCellIdentifier;
  auto cell = table.dequeueReusableCell(identifier);
  if (!cell) {
    if (path.section == kStoreSection)
      cell = plat::ui::View::make<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
    else if (path.section == kPodcastSection) {
      auto podcast = plat::ui::View::make<BWPodcastTableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
      podcast->init();
      cell = podcast;
    } else
      cell = plat::ui::View::make<BWEpisodeCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
  }
  auto white = plat::ui::View::make<plat::ui::View>();
  white->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  cell->setBackgroundView(white);
  if (path.section == kStoreSection) {
    cell->textLabel()->setText(RWLocalization::string("Search Vendora Store"));
    cell->setAccessoryType(plat::ui::TableViewCellAccessory::kDisclosureIndicator);
  } else if (path.section == kPodcastSection) {
    if (size_t(path.row) < podcastResults().size())
      static_cast<BWPodcastTableViewCell&>(*cell).updateWithPodcast(podcastResults()[size_t(path.row)]);
  } else if (auto* episodeCell = dynamic_cast<BWEpisodeCell*>(cell.get())) {
    const BWEpisode episode = episodeAt(path);
    episodeCell->setDelegate(this);
    if (episode) episodeCell->setEpisode(episode);
    episodeCell->setStyle(cellStyle_);
    episodeCell->actionController()->setDelegate(this);
    // Set both ways on purpose: a reused cell may have been open for another episode and has to be
    // closed here.
    episodeCell->setExpanded(episode && expandedUuid_ && episode.uuid() == *expandedUuid_);
  }
  return cell;
}

std::optional<double> BWSearchDisplayController::heightForRow(plat::ui::TableView& table, const IndexPath& path) {
  // No value leaves the height to the cells themselves; the rest of the method is for fixed
  // heights.
  if (BWEpisodeLockup::useSelfSizingCells()) return std::nullopt;
  if (path.section == kStoreSection) return plat::ui::TableView::kAutomaticDimension;
  const double width = table.bounds().size.width;
  if (path.section == kPodcastSection)
    return BWPodcastTableViewCell::sizeThatFitsWithLayoutMargins({width, kHuge}, plat::ui::EdgeInsets{}).height;
  const BWEpisode episode = episodeAt(path);
  if (episode && expandedUuid_ && episode.uuid() == *expandedUuid_) {
    // An open row's height depends on its episode, so a spare cell is measured. It must get the
    // same episode, style and expansion as in cellForRow, or the row's height will not fit what is
    // drawn.
    auto sizing = plat::ui::View::make<BWEpisodeCell>(plat::ui::TableViewCellStyle::kDefault, "FOR_SIZING_ONLY");
    sizing->setEpisode(episode);
    sizing->setStyle(cellStyle_);
    sizing->setExpanded(true);
    return sizing->sizeThatFits({width, kHuge}).height;
  }
  // Collapsed episode rows share one height, worked out again only when the width changes. A
  // change of style refreshes it through setCellStyle.
  if (width != fixedWidth_) {
    fixedWidth_ = width;
    fixedHeight_ = BWEpisodeCell::estimatedHeightForWidth(width, cellStyle_);
  }
  return fixedHeight_;
}

void BWSearchDisplayController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  table.deselectRow(path, true);
  if (path.section == kEpisodeSection) {
    selectedEpisodeAtIndexPath(path);
  } else if (path.section == kPodcastSection) {
    if (delegate_ && size_t(path.row) < podcastResults().size())
      delegate_->searchDisplayControllerDidSelectPodcast(*this, podcastResults()[size_t(path.row)]);
  } else if (path.section == kStoreSection && delegate_) {
    // The end of the search is reported before the store search. The text comes from the bar and
    // not from the last query, so letters typed within the delay are included.
    delegate_->searchDisplayControllerWillEndSearch(*this);
    delegate_->searchDisplayControllerDidStoreSearch(*this, searchBar()->text());
  }
}

// ---- Episodes ----

BWEpisode BWSearchDisplayController::episodeAt(const IndexPath& path) const {
  // A path outside the episode results gives an empty BWEpisode, which callers test as false.
  if (path.section != kEpisodeSection || path.row < 0 || size_t(path.row) >= episodeResults().size())
    return BWEpisode();
  return episodeResults()[size_t(path.row)];
}

void BWSearchDisplayController::selectedEpisodeAtIndexPath(const IndexPath& path) {
  const BWEpisode episode = episodeAt(path);
  if (episode) {
    const std::string uuid = episode.uuid();
    auto player = BWPlayerController::sharedInstance();
    // Both tests are needed: the current episode when paused fails isPlaying, so choosing it plays
    // it again and leaves it expanded instead of toggling.
    if (player && player->isPlayingEpisodeUuid(uuid) && player->isPlaying()) {
      toggleExpansionForEpisodeUuid(uuid);
    } else {
      playEpisodeAtIndexPath(path);
      setExpandedEpisodeUuid(uuid);
    }
  }
  // didSelectRow has already deselected the row; this covers callers that come here directly.
  tableView().deselectRow(path, false);
}

void BWSearchDisplayController::playEpisodeAtIndexPath(const IndexPath& path) {
  const BWEpisode episode = episodeAt(path);
  if (!episode) return;
  auto manifest = BWPodcastManifest::create(episode.uuid(), kSectionTypeAllUnplayed);
  // The process's player is made at its first use.
  auto player = BWPlayerController::sharedInstance();
  BWPlayerController& shared = player ? *player : BWPlayerController_QTV::installShared();
  shared.playManifest(manifest, kPlayReasonUser);
}

void BWSearchDisplayController::toggleExpansionForEpisodeUuid(const std::string& uuid) {
  if (expandedUuid_ && *expandedUuid_ == uuid)
    setExpandedEpisodeUuid(std::nullopt);
  else
    setExpandedEpisodeUuid(uuid);
}

// Moving from row 2 to row 5 reloads both and scrolls to 5; passing no uuid reloads row 2 alone.
// An episode outside the results has no row to reload, but its uuid is still stored.
void BWSearchDisplayController::setExpandedEpisodeUuid(const std::optional<std::string>& uuid) {
  if (uuid == expandedUuid_) return;
  std::vector<IndexPath> rows;
  const auto old = indexPathForEpisodeUuid(expandedUuid_);
  const auto now = indexPathForEpisodeUuid(uuid);
  if (old) rows.push_back(*old);
  if (now) rows.push_back(*now);
  // Has to be set before reloadRows, since cellForRow and heightForRow read it to decide which row
  // is open.
  expandedUuid_ = uuid;
  if (!isViewLoaded() || rows.empty()) return;
  auto& table = tableView();
  table.reloadRows(rows, plat::ui::TableViewRowAnimation::kFade);
  if (now) table.scrollToRow(*now, plat::ui::TableViewScrollPosition::kNone, true);
}

std::optional<IndexPath> BWSearchDisplayController::indexPathForEpisodeUuid(
    const std::optional<std::string>& uuid) {
  if (!uuid || uuid->empty()) return std::nullopt;
  const auto& episodes = episodeResults();
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  std::optional<IndexPath> found;
  // The uuids are read inside the library's main queue context. The call returns only once the
  // block has run, so capturing locals by reference holds.
  ctx->performAndWait([&] {
    for (size_t i = 0; i < episodes.size(); ++i)
      if (episodes[i].uuid() == *uuid) {
        found = IndexPath{kEpisodeSection, int64_t(i)};
        return;
      }
  });
  return found;
}

void BWSearchDisplayController::setCellStyle(uint64_t style) {
  // A fixedWidth_ of 0 means no height has been worked out yet, so the first call goes through
  // even when the style equals the initial 0.
  if (style == cellStyle_ && fixedWidth_ != 0) return;
  cellStyle_ = style;
  updateEstimatedRowHeight();
  reloadRowHeights();
}

void BWSearchDisplayController::updateEstimatedRowHeight() {
  const double width = tableView().bounds().size.width;
  fixedWidth_ = width;
  fixedHeight_ = BWEpisodeCell::estimatedHeightForWidth(width, cellStyle_);
}

// The empty update changes no rows; it makes the table ask for the heights again while the cells
// stay in place.
void BWSearchDisplayController::reloadRowHeights() {
  auto& table = tableView();
  table.beginUpdates();
  table.endUpdates();
}

void BWSearchDisplayController::dismissActionSheetsAndPopovers() {
  // tableView() would load the view, and a screen that never loaded has no cells to close.
  if (!isViewLoaded()) return;
  for (const auto& cell : tableView().visibleCells())
    if (auto* episodeCell = dynamic_cast<BWEpisodeCell*>(cell.get())) episodeCell->dismissActionSheetsAndPopovers();
}

void BWSearchDisplayController::updateActionSheetsAndPopovers() {
  if (!isViewLoaded()) return;
  for (const auto& cell : tableView().visibleCells())
    if (auto* episodeCell = dynamic_cast<BWEpisodeCell*>(cell.get())) episodeCell->updateActionSheetsAndPopovers();
}

void BWSearchDisplayController::cellMoreButtonTapped(BWEpisodeCell& cell, plat::ui::Button&) {
  // Opens the row but never closes it: for an episode already expanded, setExpandedEpisodeUuid
  // returns at once.
  if (const BWEpisode& episode = cell.episode()) setExpandedEpisodeUuid(episode.uuid());
}

void BWSearchDisplayController::cellDidChangeSize(BWEpisodeCell&) { reloadRowHeights(); }

// An action may have changed the episode, so the open cell is filled again in place, without a row
// reload. The row is looked up by uuid, because results may have moved since the sheet opened; if
// the episode is no longer listed, nothing happens.
void BWSearchDisplayController::didPerformActionInSheet(RWAction&) {
  auto at = indexPathForEpisodeUuid(expandedUuid_);
  if (!at) return;
  if (auto cell = tableView().cellForRow(*at)) {
    if (auto* episodeCell = dynamic_cast<BWEpisodeCell*>(cell.get())) {
      episodeCell->setEpisode(episodeAt(*at));
      episodeCell->setStyle(cellStyle_);
      episodeCell->setExpanded(true);
    }
  }
}
