/*
 * Drives a live fetch controller through edits, saves, merges and resets, and compares its kept
 * results with a fresh fetch or a list worked out by hand. A fixture opens contexts on one store
 * file, so a change made in one context reaches another only when the test merges the save
 * notification. Edits and checks run inside performAndWait, or directly for a main-queue context,
 * because the controller belongs to its context's queue. A recording delegate notes every batch
 * and replays it at did-change. Subclasses of the controller and of the recorder narrow updates,
 * or change the context from within a callback.
 */
#include "platform/objectgraph/FetchedResultsController.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>
#include <set>

#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::objectgraph {
namespace {

using namespace plat::objectgraph::testing;
using CT = ObjectContext::ConcurrencyType;

// Records each batch, and checks that replaying it on the results before
// the batch gives the results after it.
class Recorder : public FetchedResultsControllerDelegate {
 public:
  struct Change {
    ObjectRef object;
    std::optional<IndexPath> at;
    ResultsChangeType type;
    std::optional<IndexPath> to;
  };
  void controllerWillChangeContent(FetchedResultsController& c) override {
    // The controller still holds the old results here and switches lists just before did-change,
    // so this copy is the base that the rows of deletes, move sources and updates refer to.
    before = c.fetchedObjects();
    changes.clear();
    ++willChange;
  }
  void controllerDidChangeObject(FetchedResultsController&, const ObjectRef& o, std::optional<IndexPath> at,
                                 ResultsChangeType type, std::optional<IndexPath> to) override {
    changes.push_back({o, at, type, to});
  }
  void controllerDidChangeContent(FetchedResultsController& c) override {
    ++didChange;
    std::vector<ObjectRef> replayed = before;
    // Held in descending order so that rows are erased from the back: with rows 0 and 2 to go from
    // {A, B, C}, erasing 2 first leaves row 0 meaning A. In ascending order the second erase would
    // hit a shifted row.
    std::set<size_t, std::greater<>> removed;
    std::vector<std::pair<size_t, ObjectRef>> added;
    for (const auto& ch : changes) {
      switch (ch.type) {
        case ResultsChangeType::kDelete:
          removed.insert(ch.at->row);
          break;
        case ResultsChangeType::kInsert:
          // Kept aside until the old rows are gone, because an insert's row counts in the new
          // list.
          added.emplace_back(ch.to->row, ch.object);
          break;
        case ResultsChangeType::kMove:
          removed.insert(ch.at->row);
          added.emplace_back(ch.to->row, ch.object);
          break;
        case ResultsChangeType::kUpdate:
          // An update must name the row the object had in the old list. It changes no positions,
          // so it takes no part in the replay.
          EXPECT_EQ(before.at(ch.at->row), ch.object);
          break;
      }
    }
    for (size_t row : removed) replayed.erase(replayed.begin() + static_cast<std::ptrdiff_t>(row));
    // Lowest row first: each new row is a final position, which is right only once everything
    // before it is in place. After {B} remains, inserts at 0 and 2 give {X, B, Y}; row 2 taken
    // first would lie past the end.
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [row, o] : added) {
      // A row past the end would make the insert undefined. The assertion returns from this
      // callback, so such a batch is not added to the recorded ones.
      ASSERT_LE(row, replayed.size());
      replayed.insert(replayed.begin() + static_cast<std::ptrdiff_t>(row), o);
    }
    EXPECT_EQ(replayed, c.fetchedObjects()) << "the batch does not replay";
    // Stored only after the replay, as a finished copy; the next will-change clears the working
    // list.
    batches.push_back(changes);
  }
  std::vector<ObjectRef> before;
  std::vector<Change> changes;
  std::vector<std::vector<Change>> batches;
  int willChange = 0, didChange = 0;
};

// "title@date#key" of each object, for readable failures.
std::vector<std::string> describe(const std::vector<ObjectRef>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) {
    ValueRef d = o->value("pubDate");
    // Unsaved objects have no store key to show, so two of them with equal title and date read the
    // same. Tests that care which object it is compare the references as well.
    out.push_back(o->stringValue("title") + "@" + (d ? std::to_string(d->dateValue()) : "nil") + "#" +
                  (o->objectID().isTemporary() ? "new" : std::to_string(o->objectID().primaryKey())));
  }
  return out;
}

// Gives each test a root directory, a model that has been written out and read back, and a store
// path. The path is read when a context is made, so a test may change it between contexts.
class FetchedResultsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = writeAndReadModel(root.path("/model.mom"));
    ASSERT_TRUE(model);
    store = root.path("/Library.sqlite");
  }
  std::shared_ptr<ObjectContext> context(CT type = CT::kPrivateQueue) {
    // The store is opened by path on each call, so contexts of one test work on the same file.
    auto c = StoreCoordinator::open(model, store);
    EXPECT_TRUE(c.ok()) << c.status().toString();
    return ObjectContext::create(type, *c);
  }
  // Sorts newest first and, for equal dates, by title ascending. The expected rows in the tests
  // below follow from this order.
  static FetchRequest request(const std::string& format, std::vector<PredicateArg> args = {}) {
    FetchRequest r("BWEpisode");
    r.predicate = *Predicate::parse(format, args);
    r.sortDescriptors = {{"pubDate", false}, {"title", true}};
    return r;
  }
  // Inserts without saving or processing, so the controller hears of the episode only after the
  // caller does one of the two. The default play state of 2 satisfies the "playState == 2"
  // requests; the title doubles as the uuid.
  static ObjectRef episode(ObjectContext& ctx, const std::string& title, ValueRef pubDate, int16_t playState = 2) {
    ObjectRef e = *ctx.insertObject("BWEpisode");
    e->setValue("uuid", Value::string(title));
    e->setValue("title", Value::string(title));
    e->setValue("pubDate", pubDate);
    e->setValue("playState", Value::int16(playState));
    return e;
  }
  // Another context's save reaches `target` as the library merges it: the
  // updated objects first registered there, then the merge.
  static void mergeInto(ObjectContext& target, const SaveNotification& note) {
    target.performAndWait([&] { target.mergeChangesFromSave(note); });
  }
  // `edit` in `source`, saved there and merged into `target`.
  static void saveAndMerge(ObjectContext& source, ObjectContext& target, const std::function<void()>& edit) {
    std::vector<SaveNotification> saved;
    // The observer is registered for saves of every context, hence the test on the source.
    // Notifications are only collected here and merged once the source's block has returned, so
    // the merge does not run in the middle of a save.
    uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
      if (n.context.get() == &source) saved.push_back(n);
    });
    source.performAndWait([&] {
      edit();
      ASSERT_TRUE(source.save().ok());
    });
    // Must go before this function returns: the observer captures local variables by reference.
    ObjectContext::removeDidSaveObserver(token);
    for (const auto& n : saved) mergeInto(target, n);
  }
  // A controller over `req` telling `recorder`.
  static std::shared_ptr<FetchedResultsController> observed(const FetchRequest& req, std::shared_ptr<ObjectContext> ctx,
                                                            const std::shared_ptr<Recorder>& recorder) {
    // The controller holds its delegate weakly, so the caller has to keep the recorder alive for
    // as long as it wants batches.
    auto frc = FetchedResultsController::create(req, std::move(ctx));
    frc->setDelegate(recorder);
    return frc;
  }

  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<const ObjectModel> model;
  std::string store;
};

// Uses the fetch itself as the oracle: whatever the incremental updates did, the kept list must
// match what the same request returns now.
TEST_F(FetchedResultsControllerTest, RandomEditsInThisAndAnotherContextKeepTheResultsEqualToAFreshFetch) {
  auto ctx = context();
  auto other = context();
  const FetchRequest req = request("playState != 0");
  auto frc = FetchedResultsController::create(req, ctx);
  auto recorder = std::make_shared<Recorder>();
  frc->setDelegate(recorder);
  ctx->performAndWait([&] { ASSERT_TRUE(frc->performFetch().ok()); });
  // A fixed seed repeats the same draws, so a failing step can be run again.
  std::mt19937 rng(20261227);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // One draw in eight is null and the rest fall on twelve dates from 0 to 1100, so equal dates are
  // frequent and ties get exercised.
  auto randomDate = [&]() -> ValueRef { return pick(8) == 0 ? nullptr : Value::date(static_cast<double>(pick(12)) * 100.0); };
  auto edit = [&](ObjectContext& c, int step) {
    auto all = c.fetchObjects(FetchRequest("BWEpisode"));
    ASSERT_TRUE(all.ok());
    // Out of ten: 0 to 2 insert, 3 and 4 delete, 5 to 9 change a value. An empty store forces an
    // insert, since there is nothing to pick from and a draw modulo zero would be undefined.
    size_t what = pick(10);
    if (what < 3 || all->empty()) {
      episode(c, "t" + std::to_string(pick(6)) + "-" + std::to_string(step), randomDate(), static_cast<int16_t>(pick(3)));
    } else if (what < 5) {
      c.deleteObject((*all)[pick(all->size())]);
    } else {
      ObjectRef o = (*all)[pick(all->size())];
      switch (pick(4)) {
        case 0: o->setValue("pubDate", randomDate()); break;
        case 1: o->setValue("playState", Value::int16(static_cast<int16_t>(pick(3)))); break;
        case 2: o->setValue("title", Value::string("t" + std::to_string(pick(6)))); break;
        // Duration is neither in the predicate nor a sort key, so this edit should leave an object
        // where it is and be told as an update.
        default: o->setValue("duration", Value::float64(static_cast<double>(pick(100)))); break;
      }
    }
  };
  // Each context's saves are merged into the other, as the library does.
  std::vector<SaveNotification> fromHere, fromOther;
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    (n.context == other ? fromOther : fromHere).push_back(n);
  });
  for (int step = 0; step < 400; ++step) {
    bool here = pick(2) == 0;
    if (here) {
      ctx->performAndWait([&] {
        edit(*ctx, step);
        // About two of three local edits stay unsaved and are only processed. Later merges
        // therefore meet pending edits, and the results hold objects without a store key.
        if (pick(3) == 0) ASSERT_TRUE(ctx->save().ok());
        else ctx->processPendingChanges();
      });
    } else {
      other->performAndWait([&] {
        edit(*other, step);
        // Sometimes two edits share one save, so one notification can carry several changes, even
        // to the same object.
        if (pick(2)) edit(*other, step);
        ASSERT_TRUE(other->save().ok());
      });
    }
    // Merging after each step brings the other context's saves in before the next edit. Clearing
    // the lists afterwards keeps a save from being merged twice.
    for (const auto& n : fromOther) mergeInto(*ctx, n);
    for (const auto& n : fromHere) mergeInto(*other, n);
    fromOther.clear();
    fromHere.clear();
    ctx->performAndWait([&] {
      auto fresh = ctx->fetchObjects(req);
      ASSERT_TRUE(fresh.ok());
      // Text first, for a readable failure; the next check then demands the very same objects in
      // the same order.
      ASSERT_EQ(describe(frc->fetchedObjects()), describe(*fresh)) << "at step " << step;
      ASSERT_EQ(frc->fetchedObjects(), *fresh) << "at step " << step;
      // The lookup from object to row is kept apart from the list, so it is checked against every
      // position too.
      for (size_t i = 0; i < fresh->size(); ++i) ASSERT_EQ(frc->indexPathForObject((*fresh)[i])->row, i);
    });
    // An assertion inside a lambda ends only that lambda. Without this break the loop would go on
    // from a bad state and repeat the failure at later steps.
    if (::testing::Test::HasFailure()) break;
  }
  ObjectContext::removeDidSaveObserver(token);
  // Guards against a run that passes because hardly anything was told.
  EXPECT_GT(recorder->didChange, 100);
  EXPECT_EQ(recorder->willChange, recorder->didChange);
  // Deletes, inserts, moves and updates all occurred.
  std::set<ResultsChangeType> kinds;
  for (const auto& b : recorder->batches)
    for (const auto& c : b) kinds.insert(c.type);
  EXPECT_EQ(kinds.size(), 4u);
}

// Twenty inserts, a delete and a rename made in one background save must arrive on the main queue
// together, not one by one.
TEST_F(FetchedResultsControllerTest, ASaveElsewhereReachesAMainQueueControllerAsOneBatchAfterTheMerge) {
  auto main = context(CT::kMainQueue);
  auto import = context();
  auto frc = FetchedResultsController::create(request("playState == 2"), main);
  auto recorder = std::make_shared<Recorder>();
  frc->setDelegate(recorder);
  ObjectRef kept;
  import->performAndWait([&] {
    kept = episode(*import, "kept", Value::date(5));
    episode(*import, "gone", Value::date(6));
    ASSERT_TRUE(import->save().ok());
  });
  ASSERT_TRUE(frc->performFetch().ok());
  ASSERT_EQ(frc->fetchedObjects().size(), 2u);
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    // The notification comes while the importing context saves, so the merge is posted to the main
    // queue instead of done here. The notification is captured by value because it is used after
    // this callback has returned.
    if (n.context == import) main->perform([main, n] { main->mergeChangesFromSave(n); });
  });
  import->performAndWait([&] {
    for (int i = 0; i < 20; ++i) episode(*import, "new" + std::to_string(i), Value::date(100 + i));
    import->deleteObject(*import->fetchObjects(request("title == 'gone'")).value().begin());
    kept->setValue("title", Value::string("kept, renamed"));
    ASSERT_TRUE(import->save().ok());
  });
  ObjectContext::removeDidSaveObserver(token);
  EXPECT_EQ(recorder->didChange, 0);  // the merge waits for the main loop
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return recorder->didChange > 0; }));
  ASSERT_EQ(recorder->batches.size(), 1u);
  const auto& batch = recorder->batches[0];
  int inserts = 0, deletes = 0, updates = 0;
  for (const auto& c : batch) {
    inserts += c.type == ResultsChangeType::kInsert;
    deletes += c.type == ResultsChangeType::kDelete;
    // The rename changes a sort key, so the object may be told as an update or as a move; either
    // counts once.
    updates += c.type == ResultsChangeType::kUpdate || c.type == ResultsChangeType::kMove;
  }
  EXPECT_EQ(inserts, 20);
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(updates, 1);
  // Two at first, less the deleted one, plus twenty. With the newest first, date 119 leads and the
  // renamed episode with date 5 comes last.
  ASSERT_EQ(frc->fetchedObjects().size(), 21u);
  EXPECT_EQ(frc->fetchedObjects().back()->stringValue("title"), "kept, renamed");
  EXPECT_EQ(frc->fetchedObjects().front()->stringValue("title"), "new19");
}

// Lets only objects whose watched title changed through, as a subclass would.
class TitleWatchingController : public FetchedResultsController {
 public:
  TitleWatchingController(FetchRequest r, std::shared_ptr<ObjectContext> c) : FetchedResultsController(std::move(r), std::move(c)) {}
  // Rebuilds the remembered titles from the new results, so that the filter has a value to compare
  // with for each fetched object.
  Status performFetch() override {
    Status s = FetchedResultsController::performFetch();
    titles.clear();
    for (const auto& o : fetchedObjects()) titles[o.get()] = o->stringValue("title");
    return s;
  }
  void filterUpdatedObjects(std::vector<ObjectRef>& updated) override {
    std::vector<ObjectRef> kept;
    for (const auto& o : updated) {
      // Two questions give four cases. In the results and still matching: kept only if the title
      // changed. Leaving or entering: kept whatever the title, or the results would go wrong.
      // Neither: dropped, as it concerns nothing here.
      bool fetched = isFetched(*o), matches = satisfiesPredicate(*o);
      if (fetched && matches) {
        std::string now = o->stringValue("title");
        if (titles[o.get()] == now) continue;
        titles[o.get()] = now;
      }
      if (fetched || matches) kept.push_back(o);
    }
    updated = std::move(kept);
  }
  // Keeps the map in step with the results. Its keys are plain pointers that do not keep an object
  // alive, so an entry must go when its object leaves; otherwise a later object at the same
  // address could inherit the old title.
  void didApplyChanges(const std::vector<ObjectRef>& inserted, const std::vector<ObjectRef>& deleted) override {
    for (const auto& o : deleted) titles.erase(o.get());
    for (const auto& o : inserted) titles[o.get()] = o->stringValue("title");
  }
  std::map<const ManagedObject*, std::string> titles;
};

TEST_F(FetchedResultsControllerTest, AWatchedPropertyFilterKeepsUnrelatedSavesSilentAndTheDelegateCanBeDetached) {
  auto ctx = context();
  FetchRequest req = request("playState == 2");
  req.sortDescriptors = {{"title", true}};
  // Built directly because create() returns the base class. It must still be owned by a shared
  // pointer, as the base derives from enable_shared_from_this.
  auto frc = std::make_shared<TitleWatchingController>(req, ctx);
  auto recorder = std::make_shared<Recorder>();
  frc->setDelegate(recorder);
  ctx->performAndWait([&] {
    ObjectRef a = episode(*ctx, "a", Value::date(1));
    ObjectRef b = episode(*ctx, "b", Value::date(2));
    ASSERT_TRUE(ctx->save().ok());
    ASSERT_TRUE(frc->performFetch().ok());
    a->setValue("duration", Value::float64(30));
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(recorder->didChange, 0);  // only an unwatched attribute
    a->setValue("title", Value::string("c"));
    ASSERT_TRUE(ctx->save().ok());
    ASSERT_EQ(recorder->didChange, 1);
    ASSERT_EQ(recorder->batches[0].size(), 1u);
    // Title is the only sort key here: renaming "a" to "c" takes it past "b", from row 0 to row 1.
    EXPECT_EQ(recorder->batches[0][0].type, ResultsChangeType::kMove);
    b->setValue("playState", Value::int16(0));  // leaves the results: reported although the title stayed
    ASSERT_TRUE(ctx->save().ok());
    ASSERT_EQ(recorder->didChange, 2);
    EXPECT_EQ(recorder->batches[1][0].type, ResultsChangeType::kDelete);
    // Detached: nothing more is delivered.
    frc->setDelegate(nullptr);
    // Matches the predicate and would be told as an insert if a delegate were still set.
    episode(*ctx, "d", Value::date(3));
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(recorder->didChange, 2);
  });
  // A delegate that is gone, or a context that is gone, is not reached.
  auto again = FetchedResultsController::create(req, ctx);
  {
    // Ends with this block, while the controller lives on and has already fetched. The save below
    // then runs with a delegate that has expired.
    auto shortLived = std::make_shared<Recorder>();
    again->setDelegate(shortLived);
    ctx->performAndWait([&] { ASSERT_TRUE(again->performFetch().ok()); });
  }
  ctx->performAndWait([&] {
    episode(*ctx, "e", Value::date(4));
    ASSERT_TRUE(ctx->save().ok());
  });
  std::weak_ptr<ObjectContext> weakCtx = ctx;
  ctx.reset();
  // Both controllers and the recorded objects are still alive at this point, so this also shows
  // that none of them keeps the context alive. A fetch after that has to report an error.
  EXPECT_TRUE(weakCtx.expired());
  EXPECT_FALSE(frc->performFetch().ok());
}

TEST_F(FetchedResultsControllerTest, TiesAndNullsOrderAsTheStoreOrdersThem) {
  auto ctx = context();
  auto other = context();
  FetchRequest req("BWEpisode");
  req.sortDescriptors = {{"pubDate", true}, {"title", true}};
  auto frc = FetchedResultsController::create(req, ctx);
  auto recorder = std::make_shared<Recorder>();
  frc->setDelegate(recorder);
  ctx->performAndWait([&] { ASSERT_TRUE(frc->performFetch().ok()); });
  SaveNotification note;
  other->performAndWait([&] {
    // Equal dates and titles (ties by key), NULL dates first, and titles
    // that compare by code point ("B" < "a" < "é").
    for (const char* t : {"a", "B", "\xc3\xa9", "a", "B"}) episode(*other, t, Value::date(7));
    episode(*other, "z", nullptr);
    uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
      if (n.context == other) note = n;
    });
    ASSERT_TRUE(other->save().ok());
    ObjectContext::removeDidSaveObserver(token);
  });
  mergeInto(*ctx, note);
  ctx->performAndWait([&] {
    std::vector<std::string> titles;
    for (const auto& o : frc->fetchedObjects()) titles.push_back(o->stringValue("title"));
    // The episode without a date leads; the other five share a date and fall back to title, where
    // "B" (0x42) sorts before "a" (0x61) and the two-byte letter comes last.
    EXPECT_EQ(titles, (std::vector<std::string>{"z", "B", "B", "a", "a", "\xc3\xa9"}));
    EXPECT_EQ(frc->fetchedObjects(), *ctx->fetchObjects(req));
    // Unsaved objects tie after saved ones, in the order they were made.
    ObjectRef late = episode(*ctx, "a", Value::date(7));
    ctx->processPendingChanges();
    EXPECT_EQ(frc->fetchedObjects(), *ctx->fetchObjects(req));
    // The rows are now z, B, B, a, a, late, é: the unsaved "a" follows both saved ones but still
    // precedes the greater title.
    EXPECT_EQ(frc->fetchedObjects()[5], late);
  });
}

// Without sort descriptors every object ties: the results are in key order,
// unsaved objects last, whatever order the store reads them in (here the
// uuid index's) and whatever order a batch names them in.
TEST_F(FetchedResultsControllerTest, WithoutSortDescriptorsTheResultsAreInKeyOrder) {
  auto ctx = context();
  FetchRequest req("BWEpisode");
  req.predicate = *Predicate::parse("uuid > ''");
  auto recorder = std::make_shared<Recorder>();
  auto frc = observed(req, ctx, recorder);
  // Works out the expected list without the request's own ordering: every episode, filtered in
  // memory, then sorted with no descriptors so that the comparison comes down to the key.
  auto byKey = [&] {
    auto all = ctx->fetchObjects(FetchRequest("BWEpisode"));
    // EXPECT rather than ASSERT, because ASSERT returns nothing and this lambda has to return a
    // value.
    EXPECT_TRUE(all.ok());
    std::vector<ObjectRef> out;
    for (const auto& o : *all)
      if (frc->satisfiesPredicate(*o)) out.push_back(o);
    std::sort(out.begin(), out.end(), [](const ObjectRef& a, const ObjectRef& b) { return compareForSort(*a, *b, {}) < 0; });
    return describe(out);
  };
  ctx->performAndWait([&] {
    std::vector<ObjectRef> saved;
    // The uuids run against the order of creation, so results left in uuid order would differ from
    // those in the order of creation.
    for (const char* uuid : {"c", "b", "a"}) saved.push_back(episode(*ctx, uuid, Value::date(1)));
    ASSERT_TRUE(ctx->save().ok());
    ASSERT_TRUE(frc->performFetch().ok());
    EXPECT_EQ(describe(frc->fetchedObjects()), byKey());
    // A new object and a changed one in one batch.
    episode(*ctx, "d", Value::date(1));
    saved[0]->setValue("duration", Value::float64(5));
    ctx->processPendingChanges();
    EXPECT_EQ(describe(frc->fetchedObjects()), byKey());
    ASSERT_TRUE(ctx->save().ok());
    saved[1]->setValue("duration", Value::float64(6));
    episode(*ctx, "e", Value::date(1));
    ctx->processPendingChanges();
    EXPECT_EQ(describe(frc->fetchedObjects()), byKey());
  });
  // Only the two explicit processing calls tell a batch. The save between them gives "d" its key
  // but brings no further change to the results.
  EXPECT_EQ(recorder->didChange, 2);
}

// A reset forgets every object the results were made of: they are fetched
// again as one batch, and later changes (a merge of another context's save)
// reach the new objects.
TEST_F(FetchedResultsControllerTest, AResetContextsResultsAreFetchedAgain) {
  auto ctx = context();
  auto other = context();
  const FetchRequest req = request("playState == 2");
  auto recorder = std::make_shared<Recorder>();
  auto frc = observed(req, ctx, recorder);
  ctx->performAndWait([&] {
    for (const char* title : {"a", "b", "c"}) episode(*ctx, title, Value::date(1));
    ASSERT_TRUE(ctx->save().ok());
    ASSERT_TRUE(frc->performFetch().ok());
    // Processed but never saved: it is in the results when the reset comes and cannot be fetched
    // back, which is why four rows go and three return.
    episode(*ctx, "unsaved", Value::date(2));
    ctx->processPendingChanges();
    ctx->reset();
  });
  saveAndMerge(*other, *ctx, [&] {
    auto found = other->fetchObjects(req);
    ASSERT_TRUE(found.ok());
    (*found)[0]->setValue("pubDate", Value::date(3));
    other->deleteObject((*found)[1]);
  });
  ctx->performAndWait([&] {
    auto fresh = ctx->fetchObjects(req);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(describe(frc->fetchedObjects()), describe(*fresh));
    // Compares the objects themselves, since ones left over from before the reset could be
    // described in the same words.
    EXPECT_TRUE(frc->fetchedObjects() == *fresh) << "not the context's objects";
  });
  // The insert, the reset's batch (four rows go, three come), the merge.
  ASSERT_EQ(recorder->batches.size(), 3u);
  EXPECT_EQ(recorder->batches[1].size(), 7u);
}

// A delegate that changes the context while it hears of a batch.
class Meddler : public Recorder {
 public:
  void controllerDidChangeObject(FetchedResultsController& c, const ObjectRef& o, std::optional<IndexPath> at,
                                 ResultsChangeType type, std::optional<IndexPath> to) override {
    Recorder::controllerDidChangeObject(c, o, at, type, to);
    // The callback is emptied before it runs, so it fires once; a batch it causes cannot call it
    // again and recurse.
    if (onChange) std::exchange(onChange, nullptr)();
  }
  void controllerDidChangeContent(FetchedResultsController& c) override {
    Recorder::controllerDidChangeContent(c);
    // Both the recorder's work and this entry come before the callback. A nested batch overwrites
    // the recorder's working lists, and its size must land after that of the batch around it.
    order.push_back(c.fetchedObjects().size());
    if (onDidChange) std::exchange(onDidChange, nullptr)();
  }
  std::function<void()> onChange, onDidChange;
  std::vector<size_t> order;
};

TEST_F(FetchedResultsControllerTest, ChangesADelegateMakesDuringABatchComeAfterItOrNestedFromDidChange) {
  auto ctx = context();
  const FetchRequest req = request("playState == 2");
  auto frc = FetchedResultsController::create(req, ctx);
  auto meddler = std::make_shared<Meddler>();
  frc->setDelegate(meddler);
  ctx->performAndWait([&] {
    ASSERT_TRUE(frc->performFetch().ok());
    // While the object changes are told: the new change waits for did-change.
    meddler->onChange = [&] {
      episode(*ctx, "during", Value::date(2));
      ctx->processPendingChanges();
      EXPECT_EQ(meddler->didChange, 0);
    };
    episode(*ctx, "first", Value::date(1));
    ctx->processPendingChanges();
    // One row after "first", then two once the waiting "during" has been taken as a batch of its
    // own.
    EXPECT_EQ(meddler->order, (std::vector<size_t>{1, 2}));
    // From did-change on: taken at once, inside it.
    meddler->onDidChange = [&] {
      episode(*ctx, "after", Value::date(3));
      ASSERT_TRUE(ctx->save().ok());
    };
    episode(*ctx, "third", Value::date(4));
    ctx->processPendingChanges();
    // "third" makes three rows. The nested save adds "after" while that did-change is still
    // running, which makes four.
    EXPECT_EQ(meddler->order, (std::vector<size_t>{1, 2, 3, 4}));
    EXPECT_EQ(frc->fetchedObjects(), *ctx->fetchObjects(req));
  });
}

// A change heard while a batch is told waits; one the delegate makes in
// did-change comes after it, not before it: else the waiting object, its
// place not yet taken, is a stale neighbour when the later one is placed.
TEST_F(FetchedResultsControllerTest, AWaitingChangeIsTakenBeforeOneMadeInDidChange) {
  auto ctx = context();
  const FetchRequest req = request("playState == 2");
  auto meddler = std::make_shared<Meddler>();
  auto frc = observed(req, ctx, meddler);
  ctx->performAndWait([&] {
    ObjectRef moving = episode(*ctx, "moving", Value::date(5));
    episode(*ctx, "newer", Value::date(6));
    episode(*ctx, "older", Value::date(1));
    ASSERT_TRUE(ctx->save().ok());
    ASSERT_TRUE(frc->performFetch().ok());
    meddler->onChange = [&] {
      moving->setValue("pubDate", Value::date(10));
      ctx->processPendingChanges();
    };
    meddler->onDidChange = [&] {
      episode(*ctx, "between", Value::date(7));
      ctx->processPendingChanges();
    };
    episode(*ctx, "oldest", Value::date(0));
    ctx->processPendingChanges();
    EXPECT_EQ(describe(frc->fetchedObjects()), describe(*ctx->fetchObjects(req)));
    // The batches are the insert of "oldest", the waiting move, then the insert of "between". By
    // date the rows end as 10, 7, 6, 1, 0; had "between" been placed first, "moving" would still
    // sit between 6 and 1 while already carrying date 10.
    EXPECT_EQ(meddler->didChange, 3);
  });
}

// A predicate that reads through the to-one "podcast": a change of the
// podcast alone moves its episodes in or out, whether made in the
// controller's context or merged from another; other podcast changes leave
// the results quiet.
TEST_F(FetchedResultsControllerTest, AChangeOfARelatedObjectMovesItsObjectsInAndOut) {
  for (bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged" : "local");
    // A store of its own for each round, set before the contexts are made, so the second round
    // does not find the first one's podcasts.
    store = root.path(merged ? "/merged.sqlite" : "/local.sqlite");
    auto main = context(CT::kMainQueue);
    auto other = context();
    ObjectRef podcast, otherPodcast;
    main->performAndWait([&] {
      podcast = *main->insertObject("BWPodcast");
      otherPodcast = *main->insertObject("BWPodcast");
      for (int i = 0; i < 3; ++i) episode(*main, "p" + std::to_string(i), Value::date(i))->setToOne("podcast", podcast);
      episode(*main, "q", Value::date(9))->setToOne("podcast", otherPodcast);
      ASSERT_TRUE(main->save().ok());
    });
    auto frc = FetchedResultsController::create(request("playState == 2 AND podcast.subscribed == YES"), main);
    auto recorder = std::make_shared<Recorder>();
    frc->setDelegate(recorder);
    ASSERT_TRUE(frc->performFetch().ok());
    // No podcast was given a subscribed value, so all four episodes being here depends on the
    // model's default satisfying the predicate.
    ASSERT_EQ(frc->fetchedObjects().size(), 4u);
    // Sets a podcast value in the controller's context, or saves it elsewhere and merges.
    auto change = [&](const ObjectRef& p, const std::string& key, ValueRef value) {
      if (!merged) {
        p->setValue(key, value);
        // Processing tells the batch; the save after it must add none, as the exact batch counts
        // below require.
        main->processPendingChanges();
        ASSERT_TRUE(main->save().ok());
        return;
      }
      std::vector<SaveNotification> saved;
      uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
        if (n.context == other) saved.push_back(n);
      });
      // The podcast passed in belongs to the main context, so the other context looks up its own
      // object by ID and changes that one.
      other->performAndWait([&] {
        (*other->existingObjectWithID(p->objectID()))->setValue(key, value);
        ASSERT_TRUE(other->save().ok());
      });
      ObjectContext::removeDidSaveObserver(token);
      for (const auto& n : saved) mergeInto(*main, n);
    };
    auto titles = [&] {
      std::vector<std::string> out;
      for (const auto& o : frc->fetchedObjects()) out.push_back(o->stringValue("title"));
      return out;
    };
    change(podcast, "subscribed", Value::boolean(false));
    EXPECT_EQ(titles(), std::vector<std::string>{"q"});
    ASSERT_EQ(recorder->batches.size(), 1u);
    // Three episodes leave in one batch. The podcast is of another entity and is not itself
    // reported, and "q" stays because its own podcast is unchanged.
    EXPECT_EQ(recorder->batches[0].size(), 3u);
    for (const auto& c : recorder->batches[0]) EXPECT_EQ(c.type, ResultsChangeType::kDelete);
    // The predicate does not read a podcast's title, so this change flips no episode's membership.
    change(otherPodcast, "title", Value::string("renamed"));
    EXPECT_EQ(recorder->batches.size(), 1u);  // nothing entered, left or changed
    change(podcast, "subscribed", Value::boolean(true));
    // The episodes return to their sorted places, not to the end: dates 9, 2, 1, 0.
    EXPECT_EQ(titles(), (std::vector<std::string>{"q", "p2", "p1", "p0"}));
    ASSERT_EQ(recorder->batches.size(), 2u);
    EXPECT_EQ(recorder->batches[1].size(), 3u);
    for (const auto& c : recorder->batches[1]) EXPECT_EQ(c.type, ResultsChangeType::kInsert);
  }
}

}  // namespace
}  // namespace plat::objectgraph
