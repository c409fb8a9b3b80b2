/*
 * Drives the add dialogs through the alert center and checks what comes out of them. Answers are
 * given by alert id and action index, then the main queue is drained so that the callbacks have
 * run before anything is compared. A manual clock stands in for the subscribe delay, and a
 * subclass records the texts that would be subscribed to. The station tests look at the saved
 * library and at the sync flag.
 */
#include "podcasts/Source/Classes/View Controllers/BWAddPodcastOrStationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"

namespace {

// Records the subscriptions instead of starting them.
class Adder : public BWAddPodcastOrStationController {
 public:
  // Replaces the step that calls the subscription manager, so no feed is requested.
  void performSubscribe(const std::string& url) override { subscribed.push_back(url); }
  std::vector<std::string> subscribed;
};

class BWAddPodcastOrStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Defaults are registered before the shared library is first asked for its context.
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
  }
  // The main queue has run everything queued until now.
  void drain() {
    // A serial queue runs its blocks in order, so once this marker has run, so has everything
    // queued before it. Work that those blocks queue in turn may need another drain.
    bool ran = false;
    plat::SerialQueue::main()->async([&] { ran = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
  }
  // Finds a dialog by id in the alert center's list, or returns null when the list has none.
  plat::ValueRef alert(uint64_t id) {
    const plat::ValueRef all = plat::ui::AlertCenter::shared().list();
    for (const auto& a : all->elements()) {
      int64_t at = 0;
      if (a->entry("id")->numberAs(at) && uint64_t(at) == id) return a;
    }
    return nullptr;
  }
  // Gives the titles in the order of their action indexes. The id must be that of a listed alert.
  std::vector<std::string> actions(uint64_t id) {
    std::vector<std::string> out;
    const plat::ValueRef shown = alert(id);
    for (const auto& a : shown->entry("actions")->elements()) out.push_back(a->entry("title")->str());
    return out;
  }
  size_t stations() {
    size_t n = 0;
    main->performAndWait([&] {
      auto all = main->fetchObjects(plat::objectgraph::FetchRequest(BWPlaylist::kEntityName));
      // A failed fetch counts as 0 stations.
      n = all.ok() ? all->size() : 0;
    });
    return n;
  }

  // Declared before main, so it is built first and destroyed last: the context is released while
  // the library's root still exists.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
};

TEST_F(BWAddPodcastOrStationTest, SubscribeWaitsOneSecondAndTakesTheFieldsText) {
  // Time moves only through advance, so the one-second delay is tested without waiting for it.
  plat::ManualClock clock;
  auto adder = std::make_shared<Adder>();
  adder->presentAddPodcastUIWithUrl("http://127.0.0.1:9/feed.xml");
  const uint64_t id = adder->lastAlertId();
  EXPECT_EQ(actions(id), (std::vector<std::string>{"Cancel", "Subscribe"}));
  // No text in the answer: the field's own, the URL it was opened with.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(id, 1).ok());
  // The answer's callback has to run before the clock moves, since the delay starts counting
  // there.
  drain();
  clock.advance(0.99);
  drain();
  EXPECT_TRUE(adder->subscribed.empty());
  // 0.99 and 0.02 make 1.01 seconds, just past the delay of 1.0.
  clock.advance(0.02);
  drain();
  EXPECT_EQ(adder->subscribed, (std::vector<std::string>{"http://127.0.0.1:9/feed.xml"}));

  // An empty field goes to the subscription manager all the same; Cancel sends nothing.
  adder->presentAddPodcastUI();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(adder->lastAlertId(), 1).ok());
  adder->presentAddPodcastUI();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(adder->lastAlertId(), 0).ok());
  drain();
  // One step of 1.5 seconds covers both dialogs, so a subscription wrongly queued by Cancel would
  // show up here too.
  clock.advance(1.5);
  drain();
  EXPECT_EQ(adder->subscribed, (std::vector<std::string>{"http://127.0.0.1:9/feed.xml", ""}));
}

TEST_F(BWAddPodcastOrStationTest, TheSheetOffersStationsOnlyWithAPodcast) {
  auto adder = std::make_shared<Adder>();
  adder->plusButtonPressed();
  EXPECT_EQ(actions(adder->lastAlertId()), (std::vector<std::string>{"Add Podcast", "Cancel"}));
  // In this two-entry sheet index 1 is Cancel; further down the same index opens the station
  // dialog.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(adder->lastAlertId(), 1).ok());
  main->performAndWait([&] {
    bw_testing::makePodcast(*main, "http://127.0.0.1/hidden.xml", "Hidden").setHidden(true);
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  });
  // A hidden podcast alone does not count.
  EXPECT_FALSE(BWAddPodcastOrStationController::userHasSomePodcasts());
  main->performAndWait([&] {
    bw_testing::makePodcast(*main, "http://127.0.0.1/shown.xml", "Shown");
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  });
  adder->plusButtonPressed();
  EXPECT_EQ(actions(adder->lastAlertId()), (std::vector<std::string>{"Add Podcast", "Add Station", "Cancel"}));
  const uint64_t sheet = adder->lastAlertId();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(sheet, 1).ok());
  drain();
  // A new id shows that the answer opened another dialog in place of the sheet.
  EXPECT_NE(adder->lastAlertId(), sheet);
  EXPECT_EQ(actions(adder->lastAlertId()), (std::vector<std::string>{"Cancel", "Save Station"}));
}

TEST_F(BWAddPodcastOrStationTest, ANewStationHasItsFlagsAndMarksTheStationsForSync) {
  auto adder = std::make_shared<Adder>();
  // Cleared first, so that a raised flag can only come from the station made in this test.
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  // An empty title creates nothing.
  adder->presentAddStationUI();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(adder->lastAlertId(), 1, {""}).ok());
  drain();
  EXPECT_EQ(stations(), 0u);
  EXPECT_FALSE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());

  adder->presentAddStationUI();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(adder->lastAlertId(), 1, {"Mornings"}).ok());
  drain();
  ASSERT_EQ(stations(), 1u);
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  main->performAndWait([&] {
    auto all = main->fetchObjects(plat::objectgraph::FetchRequest(BWPlaylist::kEntityName));
    ASSERT_TRUE(all.ok());
    BWPlaylist station((*all)[0]);
    EXPECT_EQ(station.title(), "Mornings");
    EXPECT_TRUE(station.isAutomatic());
    EXPECT_FALSE(station.includesAllPodcasts());
    EXPECT_FALSE(station.needsUpdate());
    EXPECT_GT(station.real("generatedDate"), 0);
    // A permanent object id shows that the station was saved and not merely inserted.
    EXPECT_FALSE(station.objectID().isTemporary());
    EXPECT_FALSE(station.uuid().empty());
  });
}

}  // namespace
