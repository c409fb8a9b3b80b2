#include "podcasts/Source/Classes/Support/BWPlayerController.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/activity/UserActivity.h"
#include "platform/activity/UserActivityArchive.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/json/Json.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetCache.h"
#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

namespace {

using plat::testing::runMainUntil;

// A real library, a headless engine of the test's own and a controller
// over it, and one episode of 600 s.
class BWPlayerControllerTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    PlayerResultsTest::SetUp();
    metrics = std::make_shared<RWMetricsController>("player");
    RWMetrics::setMetricsController(metrics);
    RWMetrics::enable();
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Morning Notes");
      BWEpisode e = bw_testing::makeEpisode(*ctx, p, "one", 0, 0);
      uuid = e.uuid();
      save();
    });
  }

  std::shared_ptr<BWPlayerItem> itemFor(const std::string& episodeUuid, const std::string& url = "http://127.0.0.1:1/one.mp3") {
    auto item = std::make_shared<BWPlayerItem>(url);
    item->setEpisodeUuid(episodeUuid);
    item->setAlbum("Morning Notes");
    return item;
  }
  // Runs `f` on the episode in the background context the controller
  // writes through, after the work it queued there.
  void withEpisode(const std::function<void(const BWEpisode&)>& f) {
    auto bg = BWLibrary::sharedInstance().privateQueueContext();
    bg->performAndWait([&] { f(BWEpisode::episodeForUuid(*bg, uuid)); });
  }
  std::vector<plat::ValueRef> userActions(const std::string& action) {
    std::vector<plat::ValueRef> out;
    std::ifstream in(metrics->path());
    for (std::string line; std::getline(in, line);) {
      auto v = plat::json::parse(line);
      if (v.ok() && (*v)->entry("action") && (*v)->entry("action")->str() == action) out.push_back(*v);
    }
    return out;
  }

  std::shared_ptr<RWMetricsController> metrics;
  std::string uuid;
};

TEST_F(BWPlayerControllerTest, APositionReachesTheEpisodeByThePlayStateRules) {
  struct Case {
    const char* name;
    int64_t state;
    bool manually;
    double elapsed;
    bool leaving;
    int64_t expectedState;
    float expectedPlayhead;
    bool changed;
    double duration = 600;
  } cases[] = {
      {"15 s exactly stays unplayed", BWEpisode::kUnplayed, false, 15.0, false, BWEpisode::kUnplayed, 15.0f, false},
      {"15.5 s is partly played", BWEpisode::kUnplayed, false, 15.5, false, BWEpisode::kPartiallyPlayed, 15.5f, true},
      {"the manual flag is kept", BWEpisode::kUnplayed, true, 15.5, false, BWEpisode::kPartiallyPlayed, 15.5f, true},
      {"a periodic update at the end only moves", BWEpisode::kPartiallyPlayed, false, 599.0, false,
       BWEpisode::kPartiallyPlayed, 599.0f, false},
      {"leaving at the end marks it played", BWEpisode::kPartiallyPlayed, false, 599.0, true, BWEpisode::kPlayed, 0.0f,
       true},
      {"leaving earlier keeps the place", BWEpisode::kPartiallyPlayed, false, 100.25, true, BWEpisode::kPartiallyPlayed,
       100.25f, false},
      {"leaving one of unknown length keeps the place", BWEpisode::kPartiallyPlayed, false, 1200, true,
       BWEpisode::kPartiallyPlayed, 1200.0f, false, 0},
      {"leaving one of unknown length unheard keeps it unplayed", BWEpisode::kUnplayed, false, 0, true,
       BWEpisode::kUnplayed, 0.0f, false, 0},
  };
  for (const auto& c : cases) {
    auto item = itemFor(uuid);
    item->setPlayhead(c.elapsed);
    run([&] {
      BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
      e.setPlayState(c.state, c.manually, 1);
      e.setDuration(c.duration);
      ASSERT_LE(e.endOfTrack(), 599.0);
      EXPECT_EQ(BWPlayerController::updateEpisode(e, *item, c.elapsed, 600, c.leaving), c.changed) << c.name;
      EXPECT_EQ(e.playState(), c.expectedState) << c.name;
      EXPECT_EQ(e.playStateManuallySet(), c.manually && c.expectedState != BWEpisode::kPlayed) << c.name;
      EXPECT_EQ(e.playhead(), c.expectedPlayhead) << c.name;
      if (c.expectedState == BWEpisode::kPlayed) {
        EXPECT_EQ(item->playhead(), 0) << c.name;
      }
    });
  }
}

TEST_F(BWPlayerControllerTest, LeavingAnItemCountsThePlayAndCarriesThePlaceToTheSameMedia) {
  auto old = itemFor(uuid);
  old->asset();  // played: its asset was made
  old->setPlayhead(599.5);
  old->setDuration(600);
  auto again = itemFor(uuid);
  auto other = itemFor(uuid, "http://127.0.0.1:1/other.mp3");
  controller->currentItemWillChange(old, again);
  EXPECT_EQ(again->playhead(), 0) << "the end-of-track rule set the old playhead to 0 first";
  withEpisode([](const BWEpisode& e) {
    EXPECT_EQ(e.playCount(), 1);
    EXPECT_TRUE(e.isPlayed());
    EXPECT_EQ(e.playhead(), 0.0f);
  });

  old->setPlayhead(42);
  controller->currentItemWillChange(old, again);
  EXPECT_EQ(again->playhead(), 42);
  controller->currentItemWillChange(old, other);
  EXPECT_EQ(other->playhead(), 0) << "other media starts where it starts";
  controller->currentItemWillChange(old, nullptr);
  withEpisode([](const BWEpisode& e) {
    EXPECT_EQ(e.playCount(), 4);
    EXPECT_EQ(e.playhead(), 42.0f);
  });
}

TEST_F(BWPlayerControllerTest, PeriodicUpdatesWriteTheFirstHearingTheDurationAndThePlace) {
  auto item = itemFor(uuid);
  double before = plat::Clock::referenceNow();
  controller->periodicUpdate(item, 3.5, 0);  // no duration yet
  withEpisode([&](const BWEpisode& e) {
    EXPECT_GE(e.lastDatePlayed(), before);
    EXPECT_EQ(e.playhead(), 3.5f);
    EXPECT_EQ(e.duration(), 600) << "a duration of 0 never overwrites";
    EXPECT_TRUE(e.isUnplayed());
  });
  controller->periodicUpdate(item, 20, -1);
  controller->periodicUpdate(item, 21, 612.5);
  withEpisode([&](const BWEpisode& e) {
    EXPECT_TRUE(e.isPartiallyPlayed());
    EXPECT_EQ(e.playhead(), 21.0f);
    EXPECT_EQ(e.duration(), 612.5);
  });
  EXPECT_EQ(item->duration(), 612.5);

  // Not requested to play: the engine's periodic notice writes nothing.
  run([&] {
    BWEpisode::episodeForUuid(*ctx, uuid).setPlayhead(7);
    save();
  });
  controller->playerPeriodicUpdate();
  withEpisode([](const BWEpisode& e) { EXPECT_EQ(e.playhead(), 7.0f); });
}

TEST_F(BWPlayerControllerTest, PeriodicSavesGoOnAfterTheClockIsSetBack) {
  plat::ManualClock clock;
  auto item = itemFor(uuid);
  auto saved = [&](float playhead, const char* when) {
    withEpisode([&](const BWEpisode& e) { EXPECT_EQ(e.playhead(), playhead) << when; });
  };
  controller->periodicUpdate(item, 3.5, 600);
  controller->periodicUpdate(item, 5, 600);
  saved(3.5f, "the first hearing is saved, the next second is not");
  // The system time goes back an hour: the last save now lies ahead.
  clock.stepReference(-3600);
  controller->periodicUpdate(item, 6, 600);
  saved(6.0f, "after the clock went back");
  controller->periodicUpdate(item, 7, 600);
  saved(6.0f, "the interval counts from that save");
  clock.stepReference(16);
  controller->periodicUpdate(item, 8, 600);
  saved(8.0f, "16 s later");
}

TEST_F(BWPlayerControllerTest, ALastPeriodicUpdateNeverLandsAfterTheLeave) {
  auto item = itemFor(uuid);
  item->setDuration(600);
  run([&] {
    BWEpisode::episodeForUuid(*ctx, uuid).setPlayState(BWEpisode::kPartiallyPlayed, false, 1);
    save();
  });
  // Other library work holds the background context meanwhile.
  auto bg = BWLibrary::sharedInstance().privateQueueContext();
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  bg->perform([open] { open.wait(); });
  controller->periodicUpdate(item, 598.0, 600);
  item->setPlayhead(599.5);
  controller->currentItemWillChange(item, nullptr);  // left at its end
  gate.set_value();
  withEpisode([](const BWEpisode& e) {
    EXPECT_TRUE(e.isPlayed());
    EXPECT_EQ(e.playhead(), 0.0f);
  });
}

TEST_F(BWPlayerControllerTest, TheSavedQueueIsWrittenOverAndGoneWhenTheQueueRanOut) {
  auto path = BWPlayerController::_activityRestorationPath();
  ASSERT_TRUE(path);
  EXPECT_FALSE(controller->_loadActivityForRestoration());

  auto activity = std::make_shared<plat::activity::UserActivity>("com.zarvo.podcasts.playback.podcast");
  activity->addUserInfoEntry("currentTime", plat::Value::float64(33));
  activity->addUserInfoEntry("BWCompositeManifestIsPlayingFromUpNext", plat::Value::boolean(false));
  controller->setCurrentActivity(activity);
  auto loaded = controller->_loadActivityForRestoration();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->activityType(), activity->activityType());
  EXPECT_TRUE(loaded->userInfo()->equals(*activity->userInfo()));
  EXPECT_TRUE(activity->isEligibleForHandoff()) << "paused in the foreground, it is offered";
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(*path).parent_path())) {
    std::string name = f.path().filename().string();
    if (name.find("play_queue_restoration") != std::string::npos) {
      EXPECT_EQ(name, BWPlayerController::kRestorationFileName) << "no temporary file is left";
    }
  }

  // A write the disk refuses leaves no saved queue: the one before would be
  // restored as if it were this one.
  auto later = std::make_shared<plat::activity::UserActivity>("com.zarvo.podcasts.playback.podcast");
  later->addUserInfoEntry("currentTime", plat::Value::float64(99));
  ASSERT_TRUE(plat::testing::withFileSizeLimit(8, [&] { controller->setCurrentActivity(later); }));
  EXPECT_FALSE(controller->_loadActivityForRestoration());
  EXPECT_FALSE(std::filesystem::exists(*path));

  controller->setCurrentActivity(activity);
  ASSERT_TRUE(controller->_loadActivityForRestoration());
  controller->setCurrentActivity(nullptr);
  EXPECT_FALSE(std::filesystem::exists(*path));

  // Bytes that are not an activity restore nothing.
  ASSERT_TRUE(plat::files::writeAtomically(*path, "bplist00garbage", 15, 0600).ok());
  EXPECT_FALSE(controller->_loadActivityForRestoration());
}

// A saved queue that is there but does not read restores nothing, with a
// record naming its file; only a missing file (nothing saved) says nothing.
TEST_F(BWPlayerControllerTest, ASavedQueueThatCannotBeReadIsLoggedWithItsPath) {
  const std::string path = *BWPlayerController::_activityRestorationPath();
  auto states = rw_testing::storedFileStates();
  states.push_back({"not an activity", [](const std::string& p) { std::ofstream(p) << "bplist00garbage"; }, true});
  const auto out = rw_testing::loadInEachState(path, states, [&](const rw_testing::StoredFileState& state) {
    EXPECT_FALSE(controller->_loadActivityForRestoration()) << state.what;
  });
  for (size_t i = 0; i < states.size(); ++i)
    EXPECT_EQ(out[i].find(path) != std::string::npos, states[i].damaged) << states[i].what << ": " << out[i];
}

// A request's outcome, as its completion reported it (on the playback
// queue, read on the main thread).
struct Outcome {
  std::atomic<int> calls{0};
  std::atomic<bool> result{false};
  BWPlayerController::Completion completion() {
    return [this](bool ok) {
      ++calls;
      result = ok;
    };
  }
};

// A quit keeps the place of the item in the engine, also one moved to while
// paused, when no periodic update writes.
TEST_F(BWPlayerControllerTest, EveryNewItemRecordsItsChangeOfTrack) {
  // A store episode (no library uuid) and a library episode, each current in
  // turn: both changes are recorded, the library one with its episode.
  auto store = std::make_shared<BWPlayerItem>("http://127.0.0.1:1/store.mp3");
  auto library = itemFor(uuid);
  for (const auto& item : {store, library}) {
    auto list = BWItemListManifest::create({item});
    list->setCurrentIndex(0);
    Outcome outcome;
    controller->setManifest(list, false, kBWPlayReasonUser, false, outcome.completion());
    ASSERT_TRUE(runMainUntil([&] { return outcome.calls > 0 && controller->currentItem() == item; }));
  }
  ASSERT_TRUE(runMainUntil([&] {
    controller->waitForLibraryWork();
    return userActions("change_track").size() >= 2;
  }));
  auto changes = userActions("change_track");
  ASSERT_EQ(changes.size(), 2u);
  for (const auto& change : changes) {
    ASSERT_TRUE(change->entry("data") && change->entry("data")->entry("manifest"));
    EXPECT_EQ(change->entry("data")->entry("manifest")->str(), "BWItemListManifest");
  }
  EXPECT_FALSE(changes[0]->entry("data")->entry("content"));
  ASSERT_TRUE(changes[1]->entry("data")->entry("content"));
}

TEST_F(BWPlayerControllerTest, AQuitKeepsAPlaceMovedToWhilePaused) {
  run([&] {
    BWEpisode::episodeForUuid(*ctx, uuid).setEnclosureURL("http://127.0.0.1:1/one.mp3");
    save();
  });
  Outcome outcome;
  controller->setManifest(BWPodcastManifest::create(uuid, 6), false, kBWPlayReasonUser, false, outcome.completion());
  ASSERT_TRUE(runMainUntil([&] { return outcome.calls > 0 && controller->isPlayingEpisodeUuid(uuid); }));
  ASSERT_FALSE(controller->isPlaying());
  controller->setCurrentTime(60);
  ASSERT_TRUE(runMainUntil([&] { return controller->currentItem()->playhead() == 60; }));
  controller->playerPeriodicUpdate();
  withEpisode([](const BWEpisode& e) { EXPECT_EQ(e.playhead(), 0.0f) << "paused, the periodic update writes nothing"; });
  controller->applicationWillTerminate();
  withEpisode([](const BWEpisode& e) { EXPECT_EQ(e.playhead(), 60.0f); });
}

// A move of the engine's time is written into the item only when it has
// landed (or at the next periodic event): an item left before that is left
// at the place moved to, not at the one before, also when the app quits.
TEST_F(BWPlayerControllerTest, APlaceMovedToJustBeforeTheItemIsLeftIsKept) {
  // Downloaded into the application's folder, where its files are played
  // from, and playable whatever the network.
  auto folder = BWConstants::sharedDocumentsDirectory();
  ASSERT_TRUE(folder);
  const std::string media = *folder + "/medium.mp3", other = *folder + "/short.mp3";  // 120 s, 3 s
  std::filesystem::copy_file(plat::media::testing::mediaFixture("medium.mp3"), media);
  std::filesystem::copy_file(plat::media::testing::mediaFixture("short.mp3"), other);
  std::string second;
  run([&] {
    BWEpisode one = BWEpisode::episodeForUuid(*ctx, uuid);
    one.setAssetURL(media);
    BWEpisode two = bw_testing::makeEpisode(*ctx, one.podcast(), "two", 0, 0);
    two.setAssetURL(other);
    second = two.uuid();
    save();
  });
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "next item");
    auto first = itemFor(uuid, media);
    auto next = itemFor(second, other);
    next->setManifestIndex(1);
    setQueue(current(BWItemListManifest::create({first, next})));
    engine->play();
    ASSERT_TRUE(runMainUntil([&] { return engine->isPlaybackActive() && engine->isDurationReady(); }));
    // Paused: a periodic update taken before the move writes its older place
    // on main, and could land after the leave. A seek is still in flight.
    engine->pause();
    ASSERT_TRUE(runMainUntil([&] { return !engine->isPlaybackRequested() && !engine->isPlaybackActive(); }));
    // One block of the playback queue: the move cannot land before the leave.
    std::atomic<bool> done{false};
    std::atomic<float> saved{-1};
    RWAVPlayer::playbackQueue()->async([&] {
      engine->setCurrentTime(90);
      if (quit) plat::SerialQueue::main()->sync([&] { controller->applicationWillTerminate(); });
      else engine->nextMediaItem();
      withEpisode([&](const BWEpisode& e) { saved = e.playhead(); });
      done = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
    EXPECT_EQ(saved, 90.0f);
    if (!quit) {
      EXPECT_EQ(engine->currentItem(), next);
    }
    engine->setManifest(nullptr);
    ASSERT_TRUE(runMainUntil([&] { return !engine->currentItem() && !engine->isPlaybackActive(); }));
    run([&] {
      BWEpisode::episodeForUuid(*ctx, uuid).setPlayhead(0);
      save();
    });
  }
}

TEST_F(BWPlayerControllerTest, AnUnplayableEpisodeIsRefusedWithItsDialogOnlyForAPerson) {
  std::string restricted, removed;
  run([&] {
    BWPodcast p = BWEpisode::episodeForUuid(*ctx, uuid).podcast();
    BWEpisode r = bw_testing::makeEpisode(*ctx, p, "r", 0, 0);
    r.setBoolean("explicit", true);
    restricted = r.uuid();
    BWEpisode gone = bw_testing::makeEpisode(*ctx, p, "gone", 0, 0);
    gone.setBoolean("feedDeleted", true);
    removed = gone.uuid();
    save();
  });
  auto& alerts = plat::ui::AlertCenter::shared();
  struct Case {
    std::string uuid;
    bool interactive;
    bool start;
    const char* title;
  } cases[] = {
      {restricted, false, true, nullptr},
      {restricted, true, true, "Restricted"},
      {removed, true, true, "Episode Unavailable"},
      {restricted, true, false, nullptr},  // not started: never refused
  };
  for (const auto& c : cases) {
    size_t before = alerts.pendingCount();
    Outcome outcome;
    controller->setManifest(BWPodcastManifest::create(c.uuid, 6), c.start, kBWPlayReasonUser, c.interactive,
                            outcome.completion());
    ASSERT_TRUE(runMainUntil([&] { return outcome.calls > 0; })) << c.uuid;
    EXPECT_FALSE(outcome.result);
    if (!c.title) {
      runMainUntil([] { return false; }, std::chrono::milliseconds(1));
      EXPECT_EQ(alerts.pendingCount(), before) << c.uuid;
      EXPECT_EQ(engine->manifest() != nullptr, !c.start) << "a refused request leaves the engine's queue alone";
      continue;
    }
    ASSERT_TRUE(runMainUntil([&] { return alerts.pendingCount() == before + 1; })) << c.uuid;
    EXPECT_EQ(alerts.list()->elements().back()->entry("title")->str(), c.title);
  }

  // Without a queue: no, once, and the engine keeps its queue.
  auto kept = engine->manifest();
  Outcome none;
  controller->setManifest(nullptr, true, kBWPlayReasonUser, true, none.completion());
  EXPECT_EQ(none.calls, 1);
  EXPECT_FALSE(none.result);
  EXPECT_EQ(engine->manifest(), kept);
}

TEST_F(BWPlayerControllerTest, UpNextIsKeptClearedOrTheRequestCancelledAtThePrompt) {
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.removeAllForTesting();
  auto& alerts = plat::ui::AlertCenter::shared();
  // The newest alert's id and message.
  auto last = [&] {
    auto shown = alerts.list()->elements().back();
    int64_t id = 0;
    shown->entry("id")->numberAs(id);
    return std::make_pair(static_cast<uint64_t>(id), shown->entry("message")->str());
  };
  struct Case {
    int entries;
    size_t action;  // 0 keep, 1 clear, 2 cancel
    const char* message;
    bool applied;
    uint64_t upNextAfter;
  } cases[] = {
      {2, 2, "Keep the 2 episodes in Up Next?", false, 2},
      {1, 0, "Keep the episode in Up Next?", true, 1},
      {3, 1, "Keep the 3 episodes in Up Next?", true, 0},
  };
  for (const auto& c : cases) {
    upNext.removeAllForTesting();
    for (int i = 0; i < c.entries; ++i) upNext.addEpisodeUuidToUpNext(uuid);
    auto before = engine->manifest();
    size_t pending = alerts.pendingCount();
    Outcome outcome;
    auto queue = BWPodcastManifest::create(uuid, 6);
    controller->setManifest(queue, false, kBWPlayReasonUser, true, outcome.completion());
    ASSERT_TRUE(runMainUntil([&] { return alerts.pendingCount() == pending + 1; })) << c.message;
    auto [id, message] = last();
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(outcome.calls, 0) << "the prompt holds the request";
    ASSERT_TRUE(alerts.answer(id, c.action).ok());
    ASSERT_TRUE(runMainUntil([&] { return outcome.calls > 0; })) << c.message;
    EXPECT_FALSE(outcome.result) << "nothing was started";
    EXPECT_EQ(upNext.count(), c.upNextAfter) << c.message;
    if (c.applied) {
      ASSERT_TRUE(runMainUntil([&] { return engine->manifest() == controller->compositeManifest(); }));
      EXPECT_EQ(controller->userManifest(), queue);
      EXPECT_EQ(queue->playReason(), kBWPlayReasonUser);
    } else {
      EXPECT_EQ(engine->manifest(), before);
    }
  }
  // Not a person's request, or nothing left in Up Next: no prompt.
  upNext.removeAllForTesting();
  upNext.addEpisodeUuidToUpNext(uuid);
  size_t pending = alerts.pendingCount();
  Outcome quiet;
  controller->setManifest(BWPodcastManifest::create(uuid, 6), false, kBWPlayReasonRestoration, false, quiet.completion());
  ASSERT_TRUE(runMainUntil([&] { return quiet.calls > 0; }));
  EXPECT_EQ(alerts.pendingCount(), pending);
  upNext.removeAllForTesting();
}

TEST_F(BWPlayerControllerTest, RestorationRunsOnceAndLeavesTheEngineAQueue) {
  // No saved queue: the engine gets the empty list; two requests, one
  // restoration, both completions, the second after the first.
  std::mutex m;
  std::vector<int> finished;
  auto finish = [&](int n) {
    return [&, n] {
      std::lock_guard hold(m);
      finished.push_back(n);
    };
  };
  controller->restorePlayerManifestWithCompletion(finish(1));
  controller->restorePlayerManifestWithCompletion(finish(2));
  ASSERT_TRUE(runMainUntil([&] {
    std::lock_guard hold(m);
    return finished.size() == 2;
  }));
  EXPECT_EQ(finished, (std::vector<int>{1, 2}));
  EXPECT_TRUE(controller->playerManifestRestored());
  auto composite = controller->compositeManifest();
  ASSERT_TRUE(composite);
  EXPECT_TRUE(std::dynamic_pointer_cast<BWItemListManifest>(composite->userManifest()));
  EXPECT_EQ(composite->playReason(), kBWPlayReasonRestoration);

  // A saved podcast queue comes back paused with its episode current; one
  // of an unknown kind restores nothing.
  auto saved = BWPodcastManifest::create(uuid, 6);
  saved->load();
  ASSERT_TRUE(runMainUntil([&] { return saved->currentItem() != nullptr; }));
  auto activity = saved->activity();
  ASSERT_TRUE(activity);
  struct Case {
    plat::activity::UserActivity* activity;
    bool restored;
  };
  plat::activity::UserActivity unknown("com.zarvo.podcasts.playback.nothing");
  for (const Case& c : {Case{activity.get(), true}, Case{&unknown, false}}) {
    auto fresh = BWPlayerController::create(*engine);
    Outcome outcome;
    auto bytes = plat::activity::UserActivityArchive::write(*c.activity);
    ASSERT_TRUE(bytes.ok());
    auto back = plat::activity::UserActivityArchive::read(bytes->data(), bytes->size());
    ASSERT_TRUE(back.ok());
    fresh->restoreFromUserActivity(*back, false, kBWPlayReasonRestoration, false, outcome.completion());
    ASSERT_TRUE(runMainUntil([&] { return outcome.calls > 0; }));
    EXPECT_FALSE(outcome.result) << "not started";
    if (!c.restored) {
      EXPECT_FALSE(fresh->userManifest());
      continue;
    }
    ASSERT_TRUE(fresh->userManifest());
    ASSERT_TRUE(runMainUntil([&] { return fresh->currentItem() != nullptr; }));
    EXPECT_EQ(*fresh->currentItem()->episodeUuid(), uuid);
    EXPECT_FALSE(fresh->isPlaying());
    EXPECT_TRUE(fresh->isPlayingEpisodeUuid(uuid));
    EXPECT_FALSE(fresh->isPlayingEpisodeUuid("other"));
    // Sync moves a paused episode to the newer place.
    fresh->updateUPPEpisodeUuid("other", 90);
    EXPECT_NE(engine->currentTime(), 90);
    fresh->updateUPPEpisodeUuid(uuid, 90);
    EXPECT_EQ(engine->currentTime(), 90);
  }
}

TEST_F(BWPlayerControllerTest, AQueueSavedWhileUpNextPlayedComesBackWithUpNextCurrent) {
  std::string next;
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    e.setDuration(600);
    // A place past its end of track, as another device may sync it.
    e.setPlayhead(590);
    next = bw_testing::makeEpisode(*ctx, e.podcast(), "next", 5, 0).uuid();
    save();
  });
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.removeAllForTesting();
  upNext.addEpisodeUuidToUpNext(next);
  // The saved activity of a podcast queue taken while Up Next played.
  auto saved = BWPodcastManifest::create(uuid, 6);
  saved->load();
  ASSERT_TRUE(runMainUntil([&] { return saved->currentItem() != nullptr; }));
  auto activity = saved->activity();
  ASSERT_TRUE(activity);
  activity->addUserInfoEntry(BWCompositeManifest::kIsPlayingFromUpNextKey, plat::Value::boolean(true));
  auto bytes = plat::activity::UserActivityArchive::write(*activity);
  ASSERT_TRUE(bytes.ok());
  ASSERT_TRUE(plat::files::writeAtomically(*BWPlayerController::_activityRestorationPath(), bytes->data(),
                                           bytes->size(), 0600)
                  .ok());
  std::atomic<bool> done{false};
  controller->restorePlayerManifestWithCompletion([&] { done = true; });
  ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
  auto composite = controller->compositeManifest();
  ASSERT_TRUE(composite);
  EXPECT_EQ(composite->playReason(), kBWPlayReasonRestoration);
  ASSERT_TRUE(runMainUntil([&] { return controller->currentItem() && controller->isPlayingEpisodeUuid(next); }));
  EXPECT_TRUE(composite->isPlayingFromManifest(composite->upNextManifest()));
  EXPECT_FALSE(controller->isPlaying());
  // The queue's own item, stepped over to Up Next, was not heard here: no
  // play is counted, it is not marked played and keeps its place.
  controller->waitForLibraryWork();
  withEpisode([](const BWEpisode& e) {
    EXPECT_EQ(e.playCount(), 0);
    EXPECT_FALSE(e.isPlayed());
    EXPECT_EQ(e.playhead(), 590.0f);
  });
  upNext.removeAllForTesting();
}

TEST_F(BWPlayerControllerTest, EngineErrorsShowTheUnavailableDialogExceptAMediaServicesReset) {
  auto queue = queueOf(1);
  std::dynamic_pointer_cast<BWPlayerItem>(queue->currentItem())->setAlbum("Morning Notes");
  setQueue(queue);
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem()->existingAsset() != nullptr; }));
  const std::string key = engine->currentItem()->existingAsset()->url();
  auto cache = BWAVAssetCache::sharedInstance().assetCache();
  ASSERT_TRUE(cache->usable());
  // The process's cache outlives the root of the test that made it.
  std::filesystem::create_directories(cache->directory());
  std::filesystem::permissions(cache->directory(), std::filesystem::perms::owner_all);
  auto& alerts = plat::ui::AlertCenter::shared();

  // A reset of the media services shows nothing and keeps what was fetched.
  cache->append(key, 0, "bytes", -1);
  ASSERT_TRUE(cache->entry(key));
  size_t before = alerts.pendingCount();
  controller->playerErrorDidOcurr(plat::Value::error("AVFoundationErrorDomain", -11819, "reset"));
  runMainUntil([] { return false; }, std::chrono::milliseconds(1));
  EXPECT_EQ(alerts.pendingCount(), before) << "a reset shows nothing";
  EXPECT_TRUE(cache->entry(key));

  // Any other error drops the item's cached bytes and says the episode of
  // its podcast is unavailable (no library episode: reason 4).
  controller->playerErrorDidOcurr(plat::Value::error("AVFoundationErrorDomain", -11800, "failed"));
  ASSERT_TRUE(runMainUntil([&] { return alerts.pendingCount() == before + 1; }));
  auto shown = alerts.list()->elements().back();
  EXPECT_EQ(shown->entry("title")->str(), "Episode Unavailable");
  EXPECT_NE(shown->entry("message")->str().find("Morning Notes"), std::string::npos) << shown->entry("message")->str();
  EXPECT_FALSE(cache->entry(key));
}

TEST(BWPlayerControllerMetrics, PlayRecordsNameTheMediaWithoutItsCredentialsOrQueryValues) {
  struct Case {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"https://listener:secret@feeds.example/private/one.mp3", "https://feeds.example/private/one.mp3"},
      {"https://cdn.example/one.mp3?auth=TOKEN&e=1", "https://cdn.example/one.mp3?auth=&e="},
      {"http://127.0.0.1:1/one.mp3", "http://127.0.0.1:1/one.mp3"},
  };
  for (const auto& c : cases) {
    BWPlayerController::AccessLogEvent access;
    access.uri = c.uri;
    EXPECT_EQ(BWPlayerController::playStatsData(access, 600)->entry("uri")->str(), c.shown) << c.uri;

    BWPlayerController::ErrorLogEvent error;
    error.uri = c.uri;
    // As the stream reader words a refused answer.
    error.errorComment = std::string("media item failed: loading failed: HTTP 403 from ") + c.uri;
    plat::ValueRef d = BWPlayerController::playErrorData(error);
    EXPECT_EQ(d->entry("uri")->str(), c.shown) << c.uri;
    EXPECT_EQ(d->entry("error_comment")->str(), std::string("media item failed: loading failed: HTTP 403 from ") + c.shown)
        << c.uri;
  }
}

TEST_F(BWPlayerControllerTest, ExternalEpisodesGoOnlyAsOneHttpArgumentToTheOpener) {
  // A stand-in opener on PATH that writes its arguments, one per line.
  auto bin = std::filesystem::temp_directory_path() / ("bwopen." + std::to_string(::getpid()));
  std::filesystem::create_directories(bin);
  auto out = bin / "args";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out.string() << ".tmp && mv "
           << out.string() << ".tmp " << out.string() << "\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "http://a b", "http://a\nb", "-http://x", ""})
    EXPECT_FALSE(controller->openExternalEpisode(refused)) << refused;
  const std::string url = "https://127.0.0.1:1/e.mp3?a=1&b=$(id);c|d`id`";
  EXPECT_TRUE(controller->openExternalEpisode(url));
  ASSERT_TRUE(runMainUntil([&] { return std::filesystem::exists(out); }));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), url + "\n");
  setenv("PATH", oldPath.c_str(), 1);
  std::filesystem::remove_all(bin);

  // The TV opens nothing: it says so.
  auto tv = BWPlayerController_QTV::create(*engine);
  auto& alerts = plat::ui::AlertCenter::shared();
  size_t before = alerts.pendingCount();
  EXPECT_TRUE(tv->openExternalEpisode(url));
  ASSERT_TRUE(runMainUntil([&] { return alerts.pendingCount() == before + 1; }));
  EXPECT_EQ(alerts.list()->elements().back()->entry("title")->str(), "Unsupported Media");
}

// The opener starts the person's browser, which lives on: it gets none of
// the application's descriptors opened without close-on-exec (asio's
// accepted control connections) and none of its ignored signals (SIGPIPE,
// ignored for the sockets).
TEST_F(BWPlayerControllerTest, TheOpenerGetsNoneOfTheApplicationsDescriptorsOrIgnoredSignals) {
  auto bin = std::filesystem::temp_directory_path() / ("bwinherit." + std::to_string(::getpid()));
  std::filesystem::create_directories(bin);
  auto out = bin / "seen";
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nif [ -e /proc/$$/fd/" << held << " ]; then fd=open; else fd=closed; fi\n"
           << "printf '%s %s\\n' $fd $(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status) > " << out.string()
           << ".tmp && mv " << out.string() << ".tmp " << out.string() << "\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);

  EXPECT_TRUE(controller->openExternalEpisode("https://127.0.0.1:1/e.mp3"));
  EXPECT_TRUE(runMainUntil([&] { return std::filesystem::exists(out); }));
  sigaction(SIGPIPE, &saved, nullptr);
  ::close(held);
  setenv("PATH", oldPath.c_str(), 1);
  std::string fd, ignored;
  std::ifstream(out) >> fd >> ignored;
  std::filesystem::remove_all(bin);
  EXPECT_EQ(fd, "closed");
  ASSERT_FALSE(ignored.empty());
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST_F(BWPlayerControllerTest, NowPlayingIsPresentedByItsType) {
  auto audio = itemFor(uuid);
  auto video = itemFor(uuid);
  video->setIsVideo(true);
  EXPECT_FALSE(BWPlayerController::shouldPresentNowPlayingForItem(audio.get(), 0));
  EXPECT_FALSE(BWPlayerController::shouldPresentNowPlayingForItem(video.get(), 0));
  EXPECT_FALSE(BWPlayerController::shouldPresentNowPlayingForItem(audio.get(), 1));
  EXPECT_TRUE(BWPlayerController::shouldPresentNowPlayingForItem(video.get(), 1));
  EXPECT_TRUE(BWPlayerController::shouldPresentNowPlayingForItem(audio.get(), 2));
  EXPECT_FALSE(BWPlayerController::shouldPresentNowPlayingForItem(nullptr, 1));
  // The application controller's tab bar, now playing last: six tabs under
  // its navigation controller's first screen.
  BWTVApplicationController& app = BWTVApplicationController::shared();
  auto tabs = plat::ui::ViewController::make<plat::ui::TabBarController>();
  std::vector<plat::ui::ViewControllerRef> screens;
  for (int i = 0; i < 6; ++i) screens.push_back(plat::ui::ViewController::make<plat::ui::ViewController>());
  tabs->setViewControllers(screens);
  tabs->view();  // its tabs become its children when its view loads
  app.navigationController()->view();  // its root is pushed when its view loads
  ASSERT_FALSE(app.navigationController()->viewControllers().empty());
  app.navigationController()->viewControllers().front()->addChildViewController(tabs);
  ASSERT_EQ(app.tabBarController(), tabs);
  uint64_t shown = app.nowPlayingPresentations();
  controller->presentNowPlaying();
  ASSERT_TRUE(runMainUntil([&] { return app.nowPlayingPresentations() == shown + 1 && tabs->selectedIndex() == 5u; }));
  EXPECT_EQ(app.selectedTabIndex(), 5u);
  tabs->removeFromParentViewController();
}

}  // namespace
