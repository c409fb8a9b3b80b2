/*
 * Tests the episode actions from condition to effect, through the plain and TV controllers and on
 * actions used directly. Most tests make a saved episode in the main-queue context, set it as the
 * action object, which computes the offered actions, and then compare titles or tap an action.
 * Effects are read back from the library file, the shared Up Next, a recording delegate or a
 * script's output. Theme handling has its own small controller, and playback runs on a fixture
 * with a player.
 */
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/device/DeviceInfo.h"
#include "platform/device/Hardware.h"
#include "platform/plist/Plist.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"
#include "podcasts/Source/QTV/BWTVEpisodeActionController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"
#include "podcasts/Source/QTV/BWTVPlaybackEpisodeActionController.h"

namespace {

using plat::testing::runMainUntil;

// Keeps the order of the offered actions, so comparing with a list of titles checks their order as
// well as their presence.
std::vector<std::string> titles(const RWActionController& c) {
  std::vector<std::string> out;
  for (const auto& a : c.availableActions()) out.push_back(a->title());
  return out;
}

// Stands in for the delegate that shows screens: it records each screen and its animated flag,
// shows nothing and does not call the completion.
class Presenter : public RWActionControllerDelegate {
 public:
  bool isHorizontallyCompact() override { return false; }
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef& c, bool animated, std::function<void()>) override {
    presented.push_back(c);
    animatedFlags.push_back(animated);
  }
  std::vector<plat::ui::ViewControllerRef> presented;
  std::vector<bool> animatedFlags;
};

// Episodes of the library's main-queue context, where the lists keep theirs.
class EpisodeActionsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    main = BWLibrary::sharedInstance().mainQueueContext();
    podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/p.xml", "Evening Notes");
    // Up Next is shared by the whole process, so it is emptied before and after each test;
    // otherwise episodes queued by one test would be there in the next.
    BWUpNextController::sharedInstance().removeAllForTesting();
  }
  void TearDown() override { BWUpNextController::sharedInstance().removeAllForTesting(); }
  BWEpisode episode(const std::string& title) {
    BWEpisode e = bw_testing::makeEpisode(*main, podcast, title, plat::Clock::referenceNow(), 0);
    e.setPlayState(BWEpisode::kUnplayed, false, 6);
    // Tests read columns straight from the library file, so the row has to be on disk before a
    // test goes on.
    EXPECT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    return e;
  }
  // The device's idiom from now on (0 phone, 2 TV).
  void setIdiom(int idiom) {
    // The answer is written as a binary property list to the device info path under the test's
    // library root. Opening the stream truncates the file, so a second call replaces the earlier
    // idiom.
    auto info = plat::Value::dictionary();
    info->setEntry(std::string(plat::device::kIdiomQuestion), plat::Value::float64(idiom));
    std::vector<uint8_t> bytes;
    plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
    const std::string path = library.root.path(plat::device::kInfoPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static bool offers(const RWActionController& c, const std::string& title) {
    auto t = titles(c);
    return std::find(t.begin(), t.end(), title) != t.end();
  }

  std::shared_ptr<BWManagedObjectContext> main;
  BWPodcast podcast;
};

TEST_F(EpisodeActionsTest, EachControllerOffersWhatTheEpisodeAllows) {
  // One row of the table: shape alters a fresh unplayed audio episode, and the three lists hold
  // the titles expected from the plain, TV and queue controllers, in order.
  struct Case {
    const char* name;
    std::function<void(BWEpisode&)> shape;
    std::vector<std::string> episodeActions, tvActions, queueActions;
  };
  const std::vector<Case> cases = {
      {"unplayed audio", [](BWEpisode&) {},
       {"Play Next", "Add to Up Next", "Mark Episode as Played"},
       {"Play Next", "Add to Up Next", "Mark Episode as Played"},
       {"Mark Episode as Played"}},
      {"played video with a description",
       [](BWEpisode& e) {
         // The video flag changes the wording of the mark action, the played state swaps which of
         // the two is offered, and the description adds an action in the TV controllers only.
         e.setBoolean("video", true);
         e.setBoolean("audio", false);
         e.setPlayState(BWEpisode::kPlayed, true, 1);
         e.setString("itemDescription", "About it");
       },
       {"Play Next", "Add to Up Next", "Mark Video as Unplayed"},
       {"Play Next", "Add to Up Next", "Mark Video as Unplayed", "View Description"},
       {"Mark Video as Unplayed", "View Description"}},
      {"external, in Up Next by its uuid",
       [](BWEpisode& e) {
         // The conditions of the Up Next actions refuse an external episode, so the queue offers
         // no removal even though this uuid is in Up Next.
         e.setBoolean("externalType", true);
         e.setString("itemDescription", "A document");
         BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(e.uuid());
       },
       {"View Document", "Mark Episode as Played"},
       {"Mark Episode as Played", "View Description"},
       {"Mark Episode as Played", "View Description"}},
      {"in Up Next",
       [](BWEpisode& e) { BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(e.uuid()); },
       {"Play Next", "Add to Up Next", "Mark Episode as Played"},
       {"Play Next", "Add to Up Next", "Mark Episode as Played"},
       {"Remove from Up Next", "Mark Episode as Played"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BWUpNextController::sharedInstance().removeAllForTesting();
    BWEpisode e = episode(c.name);
    // The shape must be applied before the controllers get the episode, because setting the action
    // object computes the actions. An Up Next entry added later would not show in the titles.
    c.shape(e);
    BWEpisodeActionController plain;
    BWTVEpisodeActionController tv;
    BWTVPlaybackEpisodeActionController queue;
    plain.setActionObject(e);
    tv.setActionObject(e);
    queue.setActionObject(e);
    EXPECT_EQ(titles(plain), c.episodeActions);
    EXPECT_EQ(titles(tv), c.tvActions);
    EXPECT_EQ(titles(queue), c.queueActions);
  }
}

TEST_F(EpisodeActionsTest, SavingIsOfferedOnlyWhereSupportedAndRemovingOnlyWhenSaved) {
  BWEpisode e = episode("downloadable");
  ASSERT_TRUE(e.isDownloadable());
  auto add = BWEpisodeActionFactory::addToSavedAction();
  auto remove = BWEpisodeActionFactory::removeFromSavedAction();
  BWActionController c;
  c.setActionObject(e);
  // The TV saves nothing.
  EXPECT_FALSE(add->isAvailableForController(c));
  EXPECT_FALSE(remove->isAvailableForController(c));

  setIdiom(0);
  ASSERT_TRUE(BWEpisode::isSaveSupported());
  ASSERT_TRUE(add->isAvailableForController(c));
  // The availability check takes a controller as its argument, but a tap does not, so the action
  // has to be bound to one before it is tapped.
  add->setController(&c);
  add->buttonTapped(nullptr);
  // Asking the file and not the context shows that the tap also saved its change.
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT saved FROM BWEpisode WHERE uuid='" + e.uuid() + "'"), "1");
  EXPECT_FALSE(add->isAvailableForController(c));
  EXPECT_TRUE(remove->isAvailableForController(c));
  remove->setController(&c);
  remove->buttonTapped(nullptr);
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT saved FROM BWEpisode WHERE uuid='" + e.uuid() + "'"), "0");

  // From the desktop store, or external: never saved.
  for (const char* key : {"fromVendora", "externalType"}) {
    BWEpisode other = episode(key);
    other.setBoolean(key, true);
    c.setActionObject(other);
    EXPECT_FALSE(add->isAvailableForController(c)) << key;
  }
  // Back on the TV, an episode already saved can still be taken out.
  BWEpisode saved = episode("saved");
  saved.setSaved(true);
  setIdiom(2);
  c.setActionObject(saved);
  EXPECT_FALSE(add->isAvailableForController(c));
  EXPECT_TRUE(remove->isAvailableForController(c));
}

TEST_F(EpisodeActionsTest, AnUnchangedEpisodeIsComputedOnceOverTwoReloads) {
  BWEpisode e = episode("once");
  BWEpisodeActionController c;
  c.setActionObject(e);
  // This copy keeps the first actions alive, so a newly made action cannot land at an old address
  // and pass for the same object.
  const auto first = c.availableActions();
  // Of the five actions, viewing needs an external episode and marking unplayed needs a played
  // one; the other three remain.
  ASSERT_EQ(first.size(), 3u);
  c.reloadActions();
  c.setActionObject(e);
  // The actions are new on each computation: the same objects mean none ran.
  EXPECT_EQ(c.availableActions(), first);

  // A dependent value changed: computed again.
  first.back()->buttonTapped(nullptr);  // mark played
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT playState FROM BWEpisode WHERE uuid='" + e.uuid() + "'"), "0");
  // playState is one of the dependent keys, so this reload finds a difference and makes new
  // actions.
  c.reloadActions();
  EXPECT_NE(c.availableActions(), first);
  EXPECT_EQ(titles(c), (std::vector<std::string>{"Play Next", "Add to Up Next", "Mark Episode as Unplayed"}));
  c.availableActions().back()->buttonTapped(nullptr);  // mark unplayed, by hand
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT playState FROM BWEpisode WHERE uuid='" + e.uuid() + "'"), "2");
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT playStateManuallySet FROM BWEpisode WHERE uuid='" + e.uuid() + "'"),
            "1");

  // Another episode with the same values differs in its uuid.
  const auto before = c.availableActions();
  BWEpisode other = episode("other");
  c.setActionObject(other);
  EXPECT_NE(c.availableActions(), before);
  // No episode: nothing recomputed, the offered actions stay.
  const auto kept = c.availableActions();
  // A string is no episode, so the dictionary comes back empty and the reload returns before it
  // touches the offered actions or the remembered values.
  c.setActionObject(std::string("not an episode"));
  EXPECT_EQ(c.availableActions(), kept);
  EXPECT_EQ(c.currentEpisodeDictionary()->size(), 0u);
  // A reused row showing the same episode again offers its actions again.
  c.setActionObject(other);
  // The remembered values still equal those of this episode, so without the reuse flag the next
  // reload would return early and leave the row with no actions.
  c.prepareForReuse();
  ASSERT_TRUE(c.availableActions().empty());
  c.setActionObject(other);
  EXPECT_EQ(titles(c), (std::vector<std::string>{"Play Next", "Add to Up Next", "Mark Episode as Played"}));
  EXPECT_EQ(BWEpisodeActionController::dependentKeys().size(), 11u);
}

TEST_F(EpisodeActionsTest, UpNextEffectsAndTheDescriptionScreen) {
  BWEpisode a = episode("a"), b = episode("b");
  a.setString("itemDescription", "All about a");
  Presenter presenter;
  BWTVEpisodeActionController c(&presenter);
  c.setActionObject(a);
  // Taps the first offered action with this title and tells whether there was one. It returns
  // right after the tap, so the loop does not go on over a list that the effect may have changed.
  auto run = [&](const std::string& title) {
    for (const auto& action : c.availableActions())
      if (action->title() == title) return action->buttonTapped(nullptr), true;
    return false;
  };
  ASSERT_TRUE(run("Add to Up Next"));
  c.setActionObject(b);
  ASSERT_TRUE(run("Play Next"));
  auto& upNext = BWUpNextController::sharedInstance();
  EXPECT_TRUE(upNext.containsEpisodeUuid(a.uuid()));
  EXPECT_TRUE(upNext.containsEpisodeUuid(b.uuid()));
  // Made only after the episode is in Up Next, since the removal is offered only if the uuid is
  // found there when the actions are computed. It comes first in this controller's list, hence
  // front() below.
  BWTVPlaybackEpisodeActionController queue;
  queue.setActionObject(a);
  ASSERT_TRUE(offers(queue, "Remove from Up Next"));
  queue.availableActions().front()->buttonTapped(nullptr);
  EXPECT_FALSE(upNext.containsEpisodeUuid(a.uuid()));

  // The controller still holds b, which has no description, so a has to be set again before the
  // description can be offered.
  c.setActionObject(a);
  ASSERT_TRUE(run("View Description"));
  ASSERT_EQ(presenter.presented.size(), 1u);
  auto* screen = dynamic_cast<BWTVEpisodeDescriptionViewController*>(presenter.presented[0].get());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->episodeUuid(), a.uuid());
  EXPECT_EQ(screen->descriptionText(), "All about a");
  EXPECT_TRUE(presenter.animatedFlags[0]);
}

// The document opener: a stand-in xdg-open on PATH writes its arguments.
TEST_F(EpisodeActionsTest, ViewDocumentHandsOnlyAWebAddressToTheOpenerAsOneArgument) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  auto bin = std::filesystem::temp_directory_path() / ("bwview." + std::to_string(::getpid()));
  std::filesystem::create_directories(bin);
  const auto out = bin / "args";
  {
    // The script prints each argument on its own line, so an address split in two would show as
    // two lines. It writes to a temporary name and renames it, so the awaited file appears only
    // when complete. The inner scope closes the stream before the script is run, as a file still
    // open for writing may fail to execute.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out.string() << ".tmp && mv "
           << out.string() << ".tmp " << out.string() << "\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // Put in front of the old path, so this script is found before any installed opener.
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

  auto view = BWEpisodeActionFactory::viewAction();
  BWActionController c;
  view->setController(&c);
  BWEpisode local = episode("local");
  local.setBoolean("externalType", true);
  local.setEnclosureURL("file:///etc/passwd");
  c.setActionObject(local);
  // Availability asks only whether the episode is external, so the action is offered for a file
  // address too; the address is judged when the action is tapped.
  ASSERT_TRUE(view->isAvailableForController(c));
  view->buttonTapped(nullptr);

  BWEpisode web = episode("web");
  web.setBoolean("externalType", true);
  // A shell would cut this address at the ampersand and the semicolon and would run the part in
  // parentheses, so getting it back unchanged shows that none took part.
  const std::string url = "https://127.0.0.1:1/doc.pdf?a=1&b=$(id);c";
  web.setEnclosureURL(url);
  c.setActionObject(web);
  view->buttonTapped(nullptr);
  // The opener is another process, so its output may come some time after the tap returns.
  ASSERT_TRUE(runMainUntil([&] { return std::filesystem::exists(out); }));
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  // Only the web address was handed on, whole.
  EXPECT_EQ(got.str(), url + "\n");
  setenv("PATH", oldPath.c_str(), 1);
  std::filesystem::remove_all(bin);
}

// Counts how often a theme is given and keeps the last one, which tells a repeated call apart from
// one that was skipped.
class ThemedAction : public RWAction, public BWColorThemeable {
 public:
  ThemedAction() : RWAction("Themed", nullptr) {}
  void setColorTheme(const std::optional<BWColorTheme>& theme) override {
    ++calls;
    last = theme;
  }
  int calls = 0;
  std::optional<BWColorTheme> last;
};

class Themed : public BWActionController {
 public:
  // The same themed action is returned on each call, so its count runs through the whole test. The
  // plain action beside it takes no theme.
  std::vector<ActionRef> allActions() override { return {action, std::make_shared<RWAction>("Plain", nullptr)}; }
  std::shared_ptr<ThemedAction> action = std::make_shared<ThemedAction>();
};

TEST(ActionControllerTheme, AnEqualThemeDoesNotThemeTheActionsAgain) {
  Themed c;
  c.setActionObject(std::string("x"));
  EXPECT_EQ(c.action->calls, 1);  // offered: given the (missing) theme
  BWColorTheme dark;
  dark.backgroundColor = plat::image::Color{0.1, 0.1, 0.1, 1};
  c.setColorTheme(dark);
  EXPECT_EQ(c.action->calls, 2);
  ASSERT_TRUE(c.action->last);
  // A separate object with equal contents: themes are compared by value, so the count stays at 2.
  BWColorTheme same = dark;
  c.setColorTheme(same);
  EXPECT_EQ(c.action->calls, 2);
  // Going from a theme to none is a change and raises the count from 2 to 3; the second call finds
  // no theme already set and adds nothing.
  c.setColorTheme(std::nullopt);
  c.setColorTheme(std::nullopt);
  EXPECT_EQ(c.action->calls, 3);
  EXPECT_FALSE(c.action->last);
}

class EpisodePlayTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    PlayerResultsTest::SetUp();
    // The play action asks for the shared player, so the fixture's controller has to be in place
    // before the tap; otherwise a new one would be installed and the test would watch the wrong
    // controller.
    BWPlayerController::setSharedInstace(controller);
  }
  void TearDown() override {
    // Cleared before the base fixture goes, so the shared player no longer refers to the fixture's
    // controller.
    BWPlayerController::setSharedInstace(nullptr);
    PlayerResultsTest::TearDown();
  }
};

TEST_F(EpisodePlayTest, PlayStartsThePodcastsFeedQueueAtTheEpisode) {
  std::string chosen;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Morning Notes");
    bw_testing::makeEpisode(*ctx, p, "a", 1, 1);
    // Only the uuid leaves the block, because the episode belongs to ctx. After the save, the
    // main-queue context looks up its own episode by that uuid.
    chosen = bw_testing::makeEpisode(*ctx, p, "b", 2, 0).uuid();
    save();
  });
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  BWActionController c;
  auto play = BWEpisodeActionFactory::playAction();
  play->setController(&c);
  c.setActionObject(BWEpisode::episodeForUuid(*main, chosen));
  ASSERT_TRUE(play->isAvailableForController(c));
  play->buttonTapped(nullptr);
  std::shared_ptr<BWPodcastManifest> queue;
  // The manifest may arrive after the tap, so it is polled for; the cast gives null while there is
  // none or one of another kind.
  ASSERT_TRUE(runMainUntil([&] {
    queue = std::dynamic_pointer_cast<BWPodcastManifest>(controller->userManifest());
    return queue != nullptr;
  }));
  EXPECT_EQ(queue->sectionType(), 6u);
  EXPECT_EQ(queue->initialEpisodeUuid(), chosen);
}

}  // namespace
