/*
 * Shows the same episodes three times, one table section per cell class, below a podcast header.
 * The maker checks the podcast and passes on its uuid; viewDidLoad reads the podcast and its
 * episodes and builds the views, and viewWillAppear places them. The screen is data source and
 * delegate to the table and delegate to the header and the action controller. A held select goes
 * from the table's gesture recognizer to the focused cell and on to the action sheet.
 */
#include "podcasts/Source/Control/BWTVRowsScreen.h"

#include <algorithm>
#include <limits>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWTVSupport/GestureRecognizerRWTVAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/Control/BWTVScreenStyle.h"
#include "podcasts/Source/QTV/BWTVEpisodeActionController.h"
#include "podcasts/Source/QTV/BWTVEpisodeCell.h"
#include "podcasts/Source/QTV/BWTVEpisodePodcastCell.h"
#include "podcasts/Source/QTV/BWTVPodcastHeaderView.h"

PLAT_UI_REGISTER_CLASS(BWTVRowsScreen, "ViewController");

namespace {

// Indexed by section number, so the order here decides which cell class a section shows. It must
// agree with numberOfSections, numberOfRows and heightForRow.
constexpr const char* kSectionIds[] = {"BWTVEpisodeGenericCell", "BWTVEpisodeCell", "BWTVEpisodePodcastCell"};

}  // namespace

BWTVRowsScreen::BWTVRowsScreen(std::string podcastUuid, int64_t interfaceStyle)
    : podcastUuid_(std::move(podcastUuid)), style_(interfaceStyle) {
  actions_ = std::make_shared<BWTVEpisodeActionController>(this);
}

// The header and the table were given plain pointers to this screen, and the accessors hand out
// shared references that may outlive it, so the pointers are cleared here. Both members are null
// if the view was never loaded.
BWTVRowsScreen::~BWTVRowsScreen() {
  if (header_) header_->setDelegate(nullptr);
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setTableDelegate(nullptr);
  }
}

void BWTVRowsScreen::install() {
  BWScreenCommands::registerScreen("tv-rows", [](const std::vector<std::string>& args)
                                                  -> plat::StatusOr<plat::ui::ViewControllerRef> {
    constexpr const char* kUsage = "usage: show tv-rows PODCAST-UUID [dark|light]";
    auto style = BWTVScreenStyle::parse(args, kUsage);
    if (!style.ok()) return style.status();
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    std::optional<std::string> title;
    ctx->performAndWait([&] {
      // As an optional, title separates a podcast with an empty title from one that was not found.
      if (BWPodcast p = BWPodcast::podcastForUuid(*ctx, args[0])) title = p.title();
    });
    if (!title) return plat::notFoundError("no podcast with that uuid");
    auto screen = plat::ui::ViewController::make<BWTVRowsScreen>(args[0], *style);
    screen->setTitle(*title);
    return plat::ui::ViewControllerRef(screen);
  });
}

void BWTVRowsScreen::loadView() {
  setView(BWTVScreenStyle::makeRootView(style_));
}

void BWTVRowsScreen::viewDidLoad() {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  // Podcast and episodes are read in one block. The list is fetched just this once, so row indexes
  // stay valid for the life of the screen; without a podcast it stays empty and the sections have
  // no rows.
  ctx->performAndWait([&] {
    podcast_ = BWPodcast::podcastForUuid(*ctx, podcastUuid_);
    if (podcast_) episodes_ = podcast_.episodes();
  });
  // The page's header: the title and the tabs, on the first tab.
  header_ = std::make_shared<BWTVPodcastHeaderView>(podcast_, this);
  header_->setSelectedTab(tab_);
  header_->setPodcast(podcast_);
  header_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  table_ = std::make_shared<plat::ui::TableView>();
  table_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  table_->registerCell(kSectionIds[0], [](const std::string&) -> std::shared_ptr<plat::ui::TableViewCell> {
    return BWTVEpisodeGenericCell::create<BWTVEpisodeGenericCell>();
  });
  table_->registerCell(kSectionIds[1], [](const std::string&) -> std::shared_ptr<plat::ui::TableViewCell> {
    return BWTVEpisodeGenericCell::create<BWTVEpisodeCell>();
  });
  table_->registerCell(kSectionIds[2], [](const std::string&) -> std::shared_ptr<plat::ui::TableViewCell> {
    auto cell = BWTVEpisodeGenericCell::create<BWTVEpisodePodcastCell>();
    // The cell keeps the observation and the observation keeps this callback, so a strong pointer
    // here would form a cycle and the cell would never be freed.
    std::weak_ptr<BWTVEpisodePodcastCell> weakCell = cell;
    cell->setArtworkObservation(plat::LocalNotificationCenter::shared().addObserver(
        BWImageDownloader::kArtworkDidChangeNotification, [weakCell](const std::string&, const plat::ValueRef& info) {
          if (auto c = weakCell.lock()) c->artworkDidChange(info);
        }));
    return cell;
  });
  table_->setDataSource(this);
  table_->setTableDelegate(this);
  view()->addSubview(table_);
  // After the table, as on the page: the rows take the first focus.
  view()->addSubview(header_);
  table_->addGestureRecognizer(
      GestureRecognizerRWTVAdditions::recognizerWithTarget<plat::ui::LongPressGestureRecognizer>(
          [this](plat::ui::GestureRecognizer& r) {
            // A long press goes on to report further states until it is released; acting on the
            // first alone presents the sheet once per press.
            if (r.state() == plat::ui::GestureRecognizer::State::kBegan) presentActionsForFocusedRow();
          },
          GestureRecognizerRWTVAdditions::kPressTypeSelect));
}

void BWTVRowsScreen::viewWillAppear(bool) {
  // The view has its size by now.
  const plat::image::Rect b = view()->bounds();
  // With a view 1920 wide the header gets 1920 - 180 - 114 = 1626, and the table below gets 1920 -
  // 160 - 94 = 1666.
  const double headerWidth = b.size.width - kHeaderLeft - kHeaderRight;
  // The width is fixed and the height left unbounded, so the header reports the height it needs.
  const plat::image::Size fit = header_->sizeThatFits({headerWidth, std::numeric_limits<double>::infinity()});
  header_->setFrame(plat::image::makeRect(kHeaderLeft, 0, headerWidth, fit.height));
  // The gap is measured to the top of the row's capitals and not to the row's edge, so the space
  // above them in the cell is taken off. If the header were 200 high and that space 20, the table
  // would start at 200 + 50 - 20 = 230.
  const double tableTop = fit.height + kHeaderToTable - BWTVEpisodeCell::capHeightToTop();
  const plat::image::Rect table = plat::image::makeRect(kTableLeft, tableTop, b.size.width - kTableLeft - kTableRight,
                                                        std::max(0.0, b.size.height - tableTop));
  // This runs on each appearance, so the frame is set only when it has changed and the table is
  // not disturbed for nothing.
  if (table_->frame() != table) table_->setFrame(table);
}

// Walks up from the focused view to the first episode cell that has an episode. The walk ends at
// the table or, when focus is outside it, for instance on a header tab, at the top of the view
// tree; in both cases no sheet appears.
void BWTVRowsScreen::presentActionsForFocusedRow() {
  plat::ui::Window* window = view()->window();
  if (!window) return;
  auto focused = window->focusEngine().focusedView();
  for (plat::ui::View* v = focused.get(); v && v != table_.get(); v = v->superview()) {
    auto* cell = dynamic_cast<BWTVEpisodeGenericCell*>(v);
    if (!cell || !cell->episode()) continue;
    // The conditions are read for this episode now.
    actions_->setActionObject(cell->episode());
    // Has to follow setActionObject and come before presenting, or the sheet would offer actions
    // worked out for the row used before.
    actions_->reloadActions();
    actions_->presentAvailableActionsFromView(cell);
    return;
  }
}

// The action controller presents through its delegate, so its sheet appears over this screen.
void BWTVRowsScreen::presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                                           std::function<void()> completion) {
  present(controller, animated, std::move(completion));
}

int64_t BWTVRowsScreen::numberOfRows(plat::ui::TableView&, int64_t section) {
  // Each section repeats the full list: 12 episodes make 12 rows in each of the three sections, 36
  // in all. Any other section is empty.
  return section >= 0 && section < 3 ? int64_t(episodes_.size()) : 0;
}

std::shared_ptr<plat::ui::TableViewCell> BWTVRowsScreen::cellForRow(plat::ui::TableView& table,
                                                                    const plat::ui::IndexPath& indexPath) {
  // The section indexes kSectionIds unchecked, so it must be 0 to 2, which numberOfSections and
  // numberOfRows ensure for the table's own requests.
  auto cell = std::dynamic_pointer_cast<BWTVEpisodeGenericCell>(table.dequeueReusableCell(kSectionIds[indexPath.section]));
  // The cell is null if the dequeued one is not an episode cell. A row outside the list returns
  // its cell without setting an episode.
  if (cell && indexPath.row >= 0 && size_t(indexPath.row) < episodes_.size())
    cell->setEpisode(episodes_[size_t(indexPath.row)]);
  return cell;
}

std::optional<double> BWTVRowsScreen::heightForRow(plat::ui::TableView&, const plat::ui::IndexPath& indexPath) {
  // Only the last section has a height of its own; the generic rows share the height of
  // BWTVEpisodeCell.
  return indexPath.section == 2 ? BWTVEpisodePodcastCell::height() : BWTVEpisodeCell::height();
}
