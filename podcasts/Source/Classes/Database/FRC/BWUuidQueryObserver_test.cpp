#include "podcasts/Source/Classes/Database/FRC/BWUuidQueryObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWObjectRetainer.h"

namespace {

using namespace bw_testing;
using plat::objectgraph::ObjectRef;
using plat::objectgraph::Predicate;
using Uuids = std::set<std::string>;

// Observers made off the main thread live on the background context; the
// objects are changed there or in the import context.
class BWQueryObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    bg = BWLibrary::sharedInstance().privateQueueContext();
  }
  template <typename T>
  std::shared_ptr<T> observer(const char* format) {
    std::shared_ptr<T> made;
    std::thread([&] {
      made = BWBaseQueryObserver::create<T>("BWPodcast", *Predicate::parse(format), {{"title", true}});
    }).join();
    EXPECT_EQ(made->context(), bg);
    return made;
  }
  void onBackground(const std::function<void()>& f) {
    bg->performAndWait([&] {
      f();
      ASSERT_TRUE(bg->save().ok());
    });
  }
  ObjectRef find(const std::string& uuid) {
    auto found = bg->fetchObjects([&] {
      plat::objectgraph::FetchRequest r("BWPodcast");
      r.predicate = *Predicate::parse("uuid == %@", {uuid});
      return r;
    }());
    return found.ok() && !found->empty() ? (*found)[0] : nullptr;
  }

  LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> bg;
};

struct Call {
  std::optional<Uuids> left;
  Uuids entered;
  bool operator==(const Call& o) const { return left == o.left && entered == o.entered; }
};

TEST_F(BWQueryObserverTest, UuidObserversTellWhatLeftAndEntered) {
  auto o = observer<BWUuidQueryObserver>("title BEGINSWITH 'S'");
  std::vector<Call> calls;
  std::mutex m;
  auto record = [&](const std::optional<Uuids>& left, const Uuids& entered) {
    std::lock_guard lock(m);
    calls.push_back({left, entered});
  };
  std::string token = o->addResultsChangedHandler(record);
  o->startObserving();
  EXPECT_TRUE(o->isObserving());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{std::nullopt, {}}));  // the first notification, also for no results
  onBackground([&] {
    insert(*bg, "BWPodcast", "a", "S1");
    insert(*bg, "BWPodcast", "b", "S2");
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (Call{Uuids{}, {"a", "b"}}));
  onBackground([&] { find("a")->setValue("updateAvg", plat::Value::float64(5)); });  // attributes only
  EXPECT_EQ(calls.size(), 2u);
  onBackground([&] { find("a")->setValue("title", plat::Value::string("S3")); });  // [a, b] -> [b, a]
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (Call{Uuids{}, {}}));
  EXPECT_EQ(o->uuidOrder(), (std::vector<std::string>{"b", "a"}));
  // A save elsewhere arrives with the merge, on the observer's queue: [b, a] -> [b, c].
  auto import = BWLibrary::sharedInstance().importContext();
  import->performAndWait([&] {
    insert(*import, "BWPodcast", "c", "S9");
    ASSERT_TRUE(import->save().ok());
  });
  onBackground([&] { find("a")->setValue("title", plat::Value::string("Q")); });
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::lock_guard lock(m);
    return o->uuids() == Uuids{"b", "c"} && calls.size() >= 5;
  }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(calls[3], (Call{Uuids{}, {"c"}}));
    EXPECT_EQ(calls[4], (Call{Uuids{"a"}, {}}));
  }
  // A second handler; removing the first stops only that one.
  int second = 0;
  o->addResultsChangedHandler([&](const std::optional<Uuids>&, const Uuids&) { ++second; });
  o->removeResultsChangedHandler(token);
  o->removeResultsChangedHandler("no such token");
  onBackground([&] { insert(*bg, "BWPodcast", "d", "S0"); });
  EXPECT_EQ(second, 1);
  EXPECT_EQ(calls.size(), 5u);
  // Cleaned up: nothing more, and its controller lives on five seconds in the retainer.
  auto frc = o->frc();
  o->cleanup();
  EXPECT_EQ(BWObjectRetainer::sharedInstance().retainCount(frc.get()), 1u);
  onBackground([&] { insert(*bg, "BWPodcast", "e", "S5"); });
  EXPECT_EQ(second, 1);
  // A new predicate while observing fetches anew and notifies.
  auto p = observer<BWUuidQueryObserver>("title BEGINSWITH 'S'");
  std::vector<Call> pc;
  p->addResultsChangedHandler([&](const std::optional<Uuids>& l, const Uuids& e) { pc.push_back({l, e}); });
  p->startObserving();
  p->setPredicate(*Predicate::parse("title == 'S0'"));
  ASSERT_EQ(pc.size(), 2u);
  EXPECT_EQ(pc[1].entered, Uuids{});
  EXPECT_EQ(pc[1].left, (Uuids{"b", "c", "e"}));
}

TEST_F(BWQueryObserverTest, AllObjectObserversHandTheResultsAndAreNotReenteredByTheirOwnSaves) {
  auto o = observer<BWAllPropertyChangesQueryObserver>("title BEGINSWITH 'S'");
  std::vector<size_t> sizes;
  int saves = 0;
  o->addResultsChangedHandler([&](const std::optional<BWBaseQueryObserver::Objects>& results) {
    sizes.push_back(results ? results->size() : 99);
    if (results && !results->empty() && saves < 3) {
      // Changing a fetched object while the handlers run calls them no more.
      ++saves;
      (*results)[0]->setValue("updateAvg", plat::Value::float64(saves));
      ASSERT_TRUE(bg->save().ok());
    }
  });
  EXPECT_EQ(sizes.size(), 0u);  // nothing before observing
  o->startObserving();
  EXPECT_EQ(sizes, (std::vector<size_t>{0}));
  onBackground([&] { insert(*bg, "BWPodcast", "a", "S1"); });
  EXPECT_EQ(sizes, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(saves, 1);
  onBackground([&] { find("a")->setValue("author", plat::Value::string("x")); });  // any change of a result
  EXPECT_EQ(sizes, (std::vector<size_t>{0, 1, 1}));
  bg->performAndWait([&] { EXPECT_EQ(find("a")->value("updateAvg")->isFloat(), true); });
  o->cleanup();
  onBackground([&] { insert(*bg, "BWPodcast", "b", "S2"); });
  EXPECT_EQ(sizes.size(), 3u);
}

// Random saves here and merges from the import context: the handlers hear of
// every change of the identifiers or their order exactly once, and what left
// and entered adds up to the results.
TEST_F(BWQueryObserverTest, RandomSavesAndMergesAreHeardOnceEach) {
  auto o = observer<BWUuidQueryObserver>("title BEGINSWITH 'S'");
  Uuids known;
  int calls = 0;
  o->addResultsChangedHandler([&](const std::optional<Uuids>& left, const Uuids& entered) {
    ++calls;
    for (const auto& u : left ? *left : Uuids{}) EXPECT_EQ(known.erase(u), 1u);
    for (const auto& u : entered) EXPECT_TRUE(known.insert(u).second);
  });
  o->startObserving();
  RandomPodcastEdits edits(3);
  const std::vector<const char*> titles = {"S1", "S2", "Q1"};
  auto import = BWLibrary::sharedInstance().importContext();
  auto edit = [&](plat::objectgraph::ObjectContext& ctx) {
    edits.edit(ctx, titles, nullptr,
               [&](const ObjectRef& o) { o->setValue("title", plat::Value::string(edits.title(titles))); });
    ASSERT_TRUE(ctx.save().ok());
  };
  for (int step = 0; step < 200; ++step) {
    int before = calls;
    auto oldOrder = o->uuidOrder();
    if (edits.pick(2)) {
      bg->performAndWait([&] { edit(*bg); });
    } else {
      import->performAndWait([&] { edit(*import); });
      bg->performAndWait([] {});  // after the merge, queued before it
    }
    EXPECT_EQ(known, o->uuids()) << "at step " << step;
    EXPECT_EQ(calls - before, oldOrder != o->uuidOrder() ? 1 : 0) << "at step " << step;
    if (HasFailure()) break;
  }
  EXPECT_GT(calls, 30);
}

// Made on the main thread, an observer lives on the main-queue context and
// hears saves elsewhere there, after their merge.
TEST_F(BWQueryObserverTest, AnObserverMadeOnTheMainThreadIsToldThere) {
  auto o = BWBaseQueryObserver::create<BWUuidQueryObserver>("BWPodcast", *Predicate::parse("title BEGINSWITH 'S'"));
  EXPECT_EQ(o->context(), BWLibrary::sharedInstance().mainQueueContext());
  std::vector<Call> calls;
  bool offMain = false;
  o->addResultsChangedHandler([&](const std::optional<Uuids>& left, const Uuids& entered) {
    offMain = offMain || !plat::SerialQueue::main()->isCurrent();
    calls.push_back({left, entered});
  });
  o->startObserving();
  auto import = BWLibrary::sharedInstance().importContext();
  import->performAndWait([&] {
    insert(*import, "BWPodcast", "a", "S1");
    ASSERT_TRUE(import->save().ok());
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls.size() == 2; }));
  onBackground([&] { find("a")->setValue("title", plat::Value::string("Q")); });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls.size() == 3; }));
  EXPECT_EQ(calls, (std::vector<Call>{{std::nullopt, {}}, {Uuids{}, {"a"}}, {Uuids{"a"}, {}}}));
  EXPECT_FALSE(offMain);
  o->cleanup();
}

}  // namespace
