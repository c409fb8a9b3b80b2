/*
 * Tests the change records on their own, then the monitor against real saves in a temporary
 * library. The record tests check merging, sharing between copies, and odd types or missing uuids.
 * The monitor tests register listeners, save through the import context and compare what each
 * listener heard, so objects needed beforehand are saved before anyone registers.
 */
#include "podcasts/Source/Classes/Database/BWLibraryChanges.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/TempPattern.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryChangeMonitor.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"

namespace {

TEST(BWLibraryChangesTest, RecordsCombinesAndAnswers) {
  BWLibraryChanges changes;
  // Types are given as plain numbers throughout: 0 inserted, 1 deleted, 2 updated.
  changes.addChangeWithUuid("u", "BWEpisode", 1);
  auto episode = changes.changesForEntityName("BWEpisode");
  ASSERT_TRUE(episode);
  EXPECT_EQ(episode->deletedUuids(), std::set<std::string>{"u"});
  EXPECT_TRUE(changes.hasDeletes());
  EXPECT_FALSE(changes.hasInserts());
  EXPECT_FALSE(changes.hasChangesForEntityNames({"BWPodcast"}));
  // BWPodcast has no record and is passed over; BWEpisode then answers true.
  EXPECT_TRUE(changes.hasDeletesForEntityNames({"BWPodcast", "BWEpisode"}));

  BWLibraryChanges a, b;
  a.addChangeWithUuid("x", "BWPodcast", 0);
  b.addChangeWithUuid("y", "BWPodcast", 0);
  b.addChangeWithUuid("z", "BWEpisode", 2);
  // Only b changes: x joins y under BWPodcast, and z stays because a has no BWEpisode record to
  // add.
  b.combineChanges(a);
  EXPECT_EQ(b.changesForEntityName("BWPodcast")->insertedUuids(), (std::set<std::string>{"x", "y"}));
  EXPECT_EQ(b.changesForEntityName("BWEpisode")->updatedUuids(), std::set<std::string>{"z"});
  // BWEpisode comes first because records are listed by name, although b recorded its BWPodcast
  // uuid earlier.
  EXPECT_EQ(b.description(), "library changes: {\n\tBWEpisode: inserted(0), deleted(0), updated(1)\n\tBWPodcast: inserted(2), deleted(0), updated(0)\n}");
}

TEST(BWLibraryChangesTest, ACopySharesItsEntityRecords) {
  BWLibraryChanges source;
  source.addChangeWithUuid("a", "BWPodcast", 0);
  // The copy is taken between the additions on purpose. "b" goes into the BWPodcast record both
  // maps point to, so the copy counts 2; "c" creates a BWEpisode record in the source's map alone,
  // so the copy finds none.
  BWLibraryChanges copy = source;
  source.addChangeWithUuid("b", "BWPodcast", 0);
  source.addChangeWithUuid("c", "BWEpisode", 0);
  EXPECT_EQ(copy.changesForEntityName("BWPodcast")->insertedUuids().size(), 2u);
  EXPECT_FALSE(copy.changesForEntityName("BWEpisode"));
}

TEST(BWLibraryChangesTest, TypesOutOfRangeRecordNothingAndAMissingUuidIsLogged) {
  std::string dir = plat::testing::tempPattern("bw_changes.XXXXXX");
  // mkdtemp writes the final name over the X characters in place, so dir names the real directory
  // from here on.
  ASSERT_TRUE(mkdtemp(dir.data()));
  BWLibraryEntityChanges e("BWEpisode");
  {
    // The inner block ends this capture before the second one starts.
    rw_testing::StdoutCapture capture(dir + "/out");
    // The uuid is present, so nothing is logged, and type 3 matches no case, so nothing is stored.
    e.addUuid("u", 3);
    EXPECT_EQ(capture.text().find("Recording change"), std::string::npos);
  }
  EXPECT_FALSE(e.hasChanges());
  rw_testing::StdoutCapture capture(dir + "/out2");
  // nullptr selects the pointer overload, since a pointer conversion ranks above constructing a
  // string.
  e.addUuid(nullptr, 0);
  std::string text = capture.text();
  EXPECT_NE(text.find("Recording change of type 0 of entity BWEpisode without a UUID"), std::string::npos) << text;
  // The change still counts as an insert, under the empty string.
  EXPECT_EQ(e.insertedUuids(), std::set<std::string>{""});
  std::filesystem::remove_all(dir);
}

// Leaves the delete and update answers at their default of false, so the monitor should skip those
// messages.
class OnlyInserts : public BWLibraryChangeNotifier {
 public:
  bool answersDidInsertObjects() const override { return true; }
  void contextDidInsertObjects(plat::objectgraph::ObjectContext&, const Objects& o) override { calls.push_back(o.size()); }
  std::vector<size_t> calls;
};

TEST(BWLibraryChangeMonitorTest, ReachesLiveNotifiersWithWhatTheyAnswer) {
  bw_testing::LibraryRoot library;
  auto ctx = BWDB::sharedInstance().importContext();
  std::vector<plat::objectgraph::ObjectRef> doomed;
  // This save happens before any listener is registered, so it adds nothing to calls.
  ctx->performAndWait([&] {
    doomed = {bw_testing::insert(*ctx, "BWEpisode", "a"), bw_testing::insert(*ctx, "BWEpisode", "b")};
    ASSERT_TRUE(ctx->save().ok());
  });
  auto listener = std::make_shared<OnlyInserts>();
  auto gone = std::make_shared<OnlyInserts>();
  auto& monitor = BWLibraryChangeMonitor::sharedInstance();
  monitor.addChangeNotifier(listener);
  monitor.addChangeNotifier(gone);
  gone.reset();  // destroyed without unregistering
  // One save deletes two episodes and inserts one. The listener must end with a single entry of 1;
  // an extra entry would mean that another kind of message had reached it.
  ctx->performAndWait([&] {
    for (auto& o : doomed) ctx->deleteObject(o);
    bw_testing::insert(*ctx, "BWEpisode", "c");
    ASSERT_TRUE(ctx->save().ok());
  });
  EXPECT_EQ(listener->calls, std::vector<size_t>{1});
  monitor.removeChangeNotifier(listener);
  ctx->performAndWait([&] {
    bw_testing::insert(*ctx, "BWEpisode", "d");
    ASSERT_TRUE(ctx->save().ok());
  });
  // The insert of "d" came after the removal, so the count stays at 1.
  EXPECT_EQ(listener->calls.size(), 1u);
}

// Notes each message as <notifier><d|u|i><count>, and whether it came on the
// saving context's queue.
class AnswersAll : public BWLibraryChangeNotifier {
 public:
  // Both notifiers append to the same caller-owned log, which shows how their messages interleave;
  // the log must outlive them.
  AnswersAll(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  bool answersDidDeleteObjects() const override { return true; }
  bool answersDidUpdateObjects() const override { return true; }
  bool answersDidInsertObjects() const override { return true; }
  void contextDidDeleteObjects(plat::objectgraph::ObjectContext& c, const Objects& o) override { note(c, "d", o); }
  void contextDidUpdateObjects(plat::objectgraph::ObjectContext& c, const Objects& o) override { note(c, "u", o); }
  void contextDidInsertObjects(plat::objectgraph::ObjectContext& c, const Objects& o) override { note(c, "i", o); }

 private:
  void note(plat::objectgraph::ObjectContext& c, const char* kind, const Objects& o) {
    // A call for one deleted object on notifier "1" logs "1d1"; off the queue the entry gets a
    // suffix, so the comparison with the expected list fails.
    log_.push_back(name_ + kind + std::to_string(o.size()) + (c.isRunningOnQueue() ? "" : " off the queue"));
  }
  std::vector<std::string>& log_;
  std::string name_;
};

// One save is told once, however many contexts it is merged into: each
// notifier hears deletes, updates, then inserts before the next hears any.
TEST(BWLibraryChangeMonitorTest, OneSaveIsToldOnceInOrderOnTheSavingQueue) {
  bw_testing::LibraryRoot library;
  auto ctx = BWDB::sharedInstance().importContext();
  // The other contexts are obtained before the save under test, so that it has somewhere to be
  // merged.
  auto background = BWDB::sharedInstance().privateQueueContext();
  BWDB::sharedInstance().mainQueueContext();
  std::vector<plat::objectgraph::ObjectRef> objects;
  ctx->performAndWait([&] {
    objects = {bw_testing::insert(*ctx, "BWEpisode", "a"), bw_testing::insert(*ctx, "BWEpisode", "b")};
    ASSERT_TRUE(ctx->save().ok());
  });
  std::vector<std::string> log;
  auto first = std::make_shared<AnswersAll>(log, "1");
  auto second = std::make_shared<AnswersAll>(log, "2");
  auto& monitor = BWLibraryChangeMonitor::sharedInstance();
  monitor.addChangeNotifier(first);
  monitor.addChangeNotifier(second);
  monitor.addChangeNotifier(first);  // once in the set
  // One delete, one update and one insert share a single save, so each notifier should log three
  // entries with a count of 1.
  ctx->performAndWait([&] {
    ctx->deleteObject(objects[0]);
    objects[1]->setValue("title", plat::Value::string("t"));
    bw_testing::insert(*ctx, "BWEpisode", "c");
    ASSERT_TRUE(ctx->save().ok());
  });
  background->performAndWait([] {});  // the merge has landed there
  // Six entries are expected. Keeping the repeated registration of the first notifier would give
  // nine, and telling the save again for each merge would also add entries.
  EXPECT_EQ(log, (std::vector<std::string>{"1d1", "1u1", "1i1", "2d1", "2u1", "2i1"}));
  // The monitor is shared by the whole process, so the test takes its listeners out again.
  monitor.removeChangeNotifier(first);
  monitor.removeChangeNotifier(second);
}

}  // namespace
