// The podcast page's header and the episode list's header: the tab titles
// from the resolved delete-played setting, picks told to the delegate with a
// focus update, two-line titles, the fitting heights on the pixel grid at
// scales 1 and 2, the colours by interface style, and the list header's
// frames around its row of buttons.
#include "podcasts/Source/QTV/BWTVPodcastHeaderView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControlSegment.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"
#include "podcasts/Source/QTV/BWTVEpisodeActionController.h"
#include "podcasts/Source/QTV/BWTVEpisodeListHeaderView.h"

namespace {

using plat::image::Color;
using plat::image::Rect;
using plat::image::makeRect;

// Passed as the height to sizeThatFits so that the width is the one limit, and the height that
// comes back is what the content asks for.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
// Far longer than two lines at the 1000-point width used below, so the label has to cut it. Its
// first 80 characters still fill two lines. All of it is ASCII, so a cut by bytes cannot split a
// character.
constexpr const char* kLongTitle =
    "The Harbour Pilot's Almanac of Tides, Soundings, Channel Markers, Lighthouses and the Many Weathers of the "
    "Northern Approaches, Read Aloud Each Week";

// Collects the titles of all segments in order, so one comparison checks both the words and the
// number of segments.
std::vector<std::string> titles(const plat::ui::SegmentedControl& c) {
  std::vector<std::string> out;
  for (size_t i = 0; i < c.numberOfSegments(); ++i) out.push_back(c.titleForSegment(i));
  return out;
}

// Reads the colour's four components out of the attribute's array. Attributes without a colour
// give the default Color, which a test comparing against an expected colour then reports.
Color colorIn(const plat::text::Attributes& attributes) {
  auto it = attributes.find(plat::ui::kColorAttribute);
  if (it == attributes.end()) return {};
  double c[4] = {};
  for (size_t i = 0; i < 4; ++i) it->second->elements().at(i)->numberAs(c[i]);
  return {c[0], c[1], c[2], c[3]};
}

double bottom(const Rect& r) { return r.origin.y + r.size.height; }

// Records the picks in order and keeps duplicates, so a second report of the same tab shows as one
// more entry. The header holds it as a plain pointer, so it has to outlive any pick.
class Tabs : public BWTVPodcastHeaderViewDelegate {
 public:
  void podcastHeaderDidSwitchToTab(uint64_t tab) override { told.push_back(tab); }
  std::vector<uint64_t> told;
};

// A focusable view the window prefers over the header (it comes first).
class Stand : public plat::ui::View {
 public:
  using View::View;
  // Being focusable and first in the window, this view gets the focus back whenever an update is
  // resolved from the top. That makes a header's request visible as a focus that moves away.
  bool canBecomeFocused() const override { return true; }
};

// Checks the control alone, without header or podcast: the setting starts false, and a change of
// it renames segment 0 while "Feed" stays.
TEST(TVPodcastDetailsSectionControlTest, TheFirstTabFollowsTheSettingAndAnUnchangedValueTouchesNothing) {
  rw_testing::useBuildTreeMainBundle();
  BWTVPodcastDetailsSectionControl control;
  EXPECT_FALSE(control.deletePlayedEpisodes());
  EXPECT_EQ(titles(control), (std::vector<std::string>{"My Episodes", "Feed"}));
  control.setDeletePlayedEpisodes(true);
  EXPECT_EQ(titles(control), (std::vector<std::string>{"Unplayed", "Feed"}));
  // A title written by hand acts as a marker: if setting the same value again rewrote the titles,
  // "Elsewhere" would turn back into "Unplayed".
  control.setTitle("Elsewhere", 0);
  control.setDeletePlayedEpisodes(true);
  EXPECT_EQ(control.titleForSegment(0), "Elsewhere");
  // A real change does write the title again, over the marker.
  control.setDeletePlayedEpisodes(false);
  EXPECT_EQ(titles(control), (std::vector<std::string>{"My Episodes", "Feed"}));
}

// Gives each test a saved podcast in the main queue context, the main screen's window and a
// delegate that records picks. Views put in the window belong in shown, so that they are taken out
// afterwards.
class PodcastHeaderTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    main = BWDB::sharedInstance().mainQueueContext();
    podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/header.xml", "Harbour Hours");
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    window = plat::ui::Screen::main().window();
  }
  // The window comes from the main screen and outlives the test. A view left in it would take part
  // in the layout and focus search of the tests that follow.
  void TearDown() override {
    for (const auto& v : shown) v->removeFromSuperview();
  }
  // Hands the podcast over a second time through setPodcast, because the constructor shows no
  // title. The header is then sized to its own fitting height at the given width, and laid out at
  // once so that callers can read the frames.
  std::shared_ptr<BWTVPodcastHeaderView> showHeader(double width = 1000) {
    auto h = std::make_shared<BWTVPodcastHeaderView>(podcast, &tabs);
    h->setPodcast(podcast);
    const auto fit = h->sizeThatFits({width, kUnbounded});
    h->setFrame(makeRect(100, 100, fit.width, fit.height));
    window->addSubview(h);
    shown.push_back(h);
    window->layoutIfNeeded();
    return h;
  }
  // Asks for an update and carries it out at once, so the result is the view the window prefers
  // now and not the one that had the focus before.
  std::shared_ptr<plat::ui::View> focusAfterUpdate() {
    window->focusEngine().setNeedsFocusUpdate();
    window->focusEngine().updateFocusIfNeeded();
    return window->focusEngine().focusedView();
  }

  std::shared_ptr<BWManagedObjectContext> main;
  BWPodcast podcast;
  std::shared_ptr<plat::ui::Window> window;
  std::vector<std::shared_ptr<plat::ui::View>> shown;
  Tabs tabs;
};

// Covers what the two constructors leave unset, then the title of the first tab for each mix of
// podcast setting and application default.
TEST_F(PodcastHeaderTest, TheFirstTabFollowsThePodcastsResolvedSettingWithoutMovingTheSelection) {
  // Made with the podcast, the header only keeps it: the page hands it over after each reload.
  BWTVPodcastHeaderView kept(podcast, &tabs);
  EXPECT_EQ(kept.podcast(), podcast);
  EXPECT_EQ(kept.titleLabel()->text(), "");
  EXPECT_EQ(titles(*kept.sectionControl()), (std::vector<std::string>{"My Episodes", "Feed"}));
  BWTVPodcastHeaderView plain;
  EXPECT_FALSE(plain.podcast());
  EXPECT_EQ(plain.delegate(), nullptr);

  auto header = showHeader();
  // Selects the tab that is not the first, so that a reset of the selection by setPodcast would
  // show in the loop.
  header->setSelectedTab(1);
  const struct {
    int64_t stored;      // the podcast's own setting, or the default sentinel
    bool defaultValue;   // the application's default
    const char* first;
  } cases[] = {
      {1, false, "Unplayed"},
      {0, true, "My Episodes"},
      {BWPodcast::kDefaultSetting, true, "Unplayed"},
      {BWPodcast::kDefaultSetting, false, "My Episodes"},
  };
  // In the first two rows the podcast's own value and the default disagree, and the podcast's
  // wins: 1 with default false gives "Unplayed", 0 with default true gives "My Episodes". The last
  // two rows store the sentinel, so the default decides. Neighbouring rows expect different titles
  // unless the source of the value changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Both values are stored before setPodcast, since the setting is resolved when the podcast is
    // handed over; a later change would not reach the tab by itself.
    BWUserDefaults::setInteger("BWPodcastDeletePlayedEpisodesDefaultKey", c.defaultValue);
    podcast.setDeletePlayedEpisodes(c.stored);
    header->setPodcast(podcast);
    EXPECT_EQ(header->titleLabel()->text(), "Harbour Hours");
    EXPECT_EQ(titles(*header->sectionControl()), (std::vector<std::string>{c.first, "Feed"}));
    EXPECT_EQ(header->selectedTab(), 1u);
  }
  // Neither setSelectedTab nor setPodcast counts as a pick, so the delegate has heard nothing.
  EXPECT_TRUE(tabs.told.empty());
}

// Follows the focus between a view above the header and the two segments. Each press is checked
// for three results: the told tab, the selection and the request for a focus update.
TEST_F(PodcastHeaderTest, APickTellsTheDelegateEvenForTheShownTabAndAsksForAFocusUpdate) {
  // The stand ends at y = 80 and the header starts at 100, so a move down leads from it into the
  // control. Index 0 puts it before the header in the window's order of preference.
  auto stand = plat::ui::View::make<Stand>(makeRect(100, 20, 200, 60));
  window->insertSubview(stand, 0);
  shown.push_back(stand);
  auto header = showHeader();
  header->setSelectedTab(0);
  const auto& segments = header->sectionControl()->segments();
  // The header is focusable only through its control, whose selected segment it prefers.
  EXPECT_FALSE(header->canBecomeFocused());
  EXPECT_EQ(plat::ui::FocusEngine::preferredFocusedView(header), segments[0]);
  ASSERT_EQ(focusAfterUpdate(), stand);
  auto& engine = window->focusEngine();
  ASSERT_TRUE(engine.move(plat::ui::Direction::kDown));
  ASSERT_EQ(engine.focusedView(), segments[0]);

  // Without a pick nothing asks to move the focus; each pick does, the shown tab too.
  EXPECT_FALSE(engine.needsFocusUpdate());
  // Segment 0 is already selected here, so this press is a pick that changes nothing in the
  // control but must still be told.
  window->sendPress({plat::ui::Press::Type::kSelect});
  EXPECT_EQ(tabs.told, (std::vector<uint64_t>{0}));
  EXPECT_TRUE(engine.needsFocusUpdate());
  // Carrying out the request resolves the focus from the window down, which lands on the stand
  // again.
  engine.updateFocusIfNeeded();
  EXPECT_EQ(engine.focusedView(), stand);

  // The focus is back on the stand, so reaching the second segment takes two moves: down into the
  // control, then right.
  ASSERT_TRUE(engine.move(plat::ui::Direction::kDown));
  ASSERT_TRUE(engine.move(plat::ui::Direction::kRight));
  ASSERT_EQ(engine.focusedView(), segments[1]);
  window->sendPress({plat::ui::Press::Type::kSelect});
  EXPECT_EQ(tabs.told, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(header->selectedTab(), 1u);
  EXPECT_TRUE(engine.needsFocusUpdate());

  // No delegate: the pick still selects and asks.
  engine.updateFocusIfNeeded();
  header->setDelegate(nullptr);
  ASSERT_TRUE(engine.move(plat::ui::Direction::kDown));
  window->sendPress({plat::ui::Press::Type::kSelect});
  EXPECT_EQ(tabs.told.size(), 2u);
  // The update before this pick used up the earlier request, so a pending one here can come only
  // from the last press.
  EXPECT_TRUE(engine.needsFocusUpdate());
}

// Changes the style on a header already in the window and reads the colours in three places: the
// title, the control's attributes and the labels of its segments.
TEST_F(PodcastHeaderTest, ColoursFollowTheInterfaceStyle) {
  auto header = showHeader();
  header->setSelectedTab(0);
  const struct {
    int64_t style;
    Color title, normal;
  } cases[] = {
      {1, {1, 1, 1, 1}, {1, 1, 1, 0.4}},
      {2, {0, 0, 0, 1}, {0, 0, 0, 0.3}},
      {1, {1, 1, 1, 1}, {1, 1, 1, 0.4}},
      {0, {0, 0, 0, 1}, {0, 0, 0, 0.3}},
  };
  // Style 1 comes back after 2 to show that the colours change in both directions, and 0 gets the
  // same colours as 2. Only 1 counts as dark.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    header->setOverrideInterfaceStyle(c.style);
    EXPECT_EQ(header->titleLabel()->textColor(), c.title);
    const auto& control = *header->sectionControl();
    EXPECT_EQ(colorIn(control.titleTextAttributesForState(plat::ui::controlstate::kNormal)), c.normal);
    EXPECT_EQ(colorIn(control.titleTextAttributesForState(plat::ui::controlstate::kSelected)), c.title);
    // Attributes set on the control have to reach the segments that already exist. Segment 0 is
    // selected and takes the title's colour, segment 1 the paler normal one.
    EXPECT_EQ(control.segments()[0]->titleLabel()->textColor(), c.title);
    EXPECT_EQ(control.segments()[1]->titleLabel()->textColor(), c.normal);
  }
}

// Compares fitting heights at one width for a one-line title, a title cut at two lines and a
// shorter one that also needs two.
TEST_F(PodcastHeaderTest, ALongTitleIsCutToTwoLinesAndTheHeightFollowsThem) {
  auto header = showHeader();
  const double oneLine = header->sizeThatFits({1000, kUnbounded}).height;
  podcast.setTitle(kLongTitle);
  header->setPodcast(podcast);
  header->layoutIfNeeded();
  const auto& layout = header->titleLabel()->layout();
  ASSERT_EQ(layout.lines().size(), 2u);
  EXPECT_TRUE(layout.truncated());
  // The ellipsis takes three bytes in UTF-8, so the last three bytes of the line are compared.
  EXPECT_EQ(layout.lines()[1].text.substr(layout.lines()[1].text.size() - 3), "…");
  // Two lines: one line's height more than a one-line title, on the pixel grid.
  const plat::ui::Font font = FontBWAdditions::bw_preferredFontForTextStyle("title2");
  const double twoLines = header->sizeThatFits({1000, kUnbounded}).height;
  // Both heights are rounded up to the pixel grid, so their difference can be off by less than one
  // pixel, at most a point. Hence the 1 taken off below; the factor 1.5 above leaves no room for a
  // third line.
  EXPECT_GT(twoLines, oneLine + font.lineHeight() - 1);
  EXPECT_LT(twoLines, oneLine + font.lineHeight() * 1.5);
  // A title of a third of the words still takes two lines and the same height.
  podcast.setTitle(std::string(kLongTitle).substr(0, 80));
  header->setPodcast(podcast);
  EXPECT_EQ(header->sizeThatFits({1000, kUnbounded}).height, twoLines);
}

// Heights and frames on the device's pixel grid (one scale per process).
class HeaderGeometryTest : public PodcastHeaderTest, public ::testing::WithParamInterface<double> {
 protected:
  // Since the scale is fixed at its first read, a process that already has another one cannot run
  // this case. The skip returns before the base SetUp, and TearDown then finds an empty list of
  // views.
  void SetUp() override {
    if (plat::ui::TraitCollection::main().displayScale != GetParam()) GTEST_SKIP() << "the scale was read before";
    PodcastHeaderTest::SetUp();
  }
  // As a member it is built before SetUp runs, so its answer is in place when SetUp asks for the
  // display scale.
  bw_testing::DeviceAnswers device_{{{"MainScreenScale", GetParam()}}};
};

// First checks the rounding alone, then the frames of a one-line header and the height made from
// them.
TEST_P(HeaderGeometryTest, HeightsRoundUpToThePixelGridAndTheControlSits50UnderTheLastBaseline) {
  const double s = GetParam();
  const struct {
    double height, scale1, scale2;
  } rounding[] = {{255.3, 256, 255.5}, {255.5, 256, 255.5}, {255.6, 256, 256}, {255, 255, 255}};
  // At scale 2, 255.3 is 510.6 pixels, rounded up to 511, which is 255.5 points; 255.6 is 511.2
  // pixels and goes to 512, or 256. At scale 1 both give 256. Whole pixels stay as they are.
  for (const auto& r : rounding) EXPECT_EQ(BWTVPodcastHeaderView::roundedUpToPixel(r.height), s == 1 ? r.scale1 : r.scale2) << r.height;

  auto header = showHeader(1200);
  const plat::ui::Font font = FontBWAdditions::bw_preferredFontForTextStyle("title2");
  const Rect title = header->titleLabel()->frame();
  const Rect control = header->sectionControl()->frame();
  EXPECT_EQ(title.origin.x, 0);
  EXPECT_DOUBLE_EQ(title.origin.y, 136 - font.lineHeight());
  EXPECT_EQ(title.size.width, 1200);
  EXPECT_EQ(control.origin.x, 0);
  EXPECT_DOUBLE_EQ(control.origin.y, bottom(title) - font.descender() + 50);
  EXPECT_EQ(control.size, header->sectionControl()->sizeThatFits({1200, kUnbounded}));
  const double raw = bottom(control);
  const double height = header->frame().size.height;
  // The fitting height is the control's bottom edge rounded up. The two checks after it state the
  // same as bounds: never less than the content, and less than one pixel more.
  EXPECT_EQ(height, std::ceil(raw * s) / s);
  EXPECT_GE(height, raw);
  EXPECT_LT(height - raw, 1 / s);
  EXPECT_EQ(header->frame().size.width, 1200);
}

// Checks the episode list's header with a real episode behind its buttons: fitting height, frames,
// focus order and themes.
TEST_P(HeaderGeometryTest, TheListHeaderPlacesItsLinesAndButtons) {
  BWEpisode episode = bw_testing::makeEpisode(*main, podcast, "Slack Water", plat::Clock::referenceNow(), 0);
  episode.setPlayState(BWEpisode::kUnplayed, false, 6);
  episode.setString("itemDescription", "Notes on the turn of the tide");
  ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  // The queue is a shared instance, so it is emptied here and again at the end to keep entries
  // from leaking between tests.
  BWUpNextController::sharedInstance().removeAllForTesting();
  auto controller = std::make_shared<BWTVEpisodeActionController>();
  controller->setActionObject(episode);

  auto header = std::make_shared<BWTVEpisodeListHeaderView>();
  EXPECT_FALSE(header->clipsToBounds());
  ASSERT_EQ(header->subviews().size(), 4u);
  EXPECT_EQ(header->subviews()[0], header->titleLabel());
  EXPECT_EQ(header->subviews()[3], header->buttonsArrayView());
  header->titleLabel()->setText("Harbour Hours");
  header->countLabel()->setText("12 Episodes");
  header->updatedLabel()->setText("Updated Today");
  header->setActionController(controller);
  EXPECT_EQ(header->buttonsArrayView()->episodeActionController(), controller);
  // An odd width makes the half-width labels fall between whole points, 500.5, which tells the two
  // scales apart.
  const double W = 1001;
  const auto fit = header->sizeThatFits({W, kUnbounded});
  const plat::ui::Font title = FontBWAdditions::bw_preferredFontForTextStyle("headline");
  const plat::ui::Font count = FontBWAdditions::bw_preferredFontForTextStyle("caption1");
  const plat::ui::Font updated = FontBWAdditions::bw_preferredFontForTextStyle("callout");
  // The title's top lies its ascender above 100, so its first baseline is at 100. Below it come a
  // gap of 8, the two smaller lines without a gap, and 40 at the end.
  EXPECT_DOUBLE_EQ(fit.height,
                   100 - title.ascender() + title.lineHeight() + 8 + count.lineHeight() + updated.lineHeight() + 40);
  EXPECT_EQ(fit.width, W);
  // The height is set to 400 and not to the fitting one: the buttons' view is expected to take all
  // that is left under the labels.
  header->setFrame(makeRect(0, 0, W, 400));
  window->addSubview(header);
  shown.push_back(header);
  window->layoutIfNeeded();

  // 500.5 is a whole pixel at scale 2; at scale 1 it is rounded down to 500.
  const double half = GetParam() == 2 ? 500.5 : 500;
  const Rect t = header->titleLabel()->frame();
  const Rect c = header->countLabel()->frame();
  const Rect u = header->updatedLabel()->frame();
  const struct {
    const char* what;
    Rect frame, expected;
  } frames[] = {
      {"title", t, makeRect(8, 100 - title.ascender(), W, header->titleLabel()->sizeThatFits({W, kUnbounded}).height)},
      {"count", c, makeRect(8, bottom(t) + 8, half, header->countLabel()->sizeThatFits({half, kUnbounded}).height)},
      {"updated", u, makeRect(8, bottom(c), half, header->updatedLabel()->sizeThatFits({half, kUnbounded}).height)},
      {"buttons", header->buttonsArrayView()->frame(), makeRect(8, bottom(u) + 24, W, 400 - (bottom(u) + 24))},
  };
  // The expected frames build on the measured ones above them, so an empty label could still
  // match. The check for a positive height rules that out.
  for (const auto& f : frames) {
    EXPECT_EQ(f.frame, f.expected) << f.what;
    EXPECT_GT(f.frame.size.height, 0) << f.what;
  }
  // The row of the controller's buttons, spread across the width: (1001 - 12 - 4 x 130) / 3 = 156.33.
  const auto& buttons = header->buttonsArrayView()->buttons();
  ASSERT_EQ(buttons.size(), 4u);
  // The gap is rounded down to the pixel grid: 156.33 gives 156 at scale 1, and 312.67 pixels give
  // 312, again 156, at scale 2. The buttons start at 0, 286, 572 and 858.
  const double spacing = std::floor((W - 12 - 4 * 130) / 3 * GetParam()) / GetParam();
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(buttons[i]->frame(), makeRect(double(i) * (130 + spacing), 0, 130, 130)) << i;

  // The buttons take the focus first; the theme colours the lines and styles the buttons.
  EXPECT_EQ(header->preferredFocusedView(), header->buttonsArrayView());
  EXPECT_EQ(plat::ui::FocusEngine::preferredFocusedView(header), buttons[0]);
  const struct {
    uint64_t theme;
    Color text;
    uint64_t style;
  } themes[] = {{1, {1, 1, 1, 1}, 1}, {0, {0, 0, 0, 1}, 0}, {7, {0, 0, 0, 1}, 0}, {1, {1, 1, 1, 1}, 1}};
  // Theme 7 is kept and reported as set but looks like theme 0. Theme 1 comes twice to show that
  // the buttons and lines change back.
  for (const auto& th : themes) {
    header->setTheme(th.theme);
    EXPECT_EQ(header->theme(), th.theme);
    for (const auto& l : {header->titleLabel(), header->countLabel(), header->updatedLabel()})
      EXPECT_EQ(l->textColor(), th.text) << th.theme;
    for (const auto& b : buttons) EXPECT_EQ(b->style(), th.style) << th.theme;
  }
  BWUpNextController::sharedInstance().removeAllForTesting();
}

// Each value makes its own run of both geometry tests; a process can complete them for one scale
// and skips them for the other.
INSTANTIATE_TEST_SUITE_P(Scales, HeaderGeometryTest, ::testing::Values(1.0, 2.0));

}  // namespace
