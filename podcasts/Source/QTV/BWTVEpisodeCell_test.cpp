// The TV episode rows: their geometry as the dump shows it, at scales 1 and
// 2, the play-status marks by play state and background, the podcast row's
// focused artwork, and the bars while the player plays the row's episode.
#include "podcasts/Source/QTV/BWTVEpisodeCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/Control.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisodeArtwork.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"
#include "podcasts/Source/QTV/BWTVEpisodePodcastCell.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

namespace {

using plat::image::Rect;
using plat::ui::TableView;
using plat::ui::TableViewCell;
using plat::ui::View;

// The rows of a table, one class per section, each showing its episode.
class RowsSource : public plat::ui::TableViewDataSource, public plat::ui::TableViewDelegate {
 public:
  std::vector<std::vector<BWEpisode>> sections;  // generic, podcast list, unplayed list
  int64_t numberOfSections(TableView&) override { return int64_t(sections.size()); }
  int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(sections.at(size_t(s)).size()); }
  // Makes a new cell for each request and never dequeues one, so a test of reuse has to call
  // prepareForReuse itself. The section picks the class and must be 0, 1 or 2, otherwise no cell
  // is made for setEpisode below.
  std::shared_ptr<TableViewCell> cellForRow(TableView&, const plat::ui::IndexPath& ip) override {
    std::shared_ptr<BWTVEpisodeGenericCell> cell;
    if (ip.section == 0) cell = BWTVEpisodeGenericCell::create<BWTVEpisodeGenericCell>();
    if (ip.section == 1) cell = BWTVEpisodeGenericCell::create<BWTVEpisodeCell>();
    if (ip.section == 2) cell = BWTVEpisodeGenericCell::create<BWTVEpisodePodcastCell>();
    cell->setEpisode(sections.at(size_t(ip.section)).at(size_t(ip.row)));
    return cell;
  }
  std::optional<double> heightForRow(TableView&, const plat::ui::IndexPath& ip) override {
    return ip.section == 2 ? BWTVEpisodePodcastCell::height() : BWTVEpisodeCell::height();
  }
};

// The frames of a view's subtree in the screen's dump, by class, in tree order.
void framesIn(const plat::ValueRef& node, const std::string& cls, std::vector<Rect>& out) {
  if (!node || !node->is(plat::Kind::Dictionary)) return;
  if (auto c = node->entry("class"); c && c->str() == cls) {
    const auto& f = node->entry("frame")->elements();
    // Starts at zero, so a component absent from the dumped frame stays 0.
    double v[4] = {};
    for (size_t i = 0; i < 4 && i < f.size(); ++i) f[i]->numberAs(v[i]);
    out.push_back(plat::image::makeRect(v[0], v[1], v[2], v[3]));
  }
  // The search goes on below a match too, and a parent is added before its children. The tests
  // rely on this order when they index labels and images.
  if (auto subs = node->entry("subviews"))
    for (const auto& s : subs->elements()) framesIn(s, cls, out);
}

// The dump's node of the first view whose "episode" is the uuid and class the class.
plat::ValueRef rowNode(const plat::ValueRef& node, const std::string& cls, const std::string& uuid) {
  if (!node || !node->is(plat::Kind::Dictionary)) return nullptr;
  auto c = node->entry("class");
  auto e = node->entry("episode");
  // The uuid alone is not enough: the geometry test shows one episode in several sections, and the
  // class tells those rows apart.
  if (c && c->str() == cls && e && e->str() == uuid) return node;
  if (auto subs = node->entry("subviews"))
    for (const auto& s : subs->elements())
      if (auto found = rowNode(s, cls, uuid)) return found;
  return nullptr;
}

// Shares one podcast, one data source and one table among the helpers. A test makes episodes,
// calls show, then reads the cells through row, moving the focus with focus where needed. The
// table is given plain pointers to source, which is declared before it and therefore destroyed
// after it.
class RowsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    // The rows are main-thread views, so their episodes are made in the main-queue context.
    ctx = BWDB::sharedInstance().mainQueueContext();
  }
  void TearDown() override {
    // The table hangs in the main screen's window, which outlasts the test, so it has to be taken
    // out. It is null when show was never called, as after a skipped SetUp.
    if (table) table->removeFromSuperview();
  }
  BWEpisode episode(const std::string& title, bool isExplicit, const std::function<void(BWEpisode&)>& more = {}) {
    BWEpisode e;
    run([&] {
      // Made by the first call only; all later episodes of the test join the same podcast.
      if (!podcast) podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/rows.xml", "Harbour Hours");
      // Published three days before the clock's present, unless more changes it.
      e = bw_testing::makeEpisode(*ctx, podcast, title, plat::Clock::referenceNow() - 86400 * 3, 0);
      e.setBoolean("explicit", isExplicit);
      // Runs after the defaults and before the save, so a test can override any of them.
      if (more) more(e);
      save();
    });
    return e;
  }
  // Style 2 is the light screen and 1 the dark one, as the two focus tests use them.
  void show(std::vector<std::vector<BWEpisode>> sections, int64_t style = 2) {
    source.sections = std::move(sections);
    table = std::make_shared<TableView>(plat::image::makeRect(0, 0, 1000, 900));
    table->setOverrideInterfaceStyle(style);
    table->setDataSource(&source);
    table->setTableDelegate(&source);
    plat::ui::Screen::main().window()->addSubview(table);
    // Forces the layout now, so that the cells exist and have their frames when show returns.
    table->layoutIfNeeded();
  }
  template <typename T>
  std::shared_ptr<T> row(int64_t section, int64_t r) {
    // Null if the row has no cell or its cell is not a T, so callers assert the result before
    // using it.
    return std::dynamic_pointer_cast<T>(table->cellForRow({section, r}));
  }
  // Starts from wherever the engine puts the focus and moves down, at most 12 steps, until the
  // view has it. It can therefore reach only views at or below the starting point. The manual
  // clock is advanced after each move and once more at the end, before the caller looks at the
  // result.
  void focus(const std::shared_ptr<View>& view) {
    auto& engine = plat::ui::Screen::main().window()->focusEngine();
    engine.setNeedsFocusUpdate();
    engine.updateFocusIfNeeded();
    for (int i = 0; i < 12 && engine.focusedView() != view; ++i) {
      engine.move(plat::ui::Direction::kDown);
      clock.advance(1);
    }
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(engine.focusedView(), view);
    clock.advance(1);
  }

  plat::ManualClock clock;
  BWPodcast podcast;
  RowsSource source;
  std::shared_ptr<TableView> table;
};

// Geometry from the dump at the device's scale.
class RowGeometryTest : public RowsTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    // If the main traits already hold another scale, the case is skipped, since its expected
    // values would be rounded to the wrong pixel grid. The base SetUp has not run then.
    if (plat::ui::TraitCollection::main().displayScale != GetParam()) GTEST_SKIP() << "the scale was read before";
    RowsTest::SetUp();
  }
  // Rounds to the nearest device pixel: 7.25 becomes 7 at scale 1, and 7.5 at scale 2 because 14.5
  // rounds up to 15.
  double px(double v) const { return std::round(v * GetParam()) / GetParam(); }
  // Being a member, it supplies the scale before SetUp reads the traits.
  bw_testing::DeviceAnswers device_{{{"MainScreenScale", GetParam()}}};
};

TEST_P(RowGeometryTest, RowsPlaceTheirPartsAsStated) {
  BWEpisode plain = episode("Tides", false);
  BWEpisode rated = episode("Storm Warning", true);
  // The same episodes appear in the last two sections, with and without the badge, so each row
  // class is checked on equal data.
  show({{plain}, {plain, rated}, {plain, rated}});
  const double W = 1000;
  auto dump = plat::ui::Screen::main().dump()->entry("window");

  // Heights 70, 70 and 114, rows one under another.
  std::vector<Rect> rows;
  for (const char* cls : {"BWTVEpisodeGenericCell", "BWTVEpisodeCell", "BWTVEpisodePodcastCell"}) {
    std::vector<Rect> found;
    framesIn(dump, cls, found);
    ASSERT_FALSE(found.empty()) << cls;
    // The first match is enough, since rows of one class share one height.
    rows.push_back(found.front());
  }
  EXPECT_EQ(rows[0].size.height, 70);
  EXPECT_EQ(rows[1].size.height, 70);
  EXPECT_EQ(rows[2].size.height, 114);

  const plat::ui::Font title = BWTVEpisodeCell::titleFont(), body = BWTVEpisodeCell::pubDateFont();
  // Left edge of the space reserved for dates: the row's width less the right gap of 20 and the
  // widest date. The expected values are written as plain numbers, so a change to the cell's
  // constants shows up here.
  const double dateColumn = W - 20 - BWTVEpisodeCell::maxWidthOfPubDate();
  struct Expect {
    const char* what;
    std::string uuid;
    bool badge;
  } cases[] = {{"plain", plain.uuid(), false}, {"explicit", rated.uuid(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto node = rowNode(dump, "BWTVEpisodeCell", c.uuid);
    ASSERT_TRUE(node);
    std::vector<Rect> marks, labels, images;
    framesIn(node, "BWTVEpisodePlayStatusView", marks);
    framesIn(node, "Label", labels);
    framesIn(node, "ImageView", images);  // the dot, then the badge
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_EQ(images.size(), 2u);
    // (70 - 28) * 0.5 is 21, a whole number at both scales.
    EXPECT_EQ(marks[0], plat::image::makeRect(20, px((70 - 28) * 0.5), 28, 28));
    // The badge takes 34 from the title: its width of 24 and the gap of 10.
    const double titleEnd = dateColumn - 30 - (c.badge ? 34 : 0);
    const Rect& t = labels[0];
    EXPECT_EQ(t.origin.x, 68);
    EXPECT_DOUBLE_EQ(t.size.width, titleEnd - 68);
    // A title 41 high shows the rounding: 14.5 becomes 15 at scale 1 and stays 14.5 at scale 2.
    EXPECT_DOUBLE_EQ(t.origin.y, px((70 - t.size.height) * 0.5));
    if (c.badge) {
      EXPECT_EQ(images[1], plat::image::makeRect(titleEnd + 10, px((70 - 22) * 0.5), 24, 22));
      // The badge's right edge lies 30 points left of the date column.
      EXPECT_DOUBLE_EQ(dateColumn - (images[1].origin.x + images[1].size.width), 30);
    }
    const Rect& d = labels[1];
    // Only the right edge is fixed; the left one moves with the length of the date.
    EXPECT_DOUBLE_EQ(d.origin.x + d.size.width, W - 20);
    EXPECT_DOUBLE_EQ(d.origin.y, px((70 - d.size.height) * 0.5));
  }
  // The unplayed-list row: artwork 100 x 100 at (68, 7), text from 198, the
  // title and podcast block centred with the scaled gap between baselines.
  auto node = rowNode(dump, "BWTVEpisodePodcastCell", plain.uuid());
  ASSERT_TRUE(node);
  std::vector<Rect> labels, images;
  framesIn(node, "Label", labels);  // title, podcast, date
  framesIn(node, "ImageView", images);  // dot, artwork, badge
  ASSERT_EQ(labels.size(), 3u);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[1], plat::image::makeRect(68, 7, 100, 100));
  const Rect &tl = labels[0], &pl = labels[1];
  EXPECT_EQ(tl.origin.x, 198);
  EXPECT_EQ(pl.origin.x, 198);
  const plat::ui::Font& pf = body;
  const double gap = FontBWAdditions::bw_scaledValueForValue(pf, 40);
  // The block runs from the top of the title's capitals to the podcast label's baseline, with
  // descenders counted as positive distances. Example: a title 40 high with ascender 30, cap
  // height 22 and descender 10 gives 32. A gap of 40 and a podcast ascender of 28 add 2. A podcast
  // label 36 high with descender 8 adds 28, making 62.
  const double block = (tl.size.height - (title.ascender() - title.capHeight())) +
                       (gap - title.descender() - pf.ascender()) + pl.size.height - pf.descender();
  const double top = px((114 - block) * 0.5);
  // The label starts above its capitals by the ascender less the cap height. In the example above,
  // top is (114 - 62) * 0.5 = 26 and the label's y is 18.
  EXPECT_DOUBLE_EQ(tl.origin.y, top - (title.ascender() - title.capHeight()));
  // Baseline to baseline: the gap.
  const double titleBaseline = tl.origin.y + tl.size.height - title.descender();
  const double podcastBaseline = pl.origin.y + pf.ascender();
  // Compared with a tolerance because both baselines are sums of fractional font metrics.
  EXPECT_NEAR(podcastBaseline - titleBaseline, gap, 1e-9);
  // The text starts at 198, which is the artwork's x of 68, its width of 100 and a gap of 30. This
  // episode has no badge, so nothing more is taken off.
  EXPECT_DOUBLE_EQ(tl.size.width, ((W - 20) - BWTVEpisodePodcastCell::maxWidthOfPubDate()) - 30 - 198);
}

INSTANTIATE_TEST_SUITE_P(Scales, RowGeometryTest, ::testing::Values(1.0, 2.0));

TEST_F(RowsTest, TheDateColumnIsMeasuredOnceAndTitlesEndTogether) {
  // An episode 400 days old and one from now are chosen to give dates of different widths.
  BWEpisode a = episode("Old", false, [](BWEpisode& e) { e.setPubDate(plat::Clock::referenceNow() - 86400 * 400); });
  BWEpisode b = episode("New", false, [](BWEpisode& e) { e.setPubDate(plat::Clock::referenceNow()); });
  show({{}, {a, b}, {}});
  auto ra = row<BWTVEpisodeCell>(1, 0), rb = row<BWTVEpisodeCell>(1, 1);
  ASSERT_TRUE(ra && rb);
  // Guards the next check: were both dates equally wide, equal title ends would prove nothing
  // about the reserved column.
  EXPECT_NE(ra->durationLabel()->frame().size.width, rb->durationLabel()->frame().size.width);
  EXPECT_EQ(ra->titleLabel()->frame().origin.x + ra->titleLabel()->frame().size.width,
            rb->titleLabel()->frame().origin.x + rb->titleLabel()->frame().size.width);
  EXPECT_GT(BWTVEpisodeCell::maxWidthOfPubDate(), 0);
  // Plain rounding to whole points agrees with rounding to pixels at scale 1.
  EXPECT_EQ(BWTVEpisodeCell::capHeightToTop(), std::round((70 - BWTVEpisodeCell::titleFont().capHeight()) * 0.5));
}

TEST_F(RowsTest, MarksByPlayStateAndBackCataloguePlayhead) {
  // Returns a closure holding copies of both arguments, since it runs later, when the episode is
  // made.
  auto played = [](bool backCatalog, float playhead) {
    return [=](BWEpisode& e) {
      e.setPlayState(BWEpisode::kPlayed, true, 1);
      e.setBoolean("backCatalog", backCatalog);
      e.setPlayhead(playhead);
    };
  };
  // The last three cases share the played state and differ in the back-catalogue flag and
  // playhead. The pair at 15 and 15.5 pins the limit: 15 itself still gives the full dot, and
  // anything from 15.5 on that side gives the half one.
  const struct {
    const char* what;
    std::function<void(BWEpisode&)> state;
    const char* mark;
  } cases[] = {
      {"unplayed", [](BWEpisode& e) { e.setPlayState(BWEpisode::kUnplayed, true, 1); }, "badge_full_dot"},
      {"partly played", [](BWEpisode& e) { e.setPlayState(BWEpisode::kPartiallyPlayed, true, 1); }, "badge_half_dot"},
      {"back catalogue at 15 s", played(true, 15), "badge_full_dot_mask"},
      {"back catalogue at 15.5 s", played(true, 15.5), "badge_half_dot_mask"},
      {"played", played(false, 20), ""},
  };
  std::vector<BWEpisode> episodes;
  for (const auto& c : cases) episodes.push_back(episode(c.what, false, c.state));
  show({{}, episodes, {}});
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    auto r = row<BWTVEpisodeCell>(1, int64_t(i));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->playStatusView()->dotView()->imageName(), cases[i].mark);
    // The image must be missing exactly when the name is empty, so the two cannot drift apart.
    EXPECT_EQ(r->playStatusView()->image() == nullptr, std::string(cases[i].mark).empty());
    // A row without a mark still starts its title at x 68.
    EXPECT_EQ(r->titleLabel()->frame().origin.x, 68);
  }
  // The tinted marks: black at alpha 0.5 on a light screen.
  auto back = row<BWTVEpisodeCell>(1, 2);
  EXPECT_EQ(back->playStatusView()->image(),
            BWEpisodeArtwork::playStatusImageForDarkBackground(episodes[2], false));
}

TEST_F(RowsTest, OnADarkScreenAFocusedRowTurnsDarkAndSwapsItsTintedMark) {
  BWEpisode back = episode("Archive", false, [](BWEpisode& e) {
    e.setPlayState(BWEpisode::kPlayed, true, 1);
    e.setBoolean("backCatalog", true);
  });
  BWEpisode fresh = episode("Fresh", false);
  // The unplayed row comes first, so moving down to the second may take the focus through it.
  show({{}, {fresh, back}, {}}, 1);
  auto r = row<BWTVEpisodeCell>(1, 1);
  auto unplayed = row<BWTVEpisodeCell>(1, 0);
  ASSERT_TRUE(r && unplayed);
  EXPECT_EQ(r->titleLabel()->textColor(), ColorBWAdditions::white(1, 1));
  EXPECT_EQ(r->playStatusView()->image(), BWEpisodeArtwork::playStatusImageForDarkBackground(back, true));
  EXPECT_EQ(r->playStatusView()->barsTintColor(), (plat::image::Color{1, 1, 1, 0.4}));
  // Kept from before the focus moves, to show afterwards that this mark is not affected.
  const auto unplayedMark = unplayed->playStatusView()->image();
  focus(r);
  // The screen is still dark; it is the focus that makes the row count as light, and the text,
  // mark and bars below follow from that.
  EXPECT_FALSE(ViewBWTVAdditions::bw_isDarkBackground(*r));
  EXPECT_EQ(r->titleLabel()->textColor(), ColorBWAdditions::white(0, 1));
  EXPECT_EQ(r->playStatusView()->image(), BWEpisodeArtwork::playStatusImageForDarkBackground(back, false));
  EXPECT_EQ(r->playStatusView()->barsTintColor(), (plat::image::Color{0, 0, 0, 0.4}));
  EXPECT_EQ(unplayed->playStatusView()->image(), unplayedMark);  // the same dot either way
  EXPECT_EQ(unplayed->playStatusView()->dotView()->imageName(), "badge_full_dot");
  // The lift container's selected colour is the row's.
  auto lift = r->floatingView();
  ASSERT_TRUE(lift);
  EXPECT_EQ(lift->backgroundColorForState(plat::ui::controlstate::kSelected), (plat::image::Color{0, 0, 0, 0.2}));
}

TEST_F(RowsTest, OnALightScreenTheMarkKeepsItsImageWithFocus) {
  BWEpisode back = episode("Archive", false, [](BWEpisode& e) {
    e.setPlayState(BWEpisode::kPlayed, true, 1);
    e.setBoolean("backCatalog", true);
  });
  show({{}, {back}, {}}, 2);
  auto r = row<BWTVEpisodeCell>(1, 0);
  // On a light screen updateColors leaves the mark alone, and the text is black with the focus as
  // without it.
  const auto before = r->playStatusView()->image();
  focus(r);
  EXPECT_EQ(r->playStatusView()->image(), before);
  EXPECT_EQ(r->titleLabel()->textColor(), ColorBWAdditions::white(0, 1));
}

TEST_F(RowsTest, ThePodcastRowsArtworkFillsTheRowWhileFocused) {
  BWEpisode e = episode("Lighthouse", false);
  show({{}, {}, {e}});
  auto r = row<BWTVEpisodePodcastCell>(2, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->artworkView()->frame(), plat::image::makeRect(68, 7, 100, 100));
  const double textBefore = r->titleLabel()->frame().origin.x;
  EXPECT_EQ(r->podcastLabel()->text(), "Harbour Hours");
  focus(r);
  EXPECT_EQ(r->artworkView()->frame(), plat::image::makeRect(68, 0, 114, 114));
  // The artwork grows from 100 to 114 while its left edge stays at 68, so the text moves right by
  // the difference, from 198 to 212.
  EXPECT_EQ(r->titleLabel()->frame().origin.x - textBefore, 14);
  // The mark stays centred at (114 - 28) * 0.5 = 43, whatever the artwork does.
  EXPECT_EQ(r->playStatusView()->frame().origin.y, std::round((114 - 28) * 0.5));
  // An artwork notice for another podcast leaves the image; one for its own redraws it.
  const auto shown = r->artworkView()->image();
  // Cleared by hand so that a redraw can be seen: the foreign uuid must leave it null, and the
  // row's own must bring the first image back.
  r->artworkView()->setImage(nullptr);
  r->artworkDidChange(plat::Value::dictionary({{"uuid", plat::Value::string("another-podcast")}}));
  EXPECT_EQ(r->artworkView()->image(), nullptr);
  r->artworkDidChange(plat::Value::dictionary({{"uuid", plat::Value::string(e.podcastUuid())}}));
  EXPECT_EQ(r->artworkView()->image(), shown);
}

TEST_F(RowsTest, AReusedRowForgetsItsEpisode) {
  // Made explicit so that its badge is visible at first; a hidden badge after reuse then shows a
  // real change.
  BWEpisode e = episode("Reused", true);
  show({{}, {e}, {}});
  auto r = row<BWTVEpisodeCell>(1, 0);
  r->prepareForReuse();
  EXPECT_FALSE(r->episode());
  EXPECT_FALSE(r->isPlaying());
  EXPECT_TRUE(r->explicitIconView()->isHidden());
  EXPECT_EQ(r->titleLabel()->text(), "");
}

// The bars show only while the shared player plays the row's episode.
class PlayingRowsTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    PlayerResultsTest::SetUp();
    // The rows ask the shared player, so the fixture's controller is installed as that one, once
    // the base SetUp has run.
    BWPlayerController::setSharedInstace(controller);
  }
  void TearDown() override {
    if (table) table->removeFromSuperview();
    // Taken back before the base tears down, so that the shared instance does not keep pointing at
    // this test's controller.
    BWPlayerController::setSharedInstace(nullptr);
    PlayerResultsTest::TearDown();
  }
  RowsSource source;
  std::shared_ptr<TableView> table;
};

TEST_F(PlayingRowsTest, BarsOnlyWhileThePlayerPlaysThatEpisode) {
  // Only the uuids leave the block; the episodes are then fetched again from the library's
  // main-queue context, the one the rows use.
  std::string uuid, other;
  run([&] {
    auto p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/play.xml", "Playing");
    uuid = bw_testing::makeEpisode(*ctx, p, "Now", 1000, 0).uuid();
    other = bw_testing::makeEpisode(*ctx, p, "Later", 900, 0).uuid();
    save();
  });
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  BWEpisode now, later;
  main->performAndWait([&] {
    now = BWEpisode::episodeForUuid(*main, uuid);
    later = BWEpisode::episodeForUuid(*main, other);
  });
  auto item = std::make_shared<BWPlayerItem>(plat::media::testing::mediaFixture("medium.mp3"));
  // This uuid is what ties the playing item to the first row's episode.
  item->setEpisodeUuid(uuid);
  auto queue = BWItemListManifest::create({item});
  // Makes the item current before the queue is handed over, so the row's episode is the player's
  // current one even while paused.
  queue->setCurrentIndex(0);
  setQueue(queue);
  source.sections = {{now, later}, {now}, {}};
  table = std::make_shared<TableView>(plat::image::makeRect(0, 0, 1000, 600));
  table->setDataSource(&source);
  table->setTableDelegate(&source);
  plat::ui::Screen::main().window()->addSubview(table);
  table->layoutIfNeeded();
  auto row = std::dynamic_pointer_cast<BWTVEpisodeGenericCell>(table->cellForRow({0, 0}));
  ASSERT_TRUE(row);
  // The current item, paused: the dot.
  EXPECT_FALSE(row->isPlaying());
  engine->play();
  // Playback starts asynchronously, so the main loop runs until the controller reports it.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return controller->isPlaying(); }));
  // Setting the episode again makes the row read the player's state now, without depending on a
  // notification having reached it.
  row->setEpisode(now);
  EXPECT_TRUE(row->isPlaying());
  auto mark = row->playStatusView();
  EXPECT_TRUE(mark->dotView()->isHidden());
  // The bars must sit inside the mark as well as animate, taking the place of the hidden dot.
  ASSERT_EQ(mark->barsView()->superview(), mark.get());
  EXPECT_TRUE(mark->barsView()->isAnimating());
  // Another episode's row shows its dot.
  auto second = std::dynamic_pointer_cast<BWTVEpisodeGenericCell>(table->cellForRow({0, 1}));
  second->setEpisode(later);
  EXPECT_FALSE(second->isPlaying());
  // Stops playback before the fixture is torn down.
  engine->pause();
}

}  // namespace
