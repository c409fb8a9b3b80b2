// The episode detail pane: its metadata line and description from the
// episode's fields, the artwork notice, the frames from the fonts' metrics,
// the focused description's colours, the description screen it presents and
// the Play/Pause requests; the description screen's title and text.
#include "podcasts/Source/QTV/BWTVEpisodeDetailViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/ExpandingTextView.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDetailViewControllerDelegate.h"

namespace {

using Pane = BWTVEpisodeDetailViewController;

// Records what the pane asks to play.
class PlayRecorder : public BWTVEpisodeDetailViewControllerDelegate {
 public:
  std::vector<std::string> asked;  // uuids, "" for none
  void episodeDetailViewController(Pane&, const BWEpisode& episode) override {
    // A null episode is recorded as an empty string instead of being dropped, so a request made
    // without an episode still adds an entry the tests can count.
    asked.push_back(episode ? episode.uuid() : std::string());
  }
};

// Cuts the line at each separator and keeps empty pieces, so a doubled separator shows up as an
// extra "" instead of vanishing. The separator must not be empty: find() would then match at the
// same place again and the loop would not move on.
std::vector<std::string> split(const std::string& line, const std::string& sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = line.find(sep, from)) != std::string::npos; from = at + sep.size())
    parts.push_back(line.substr(from, at - from));
  // The tail after the last separator is added even when it is empty, so the result has at least
  // one part: "" gives {""}, not {}.
  parts.push_back(line.substr(from));
  return parts;
}

class DetailPaneTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    // The context that episode() looks up podcasts and makes episodes in.
    ctx = BWDB::sharedInstance().mainQueueContext();
  }
  void TearDown() override { plat::ui::Screen::main().window()->setRootViewController(nullptr); }
  // Makes an episode with no date, no duration and neither media flag, then lets the caller change
  // it. Calls with the same feed share one podcast; a different feed gives a second podcast, which
  // the artwork notice test relies on.
  BWEpisode episode(const std::function<void(BWEpisode&)>& set, const std::string& feed = "http://127.0.0.1/pane.xml") {
    BWEpisode e;
    run([&] {
      BWPodcast p = BWPodcast::podcastForFeedUrl(*ctx, feed);
      if (!p) p = bw_testing::makePodcast(*ctx, feed, "Harbour Hours");
      e = bw_testing::makeEpisode(*ctx, p, "Tides", 0, 0);
      // These values leave only the external kind to show in the metadata line, so any other part
      // a test sees comes from its own setter.
      e.setPubDate(0);
      e.setDuration(0);
      e.setBoolean("audio", false);
      e.setBoolean("video", false);
      e.setBoolean("externalType", true);
      // The setter runs after the defaults, so it overrides them, and before save(), so its
      // changes are saved too. Passing {} gives an empty function, which is skipped.
      if (set) set(e);
      save();
    });
    return e;
  }
  // The pane as the window's root, laid out, the description focused or not.
  std::shared_ptr<Pane> show(const BWEpisode& e, int64_t style = 2) {
    auto pane = plat::ui::ViewController::make<Pane>(e);
    // Style 1 is dark and 2, the default here, is light. It is set before the pane enters the
    // window, so the first layout there already has the wanted style.
    pane->view()->setOverrideInterfaceStyle(style);
    plat::ui::Screen::main().window()->setRootViewController(pane);
    // Lays the pane out at once, because the tests read frames straight after this returns.
    plat::ui::Screen::main().window()->layoutIfNeeded();
    return pane;
  }

  // Moves time by hand, so a test steps over a screen transition instead of waiting for it.
  plat::ManualClock clock;
};

TEST_F(DetailPaneTest, TheMetadataLineJoinsTheKnownPartsByFourSpaces) {
  // Read once, so the episode's date and the expected text come from the same instant.
  const double today = plat::Clock::referenceNow();
  // The expected words come from the same lookups and formatters the app offers, so the test
  // checks which parts appear and in what order, not their wording or language.
  const std::string video = RWLocalization::string("Video"), audio = RWLocalization::string("Audio"),
                    external = RWLocalization::string("QTV_EXTERNAL_MEDIA_UNSUPPORTED_MEDIA_TYPE");
  const std::string hour = *StringBWAdditions::prettyShortStringWithDuration(3599);
  // Each parts list is in display order: duration, kind, date. A part that is not known is left
  // out together with its separator, so 2700 s of audio without a date gives two parts, not three
  // with a blank.
  const struct {
    const char* what;
    std::function<void(BWEpisode&)> set;
    std::vector<std::string> parts;
  } cases[] = {
      {"nothing set but an external kind", {}, {external}},
      {"a video of 3599 s published today",
       [&](BWEpisode& e) {
         e.setBoolean("video", true);
         e.setDuration(3599);
         e.setPubDate(today);
       },
       {hour, video, DateBWAdditions::abbreviatedFriendlyDisplayString(today)}},
      {"an audio episode without a date",
       [](BWEpisode& e) {
         e.setBoolean("audio", true);
         e.setDuration(2700);
       },
       {*StringBWAdditions::prettyShortStringWithDuration(2700), audio}},
      {"video before audio",
       [](BWEpisode& e) {
         e.setBoolean("audio", true);
         e.setBoolean("video", true);
       },
       {video}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BWEpisode e = episode(c.set);
    auto pane = plat::ui::ViewController::make<Pane>(e);
    const auto line = pane->fetchMetadata();
    ASSERT_TRUE(line);
    EXPECT_EQ(split(*line, Pane::kPartSeparator), c.parts);
    EXPECT_EQ(line->find("     "), std::string::npos);  // exactly four spaces
    // The pane has not been put in a window here, so the label must carry the line as soon as it
    // is first asked for.
    EXPECT_EQ(pane->metadataView()->text(), *line);
  }
  // No episode: nothing at all.
  auto empty = plat::ui::ViewController::make<Pane>(BWEpisode());
  EXPECT_FALSE(empty->fetchMetadata());
  EXPECT_FALSE(empty->fetchDescription());
  EXPECT_FALSE(empty->fetchArtwork());
  // The label has no null state, so the missing line appears there as empty text.
  EXPECT_EQ(empty->metadataView()->text(), "");
}

TEST_F(DetailPaneTest, DescriptionsArePlainTextWithMarkupStripped) {
  const struct {
    const char* what;
    std::optional<std::string> description;
    std::optional<std::string> shown;
  } cases[] = {
      {"plain", "Spring tides at the outer buoy.", "Spring tides at the outer buoy."},
      {"markup", "<p>Spring <b>tides</b> &amp; currents</p>", std::nullopt},
      {"empty", "", std::nullopt},
      {"none", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BWEpisode e = episode([&](BWEpisode& x) { x.setItemDescription(c.description); });
    auto pane = plat::ui::ViewController::make<Pane>(e);
    auto text = pane->fetchDescription();
    // The markup case has no exact expected text, just like the two cases that show nothing, so
    // its name tells it apart. Renaming that case without changing this line would send it to the
    // branch that expects no text.
    const bool html = std::string(c.what) == "markup";
    if (!html && !c.shown) {
      EXPECT_FALSE(text);
      EXPECT_EQ(pane->descriptionView()->text(), "");
      continue;
    }
    ASSERT_TRUE(text);
    const std::string shown = text->utf8();
    if (html) {
      // A search instead of an equality check leaves room for white space around the stripped
      // paragraph. It also shows that &amp; was decoded to a plain ampersand.
      EXPECT_NE(shown.find("Spring tides & currents"), std::string::npos) << shown;
      EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown, *c.shown);
    }
    // One font over the whole text: the description font.
    ASSERT_EQ(text->runs().size(), 1u);
    EXPECT_EQ(plat::ui::Font::fromValue(text->runs()[0].attributes.at(plat::text::kFontAttributeName)),
              Pane::descriptionFont());
    EXPECT_EQ(pane->descriptionView()->text(), shown);
  }
}

TEST_F(DetailPaneTest, OnlyTheArtworkNoticeOfTheEpisodesPodcastReloadsIt) {
  BWEpisode mine = episode({});
  BWEpisode theirs = episode({}, "http://127.0.0.1/other.xml");
  auto pane = plat::ui::ViewController::make<Pane>(mine);
  // Making the pane may already have set the artwork, so the cases compare against this starting
  // count instead of zero.
  const unsigned long start = pane->artworkUpdates();
  auto post = [](const std::string& uuid) {
    plat::LocalNotificationCenter::shared().post(BWImageDownloader::kArtworkDidChangeNotification,
                                                 plat::Value::dictionary({{"uuid", plat::Value::string(uuid)}}));
  };
  const struct {
    const char* what;
    std::function<void()> notice;
    // Counted from the start, not per case: the two ignored notices leave 0 and the matching one
    // brings it to 1. A case added after that one would have to expect at least 1.
    unsigned long updates;
  } cases[] = {
      {"another podcast", [&] { post(theirs.podcastUuid()); }, 0},
      {"no user information",
       [] { plat::LocalNotificationCenter::shared().post(BWImageDownloader::kArtworkDidChangeNotification); }, 0},
      {"the episode's podcast", [&] { post(mine.podcastUuid()); }, 1},
  };
  for (const auto& c : cases) {
    c.notice();
    EXPECT_EQ(pane->artworkUpdates() - start, c.updates) << c.what;
  }
  // Without an episode it observes nothing; the set itself updates once.
  pane->setEpisode(BWEpisode());
  const unsigned long cleared = pane->artworkUpdates();
  post(mine.podcastUuid());
  EXPECT_EQ(pane->artworkUpdates(), cleared);
  EXPECT_FALSE(pane->imageView()->image());
}

TEST_F(DetailPaneTest, FramesFollowTheFontsMetricsAndTheFocusedTextIsDarkOnWhite) {
  BWEpisode e = episode([](BWEpisode& x) {
    x.setBoolean("audio", true);
    x.setDuration(1800);
    std::string text;
    // Forty copies of a 36-character sentence make 1440 characters, far more than four lines can
    // hold at 640 points wide, so the truncation check below has something to cut.
    for (int i = 0; i < 40; ++i) text += "The pilot boards at the outer buoy. ";
    x.setItemDescription(text);
  });
  auto pane = show(e, 1);  // the dark style
  const plat::ui::Font meta = Pane::metadataFont(), body = Pane::descriptionFont();
  EXPECT_EQ(pane->imageView()->frame(), plat::image::makeRect(90, 136, 640, 640));
  const auto m = pane->metadataView()->frame();
  EXPECT_EQ(m.origin.x, 90);
  EXPECT_EQ(m.size.width, 640);
  // The artwork ends at 136 + 640 = 776, so the capitals start at 812. The label's frame starts
  // higher, by the space the font keeps above its capitals: with an ascender of 30 and a cap
  // height of 22, it starts at 804.
  EXPECT_DOUBLE_EQ(m.origin.y + (meta.ascender() - meta.capHeight()), 776 + 36);  // capitals 36 under the artwork
  const auto d = pane->descriptionView()->frame();
  // The descender is taken as a positive distance below the baseline. A frame ending at 840 with a
  // descender of 7 has its baseline at 833, which puts the description's capitals at 869.
  const double metaBaseline = m.origin.y + m.size.height - meta.descender();
  EXPECT_EQ(d.origin.x, 90);
  EXPECT_EQ(d.size.width, 640);
  EXPECT_DOUBLE_EQ(d.origin.y + (body.ascender() - body.capHeight()), metaBaseline + 36);
  EXPECT_EQ(pane->descriptionView()->layout().lines().size(), 4u);  // four lines of the long text
  EXPECT_TRUE(pane->descriptionView()->layout().truncated());

  // The description is the pane's focus; focused, dark text on white.
  auto& engine = plat::ui::Screen::main().window()->focusEngine();
  // The update has to be requested before updateFocusIfNeeded() can carry it out. The checks below
  // all need the description focused, hence the ASSERT.
  engine.setNeedsFocusUpdate();
  engine.updateFocusIfNeeded();
  ASSERT_EQ(engine.focusedView(), pane->descriptionView());
  // Reads the colour stored in the text's first run, or null when there is no text. The view's
  // textColor() is a separate value, so both are checked to catch one changing without the other.
  auto runsColour = [&] {
    const auto& runs = pane->descriptionView()->attributedText().runs();
    return runs.empty() ? plat::ValueRef() : runs[0].attributes.at(plat::ui::kColorAttribute);
  };
  EXPECT_TRUE(pane->descriptionView()->isHighlighted());
  EXPECT_EQ(pane->descriptionView()->highlightBackgroundColor(), (plat::image::Color{1, 1, 1, 1}));
  // False asks for the colour meant for a light background although the pane is dark, because the
  // highlight behind the focused text is white. The metadata line has no highlight and keeps its
  // dark-background colour.
  EXPECT_EQ(pane->descriptionView()->textColor(), ColorBWAdditions::primaryTextColorForDarkBackground(false));
  auto focusedColour = runsColour();
  ASSERT_TRUE(focusedColour);
  EXPECT_EQ(pane->metadataView()->textColor(), ColorBWAdditions::secondaryTextColorForDarkBackground(true));

  // Select presents the description screen; Menu returns and the text is light again.
  plat::ui::Screen::main().window()->sendPress({plat::ui::Press::Type::kSelect});
  // The cast gives null both when nothing was presented and when it was some other screen, so the
  // ASSERT covers both.
  auto* screen = dynamic_cast<BWTVEpisodeDescriptionViewController*>(pane->presentedViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->episodeUuid(), e.uuid());
  EXPECT_EQ(screen->delegate().get(), pane.get());
  // Goes 0.05 s past the length of the transition so that it has ended; the focus update then
  // takes the highlight off the pane's description.
  clock.advance(plat::ui::ViewController::kPresentationSeconds + 0.05);
  engine.updateFocusIfNeeded();
  EXPECT_FALSE(pane->descriptionView()->isHighlighted());
  EXPECT_EQ(pane->descriptionView()->textColor(), ColorBWAdditions::primaryTextColorForDarkBackground(true));
  EXPECT_FALSE(runsColour()->equals(*focusedColour));
  plat::ui::Screen::main().window()->sendPress({plat::ui::Press::Type::kMenu});
  clock.advance(plat::ui::ViewController::kPresentationSeconds + 0.05);
  engine.updateFocusIfNeeded();
  EXPECT_EQ(pane->presentedViewController(), nullptr);
  EXPECT_EQ(engine.focusedView(), pane->descriptionView());
  EXPECT_EQ(pane->descriptionView()->textColor(), ColorBWAdditions::primaryTextColorForDarkBackground(false));
  // A change of style recolours the pane at once.
  EXPECT_EQ(pane->metadataView()->textColor(), ColorBWAdditions::secondaryTextColorForDarkBackground(true));
  pane->view()->setOverrideInterfaceStyle(2);
  EXPECT_EQ(pane->metadataView()->textColor(), ColorBWAdditions::secondaryTextColorForDarkBackground(false));
}

TEST_F(DetailPaneTest, TheDescriptionScreenShowsTheCleanedTitleInQuotes) {
  BWEpisode e = episode([](BWEpisode& x) {
    // This episode has both a title and a cleaned one, and the cleaned one must win. The second
    // episode sets none and falls back to its own title, "Tides".
    x.setString("cleanedTitle", "Tides, Cleaned");
    x.setItemDescription("<p>Spring <i>tides</i></p>");
  });
  auto screen = plat::ui::ViewController::make<BWTVEpisodeDescriptionViewController>(e);
  EXPECT_EQ(screen->titleText(), "“Tides, Cleaned”");
  EXPECT_EQ(screen->descriptionText(), e.bestDescription());
  EXPECT_EQ(screen->descriptionText().find('<'), std::string::npos);
  BWEpisode plain = episode([](BWEpisode& x) { x.setItemDescription("Plain <b> stays"); });
  // Reuses the same screen, so the title has to be replaced and not just set when the screen is
  // made.
  screen->setEpisode(plain);
  EXPECT_EQ(screen->titleText(), "“Tides”");
}

// Play/Pause: a pause while anything plays, else the delegate asked.
class DetailPanePlayTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    PlayerResultsTest::SetUp();
    // Makes the fixture's player the shared one, so that pausing through the shared player acts on
    // the player this test starts and checks.
    BWPlayerController::setSharedInstace(controller);
  }
  void TearDown() override {
    // The window and the shared player let go of this test's objects before the base class tears
    // down its own.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    BWPlayerController::setSharedInstace(nullptr);
    PlayerResultsTest::TearDown();
  }
};

TEST_F(DetailPanePlayTest, PlayPausePausesWhatPlaysElseAsksTheDelegate) {
  std::string shown, other;
  run([&] {
    auto p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/play.xml", "Playing");
    shown = bw_testing::makeEpisode(*ctx, p, "Shown", 1000, 0).uuid();
    other = bw_testing::makeEpisode(*ctx, p, "Other", 900, 0).uuid();
    save();
  });
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  BWEpisode episode;
  // Fetched by uuid from the shared library's main queue context after save() has stored it.
  // performAndWait returns only once the block has run, so the episode is set before the pane is
  // made.
  main->performAndWait([&] { episode = BWEpisode::episodeForUuid(*main, shown); });
  auto recorder = std::make_shared<PlayRecorder>();
  auto pane = plat::ui::ViewController::make<Pane>(episode);
  // The pane holds its delegate weakly, so the local shared pointer is what keeps the recorder
  // alive through the test.
  pane->setDelegate(recorder);
  plat::ui::Screen::main().window()->setRootViewController(pane);
  plat::ui::Screen::main().window()->layoutIfNeeded();
  auto press = [] { plat::ui::Screen::main().window()->sendPress({plat::ui::Press::Type::kPlayPause}); };

  // Another episode plays: the press pauses it and asks nothing.
  auto item = std::make_shared<BWPlayerItem>(plat::media::testing::mediaFixture("medium.mp3"));
  // The playing item belongs to the other episode, which shows that the pause does not depend on
  // what the pane displays.
  item->setEpisodeUuid(other);
  auto queue = BWItemListManifest::create({item});
  queue->setCurrentIndex(0);
  setQueue(queue);
  engine->play();
  // Playback may not have started when play() returns. A press before isPlaying() turns true would
  // go to the delegate instead of pausing.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return controller->isPlaying(); }));
  press();
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_TRUE(recorder->asked.empty());
  // Nothing plays: the delegate is asked for the shown episode.
  press();
  EXPECT_EQ(recorder->asked, (std::vector<std::string>{shown}));
  // The description screen passes its request on through the pane.
  auto screen = plat::ui::ViewController::make<BWTVEpisodeDescriptionViewController>(episode);
  screen->setDelegate(pane);
  screen->playPauseButtonAction();
  EXPECT_EQ(recorder->asked, (std::vector<std::string>{shown, shown}));
  // Without an episode the delegate is handed none; without a delegate nothing happens.
  pane->setEpisode(BWEpisode());
  press();
  EXPECT_EQ(recorder->asked, (std::vector<std::string>{shown, shown, ""}));
  pane->setDelegate({});
  press();
  // The count stays at three: the press with no delegate added nothing.
  EXPECT_EQ(recorder->asked.size(), 3u);
}

}  // namespace
