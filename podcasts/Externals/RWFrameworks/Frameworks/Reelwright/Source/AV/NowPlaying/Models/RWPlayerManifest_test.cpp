/*
 * Runs the play queue through stepping, range checks, one-time loading and activity hand-over,
 * using a small concrete queue that builds a new item at each lookup. A recorder listens on the
 * process's notification centre and keeps only what one manifest posts, so the tests can count
 * position changes. Posts arrive synchronously and are checked right after a call, while loading
 * crosses to the playback queue and has to be waited for. The activity registry belongs to the
 * process, so what one test registers stays for those that run after it.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/activity/UserActivity.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

constexpr uint64_t kNone = RWPlayerManifest::kNone;

// A queue of URLs; each objectAtIndex makes a fresh item, as a list built
// from library rows does.
class ListManifest : public RWPlayerManifest {
 public:
  explicit ListManifest(std::vector<std::string> urls, std::optional<std::string> suffix = std::nullopt)
      : urls_(std::move(urls)), class_{"ListManifest", std::move(suffix), nullptr} {}
  uint64_t count() override { return urls_.size(); }
  // Two items made for the same index count as equal because both the URL and the manifest index
  // are set here. The index must be below count(), since at() throws otherwise, and the manifest
  // must be owned by a shared_ptr for shared_from_this().
  ItemRef objectAtIndex(uint64_t index) override {
    auto item = std::make_shared<RWPlayerItem>(urls_.at(index));
    item->setManifest(shared_from_this());
    item->setManifestIndex(index);
    return item;
  }
  // Runs inside load() on the playback queue, so what it sees is left in atomics for the test's
  // thread to read.
  void _load() override {
    onPlaybackQueue = RWAVPlayer::playbackQueue()->isCurrent();
    loadedInside = isLoaded();
    // A nested load (a part of the queue loading itself) returns at once.
    bool nested = false;
    // Capturing a local by reference works only because the manifest is already marked loaded, so
    // the completion runs before load() returns.
    load([&] { nested = true; });
    nestedRanAtOnce = nested;
    ++loads;
  }
  // Answered by reference, so the class lives in the instance; the suffix given at construction
  // decides whether this queue has an activity.
  const Class& manifestClass() const override { return class_; }

  std::atomic<int> loads{0};
  std::atomic<bool> onPlaybackQueue{false};
  std::atomic<bool> loadedInside{false};
  std::atomic<bool> nestedRanAtOnce{false};

 private:
  std::vector<std::string> urls_;
  Class class_;
};

// The notifications one manifest posts, in order.
struct Notices {
  // The observers capture this object's address, so it must stay in place until its destructor
  // removes them. The identity is copied as a number, so filtering never touches the manifest.
  explicit Notices(const RWPlayerManifest& m) : identity(m.identity()) {
    for (const char* name :
         {RWPlayerManifest::kCurrentItemDidChangeNotification, RWPlayerManifest::kDidChangeNotification})
      tokens.push_back(plat::LocalNotificationCenter::shared().addObserver(
          name, [this](const std::string& n, const plat::ValueRef& info) {
            int64_t object = 0;
            // Every manifest posts under the same names, so a notice without a numeric sender, or
            // with another manifest's, is dropped.
            if (info && info->entry("object") && info->entry("object")->numberAs(object) && object == identity)
              names.push_back(n == RWPlayerManifest::kDidChangeNotification ? "changed" : "item");
          }));
  }
  ~Notices() {
    for (auto t : tokens) plat::LocalNotificationCenter::shared().removeObserver(t);
  }
  int64_t identity;
  std::vector<std::string> names;
  std::vector<plat::LocalNotificationCenter::Token> tokens;
};

std::shared_ptr<ListManifest> three() {
  return std::make_shared<ListManifest>(
      std::vector<std::string>{"http://127.0.0.1/a.mp3", "http://127.0.0.1/b.mp3", "http://127.0.0.1/c.mp3"});
}

TEST(RWPlayerManifest, ANewManifestHasNoPositionAndMovesNowhere) {
  auto m = three();
  Notices notices(*m);
  EXPECT_EQ(m->currentIndex(), kNone);
  EXPECT_FALSE(m->currentItem());
  EXPECT_FALSE(m->hasNext());
  EXPECT_FALSE(m->hasPrevious());
  // Without a position there is nothing to step from: the index stays kNone, and as no item is
  // replaced, nothing is posted.
  m->next();
  m->previous();
  EXPECT_EQ(m->currentIndex(), kNone);
  EXPECT_TRUE(notices.names.empty());
  EXPECT_FALSE(m->isLoaded());
}

TEST(RWPlayerManifest, SteppingThroughTheQueue) {
  auto m = three();
  Notices notices(*m);
  m->setCurrentIndex(0);
  auto first = m->currentItem();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->url(), "http://127.0.0.1/a.mp3");
  EXPECT_FALSE(m->hasPrevious());
  EXPECT_TRUE(m->hasNext());

  // The same position again: the item made for it equals the held one, which stays.
  m->setCurrentIndex(0);
  EXPECT_EQ(m->currentItem(), first);
  EXPECT_EQ(notices.names, std::vector<std::string>{"item"});

  m->next();
  m->next();
  EXPECT_EQ(m->currentIndex(), 2u);
  EXPECT_EQ(m->currentItem()->url(), "http://127.0.0.1/c.mp3");
  EXPECT_FALSE(m->hasNext());
  // Past the last item: no current item, one notification.
  m->next();
  EXPECT_EQ(m->currentIndex(), kNone);
  EXPECT_FALSE(m->currentItem());
  // One notice per replaced item: the first, second and third items, then nothing, make 4; setting
  // index 0 twice added only one.
  EXPECT_EQ(notices.names.size(), 4u);

  // Back from the first item: the same.
  m->setCurrentIndex(1);
  m->previous();
  EXPECT_EQ(m->currentIndex(), 0u);
  m->previous();
  EXPECT_EQ(m->currentIndex(), kNone);
  EXPECT_FALSE(m->currentItem());
  // Three more on top of the 4: the item at 1, the item at 0, then nothing.
  EXPECT_EQ(notices.names.size(), 7u);

  m->postManifestDidChangeNotification();
  EXPECT_EQ(notices.names.back(), "changed");
  EXPECT_NE(m->description().find("count = 3;"), std::string::npos) << m->description();
}

TEST(RWPlayerManifest, AnOutOfRangeIndexIsReportedAndThePositionKept) {
  auto m = three();
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // The observer refers to locals of this test, so it has to be taken off before they go. The
  // mutex covers lines logged from another thread.
  plat::syslog::setObserverForTesting([&](int, std::string_view text) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(text);
  });
  // Set before the recorder exists, so this valid move is not among the notices checked below.
  m->setCurrentIndex(1);
  auto held = m->currentItem();
  Notices notices(*m);
  // 3 is the first index past three items. kNone - 1 is the largest value that is not the
  // no-position mark, so it has to be refused and not taken as a reset.
  for (uint64_t bad : {uint64_t{3}, uint64_t{kNone - 1}}) {
    m->setCurrentIndex(bad);
    EXPECT_EQ(m->currentIndex(), 1u);
    EXPECT_EQ(m->currentItem(), held);
  }
  plat::syslog::setObserverForTesting(nullptr);
  EXPECT_TRUE(notices.names.empty());
  std::lock_guard lock(linesMutex);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("Index 3 is out of range of 3 items!"), std::string::npos) << lines.front();

  // The base class has no items of its own: it says so and answers nothing.
  auto base = std::make_shared<RWPlayerManifest>();
  EXPECT_EQ(base->count(), 0u);
  EXPECT_FALSE(base->objectAtIndex(0));
  EXPECT_FALSE(base->activity());
}

TEST(RWPlayerManifest, LoadsOnceOnThePlaybackQueue) {
  auto m = three();
  std::atomic<int> completions{0};
  std::vector<std::thread> threads;
  // One thread wins the first load, and its completion runs on the playback queue after _load().
  // The other three find the manifest loaded and run theirs on their own threads.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { m->load([&] { ++completions; }); });
  for (auto& t : threads) t.join();
  m->load();
  EXPECT_TRUE(m->isLoaded());
  // Joining the threads is not enough, as the winner's completion may still be waiting on the
  // playback queue.
  ASSERT_TRUE(plat::testing::eventually([&] { return completions == 4; }));
  // An empty block on the serial queue returns only after the work queued before it, so a second
  // _load() would be counted by now.
  RWAVPlayer::playbackQueue()->sync([] {});
  EXPECT_EQ(m->loads.load(), 1);
  EXPECT_TRUE(m->onPlaybackQueue.load());
  EXPECT_TRUE(m->loadedInside.load());
  EXPECT_TRUE(m->nestedRanAtOnce.load());

  // On the playback queue itself the first load runs at once.
  auto n = three();
  bool ranInside = false;
  // The check sits inside the block to show that the completion ran before load() returned, not
  // merely before the queue moved on.
  RWAVPlayer::playbackQueue()->sync([&] { n->load([&] { ranInside = true; }); EXPECT_TRUE(ranInside); });
  EXPECT_EQ(n->loads.load(), 1);
  EXPECT_TRUE(n->nestedRanAtOnce.load());
}

TEST(RWPlayerManifest, ActivityAndRestoration) {
  // The activity type begins with the bundle identifier, so the bundle is put in place before the
  // first activity is made.
  rw_testing::useBuildTreeMainBundle();
  auto m = std::make_shared<ListManifest>(std::vector<std::string>{"http://127.0.0.1/a.mp3"}, "podcast");
  m->setTitle("My Queue");
  auto activity = m->activity();
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->activityType(), "com.zarvo.podcasts.playback.podcast");
  EXPECT_EQ(activity->contentAction(), plat::activity::UserActivity::kPlayAction);
  EXPECT_EQ(activity->userInfoEntry(RWPlayerManifest::kTitleKey)->str(), "My Queue");
  EXPECT_EQ(m->activity(), activity);  // kept

  // The current item fills it, and its playhead reaches it.
  m->setCurrentIndex(0);
  m->currentItem()->setTitle("Episode");
  m->currentItem()->setPlayhead(33);
  // activity() is not called again after the item changed, so the title and time must have reached
  // the object obtained earlier.
  EXPECT_EQ(UserActivityRWAVPlayer::itemTitle(*activity), "Episode");
  EXPECT_EQ(UserActivityRWAVPlayer::currentTime(*activity), 33);

  // Registration: a class without a suffix is ignored; a later class of a type replaces the earlier.
  RWPlayerManifest::registerManifestForRestoration(RWPlayerManifest::baseClass());
  // Holds only while nothing else in the process has registered a class that has an activity type.
  EXPECT_TRUE(RWPlayerManifest::supportedActivityTypes().empty());
  // The two classes share one type and differ in item count, 1 against 2, so the count of the
  // restored manifest tells which one built it.
  RWPlayerManifest::Class first{"First", "podcast", [](const plat::activity::UserActivity&) {
                                  return std::make_shared<ListManifest>(std::vector<std::string>{"x"});
                                }};
  RWPlayerManifest::Class second{"Second", "podcast", [](const plat::activity::UserActivity&) {
                                   return std::make_shared<ListManifest>(std::vector<std::string>{"y", "z"});
                                 }};
  // Its builder gives no manifest, yet the type is still listed as supported.
  RWPlayerManifest::Class none{"None", "store", [](const plat::activity::UserActivity&) { return nullptr; }};
  RWPlayerManifest::registerManifestForRestoration(first);
  RWPlayerManifest::registerManifestForRestoration(second);
  RWPlayerManifest::registerManifestForRestoration(none);
  auto types = RWPlayerManifest::supportedActivityTypes();
  // Sorted so that the check does not depend on the order in which the registry lists its types.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"com.zarvo.podcasts.playback.podcast", "com.zarvo.podcasts.playback.store"}));

  auto restored = RWPlayerManifest::restoreActivity(*activity);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->count(), 2u);
  // The builder sets no title, so this one was taken from the activity. Restoring neither loads
  // the manifest nor gives it a position.
  EXPECT_EQ(restored->title(), "My Queue");
  EXPECT_FALSE(restored->isLoaded());
  EXPECT_EQ(restored->currentIndex(), kNone);

  plat::activity::UserActivity untitled("com.zarvo.podcasts.playback.podcast");
  auto noTitle = RWPlayerManifest::restoreActivity(untitled);
  ASSERT_TRUE(noTitle);
  // An activity without a title entry leaves the title absent, which is not the same as an empty
  // text.
  EXPECT_FALSE(noTitle->title());
  // Two ways to get nothing: "store" is registered but its builder answers null, while "other" was
  // never registered.
  EXPECT_FALSE(RWPlayerManifest::restoreActivity(plat::activity::UserActivity("com.zarvo.podcasts.playback.store")));
  EXPECT_FALSE(RWPlayerManifest::restoreActivity(plat::activity::UserActivity("com.zarvo.podcasts.playback.other")));
}

}  // namespace
