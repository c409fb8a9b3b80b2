/*
 * Checks ObjectContext end to end against a SQLite store file: objects are inserted, changed or
 * deleted inside performAndWait, saved, and then read back through the same context, through a
 * second one, or with plain SQL. Contexts made by the fixture's context() have separate
 * coordinators over the same file, so what one holds in memory reaches another only by way of the
 * store or a merged SaveNotification. Tests about merging catch that notification with a did-save
 * observer, which is registered for the whole process and therefore filters by the saving context.
 * A second context read after the save stands for a new start of the program, while SQL is used
 * where the rows themselves matter, such as join tables and foreign keys.
 */
#include "platform/objectgraph/ObjectContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::objectgraph {
namespace {

using namespace plat::objectgraph::testing;
using CT = ObjectContext::ConcurrencyType;

// GoogleTest builds a new fixture object for each test, so the root directory, the model and the
// store path are never carried from one test to the next.
class ObjectContextTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use model without
  // checking it. The store is just a path at this point; opening it is left to the test.
  void SetUp() override {
    model = writeAndReadModel(root.path("/model.mom"));
    ASSERT_TRUE(model);
    store = root.path("/Library.sqlite");
  }
  // Opens another coordinator on each call. Two contexts from here share no registered objects,
  // which is why a test that reads through a second one proves what was written to the file.
  std::shared_ptr<ObjectContext> context() {
    auto c = StoreCoordinator::open(model, store);
    EXPECT_TRUE(c.ok()) << c.status().toString();
    return ObjectContext::create(CT::kPrivateQueue, *c);
  }
  // Leaves the new object unsaved. It writes uuid and title on whatever entity it is given, so a
  // model built inside a test needs both attributes too, as Shelf and Book have. Call it on the
  // queue of ctx, as the tests do.
  static ObjectRef insert(ObjectContext& ctx, const std::string& entity, const std::string& uuid, const std::string& title) {
    auto o = ctx.insertObject(entity);
    EXPECT_TRUE(o.ok());
    (*o)->setValue("uuid", Value::string(uuid));
    (*o)->setValue("title", Value::string(title));
    return *o;
  }
  // An empty format leaves the predicate unset, and the fetch then matches every object of the
  // entity. The args fill the %@ places of the format in order.
  static FetchRequest request(const std::string& entity, const std::string& format = "",
                              std::vector<PredicateArg> args = {}) {
    FetchRequest r(entity);
    if (!format.empty()) {
      auto p = Predicate::parse(format, args);
      EXPECT_TRUE(p.ok()) << p.status().toString();
      r.predicate = *p;
    }
    return r;
  }
  // Declared before the other members, so it is destroyed after them.
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<const ObjectModel> model;
  std::string store;
};

TEST_F(ObjectContextTest, InsertSaveAndFetchGivePermanentIdsAndDefaults) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef p = insert(*ctx, "BWPodcast", "p1", "One");
    // The id is temporary until a save. The same ObjectRef then reports the permanent one, so an
    // ObjectID copied before the save is not the one to keep.
    EXPECT_TRUE(p->objectID().isTemporary());
    EXPECT_TRUE(p->value("subscribed")->boolValue());  // the model's default
    ObjectRef e = insert(*ctx, "BWEpisode", "e1", "Ep");
    e->setToOne("podcast", p);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_FALSE(p->objectID().isTemporary());
    // The episode was linked while the podcast still had its temporary id. The save has to carry
    // the new id over into the relationship, or this would compare a temporary id with a permanent
    // one.
    EXPECT_EQ(e->toOneID("podcast"), p->objectID());
    EXPECT_FALSE(ctx->hasChanges());
    auto uri = p->objectID().uriRepresentation();
    EXPECT_EQ(ctx->coordinator()->objectIDForURI(uri), p->objectID());
    // A URI that names another store must give no id, even though the entity in it exists in this
    // model.
    EXPECT_FALSE(ctx->coordinator()->objectIDForURI("x-objectgraph://other/BWPodcast/p1"));
  });
  auto fresh = context();
  fresh->performAndWait([&] {
    auto found = fresh->fetchObjects(request("BWPodcast", "uuid == %@", {"p1"}));
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    ObjectRef p = (*found)[0];
    // This must come before any value is read: the fetched object is still a fault here, and the
    // title on the next line has to be loaded through it.
    EXPECT_TRUE(p->isFault());
    EXPECT_EQ(p->stringValue("title"), "One");
    auto episodes = p->toMany("episodes");
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0]->stringValue("uuid"), "e1");
    // Going from podcast to episode and back must end at the object already held, since a context
    // gives one object for one id.
    EXPECT_EQ(episodes[0]->toOne("podcast"), p);
  });
}

// The empty value is written once with a new row and once over an existing row, because both ways
// of saving have to keep empty data apart from NULL.
TEST_F(ObjectContextTest, EmptyDataIsStoredAsEmptyDataNotNull) {
  auto ctx = context();
  ctx->performAndWait([&] {
    insert(*ctx, "BWEpisode", "inserted", "I")->setValue("artwork", Value::data(nullptr, 0));
    ObjectRef updated = insert(*ctx, "BWEpisode", "updated", "U");
    // One real byte is saved first, so that the second save has a true change from one byte to
    // none.
    updated->setValue("artwork", Value::data("\x01", 1));
    ASSERT_TRUE(ctx->save().ok());
    updated->setValue("artwork", Value::data(nullptr, 0));
    ASSERT_TRUE(ctx->save().ok());
  });
  auto fresh = context();
  fresh->performAndWait([&] {
    // The empty data is also the argument of the predicate. In SQL a comparison with NULL is not
    // true, so a row stored as NULL would be missing here and the size would be below 2.
    auto found = fresh->fetchObjects(request("BWEpisode", "artwork == %@", {Value::data(nullptr, 0)}));
    ASSERT_TRUE(found.ok()) << found.status().toString();
    ASSERT_EQ(found->size(), 2u);
    for (const ObjectRef& e : *found) {
      ValueRef artwork = e->value("artwork");
      // A missing value is a null ValueRef, so this has to hold before bytes() may be called.
      ASSERT_TRUE(artwork) << e->stringValue("uuid");
      EXPECT_TRUE(artwork->bytes().empty());
    }
  });
}

// The store holds T0 to T3. Unsaved, one becomes Zed, one is deleted and T9 is added, which leaves
// two stored titles and the new one to match a T prefix.
TEST_F(ObjectContextTest, FetchesSeeUnsavedChangesAndCountsAgree) {
  auto ctx = context();
  ctx->performAndWait([&] {
    for (int i = 0; i < 4; ++i) insert(*ctx, "BWPodcast", std::string("p") + std::to_string(i), std::string("T") + std::to_string(i));
    ASSERT_TRUE(ctx->save().ok());
    auto all = ctx->fetchObjects(request("BWPodcast"));
    ASSERT_TRUE(all.ok());
    // No sort is asked for, yet the titles expected below are T9, T3 and T2. The test therefore
    // counts on the unsorted fetch giving T0 and T1 as its first two objects.
    ObjectRef renamed = (*all)[0];
    renamed->setValue("title", Value::string("Zed"));
    ctx->deleteObject((*all)[1]);
    insert(*ctx, "BWPodcast", "new", "T9");
    FetchRequest r = request("BWPodcast", "title BEGINSWITH %@", {"T"});
    r.sortDescriptors = {{"title", false}};
    auto found = ctx->fetchObjects(r);
    ASSERT_TRUE(found.ok());
    std::vector<std::string> titles;
    for (const auto& o : *found) titles.push_back(o->stringValue("title"));
    EXPECT_EQ(titles, (std::vector<std::string>{"T9", "T3", "T2"}));
    // The count and the id fetch take the same request as the object fetch. Were they answered
    // from the rows alone, T0 and T1 would still match, T9 would not, and the count would be 4.
    EXPECT_EQ(*ctx->count(r), 3u);
    auto ids = ctx->fetchObjectIDs(r);
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(ids->size(), 3u);
    // The descending sort puts T9 first. It has not been saved, so its id must still be temporary.
    EXPECT_TRUE((*ids)[0].isTemporary());
    // The row still says T0, so this match can come only from the unsaved value in memory.
    EXPECT_EQ(*ctx->count(request("BWPodcast", "title == %@", {"Zed"})), 1u);
  });
}

// With a limit of 1 applied in the store alone, the row T0 would be picked and then dropped
// because it is Zed in memory, and the result would be empty although T1 matches.
TEST_F(ObjectContextTest, AFetchLimitCutsOnlyAfterUnsavedChangesAreMerged) {
  auto ctx = context();
  ctx->performAndWait([&] {
    // The keys are the titles at insertion and do not follow later changes: byTitle["T2"] still
    // finds the object after it has been renamed T5.
    std::map<std::string, ObjectRef> byTitle;
    for (int i = 0; i < 4; ++i) {
      std::string title = std::string("T") + std::to_string(i);
      byTitle[title] = insert(*ctx, "BWPodcast", std::string("p") + std::to_string(i), title);
    }
    ASSERT_TRUE(ctx->save().ok());
    // Gives the first titles in ascending order under a limit. It also checks that an id fetch
    // with the same limit returns as many entries as the object fetch.
    auto first = [&](size_t limit) {
      FetchRequest r = request("BWPodcast", "title BEGINSWITH %@", {"T"});
      r.sortDescriptors = {{"title", true}};
      r.fetchLimit = limit;
      std::vector<std::string> titles;
      auto found = ctx->fetchObjects(r);
      EXPECT_TRUE(found.ok());
      if (found.ok())
        for (const auto& o : *found) titles.push_back(o->stringValue("title"));
      auto ids = ctx->fetchObjectIDs(r);
      EXPECT_TRUE(ids.ok() && ids->size() == titles.size());
      return titles;
    };
    byTitle["T0"]->setValue("title", Value::string("Zed"));  // no longer matches
    EXPECT_EQ(first(1), (std::vector<std::string>{"T1"}));
    ctx->deleteObject(byTitle["T1"]);
    // The deleted T1 is still a row as well, so two stored rows now have to be passed over before
    // T2 is reached.
    EXPECT_EQ(first(1), (std::vector<std::string>{"T2"}));
    // The stored row would still sort first as T2. The value in memory decides, which puts it
    // behind T3 as T5: limit 1 gives T3 and limit 2 gives T3 and T5.
    byTitle["T2"]->setValue("title", Value::string("T5"));  // still matches, now last
    EXPECT_EQ(first(1), (std::vector<std::string>{"T3"}));
    EXPECT_EQ(first(2), (std::vector<std::string>{"T3", "T5"}));
  });
}

// Right after a save the store can do the sorting; with unsaved objects the sort has to take in
// values from memory. Both must order text alike, or a list would change its order merely by being
// saved.
TEST_F(ObjectContextTest, ACaseInsensitiveSortAgreesInTheStoreAndInMemory) {
  auto ctx = context();
  ctx->performAndWait([&] {
    for (const char* t : {"beta", "Alpha", "Gamma"}) insert(*ctx, "BWPodcast", std::string("u-") + t, t);
    ASSERT_TRUE(ctx->save().ok());
    auto titles = [&](bool caseInsensitive) {
      FetchRequest r = request("BWPodcast");
      // The uuid settles ties. ALPHA and Alpha are equal when case is ignored, and u-ALPHA comes
      // before u-Alpha because a capital L has a lower code than a small one.
      r.sortDescriptors = {{"title", true, caseInsensitive}, {"uuid", true}};
      std::vector<std::string> out;
      auto found = ctx->fetchObjects(r);
      EXPECT_TRUE(found.ok());
      if (found.ok())
        for (const auto& o : *found) out.push_back(o->stringValue("title"));
      return out;
    };
    using Titles = std::vector<std::string>;
    // By character code the capitals come first, so Gamma stands before beta. Ignoring case, beta
    // moves between Alpha and Gamma.
    EXPECT_EQ(titles(false), (Titles{"Alpha", "Gamma", "beta"}));
    EXPECT_EQ(titles(true), (Titles{"Alpha", "beta", "Gamma"}));
    // Unsaved objects are sorted in memory among the stored rows.
    insert(*ctx, "BWPodcast", "u-delta", "delta");
    insert(*ctx, "BWPodcast", "u-ALPHA", "ALPHA");
    EXPECT_EQ(titles(true), (Titles{"ALPHA", "Alpha", "beta", "delta", "Gamma"}));
    EXPECT_EQ(titles(false), (Titles{"ALPHA", "Alpha", "Gamma", "beta", "delta"}));
    ASSERT_TRUE(ctx->save().ok());
    // The five rows are now all stored, and the order must be the one seen while two of them were
    // unsaved.
    EXPECT_EQ(titles(true), (Titles{"ALPHA", "Alpha", "beta", "delta", "Gamma"}));
  });
}

TEST_F(ObjectContextTest, UnchangedWritesMakeNoChanges) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef p = insert(*ctx, "BWPodcast", "p", "Same");
    ASSERT_TRUE(ctx->save().ok());
    p->setValue("title", Value::string("Same"));
    // The flags were never set, so this passes only if the value a new podcast has is 0. Writing a
    // value equal to the present one must not mark the object as changed, whether it came from a
    // set or from a default.
    p->setValue("flags", Value::int64(0));
    EXPECT_FALSE(ctx->hasChanges());
    p->setValue("flags", Value::int64(4));
    EXPECT_TRUE(ctx->hasChanges());
  });
}

// The reader changes sortOrder to 7 without saving, while the writer saves the title After and
// sortOrder 2. After the merge the reader has the new title and still its own 7, so the merge
// works per property and not per object.
TEST_F(ObjectContextTest, MergeRefreshesRegisteredObjectsAndOwnUnsavedValuesWin) {
  auto writer = context();
  auto reader = context();
  ObjectID id;
  writer->performAndWait([&] {
    ObjectRef p = insert(*writer, "BWPodcast", "p", "Before");
    p->setValue("sortOrder", Value::int32(1));
    ASSERT_TRUE(writer->save().ok());
    id = p->objectID();
  });
  ObjectRef seen;
  std::vector<ChangeNotification> batches;
  reader->performAndWait([&] {
    // Collects the reader's notifications. Its edit belongs to one block and the merge to a later
    // one, yet a single batch is expected at the end, so nothing may be delivered for the edit
    // alone.
    reader->addObjectsDidChangeObserver([&](const ChangeNotification& n) { batches.push_back(n); });
    auto o = reader->existingObjectWithID(id);
    ASSERT_TRUE(o.ok());
    seen = *o;
    EXPECT_EQ(seen->stringValue("title"), "Before");
    seen->setValue("sortOrder", Value::int32(7));  // a local edit, unsaved
  });
  SaveNotification note;
  // Did-save observers are static and hear of saves by other contexts too, hence the test on
  // n.context. The copy into note lets the notification be used after the callback has returned.
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    if (n.context == writer) note = n;
  });
  writer->performAndWait([&] {
    ObjectRef p = *writer->existingObjectWithID(id);
    p->setValue("title", Value::string("After"));
    p->setValue("sortOrder", Value::int32(2));
    insert(*writer, "BWEpisode", "e", "New");
    ASSERT_TRUE(writer->save().ok());
  });
  // The observer holds a reference to the local note, so it must be gone before the test ends. The
  // checks that follow also require that it has already run when performAndWait returns.
  ObjectContext::removeDidSaveObserver(token);
  // The episode inserted in the same save must not appear here; updatedIDs names the changed
  // podcast alone.
  ASSERT_EQ(note.updatedIDs, std::vector<ObjectID>{id});
  reader->performAndWait([&] {
    EXPECT_EQ(seen->stringValue("title"), "Before");  // not merged yet
    reader->mergeChangesFromSave(note);
    EXPECT_EQ(seen->stringValue("title"), "After");
    EXPECT_EQ(seen->integerValue("sortOrder"), 7);  // own unsaved value wins
  });
  // One batch: the local edit and the merged changes together.
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].updated.size(), 2u);
  // The inserted object is the writer's episode, which the reader had never fetched. The merge
  // brings it into the batch all the same.
  EXPECT_EQ(batches[0].inserted.size(), 1u);
}

// Deleting the podcast has two effects: its three episodes go with it, and the playlist that
// listed two of them stays but loses those members.
TEST_F(ObjectContextTest, CascadeAndNullifyOnDelete) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef p = insert(*ctx, "BWPodcast", "p", "P");
    ObjectRef station = insert(*ctx, "BWPlaylist", "s", "S");
    std::vector<ObjectRef> eps;
    for (int i = 0; i < 3; ++i) {
      eps.push_back(insert(*ctx, "BWEpisode", std::string("e") + std::to_string(i), "E"));
      eps.back()->setToOne("podcast", p);
    }
    // The members are given against their order of insertion, so finding eps[2] in front shows
    // that the list keeps its own order.
    station->setToMany("episodes", {eps[2], eps[0]});
    ASSERT_TRUE(ctx->save().ok());
    auto ordered = station->toMany("episodes");
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0], eps[2]);
    ctx->deleteObject(p);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(*ctx->count(request("BWEpisode")), 0u);
  });
  auto fresh = context();
  fresh->performAndWait([&] {
    auto s = fresh->fetchObjects(request("BWPlaylist"));
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s->size(), 1u);
    EXPECT_TRUE((*s)[0]->toMany("episodes").empty());
    // The id is made from the entity and a key, not taken from a fetch, so the context has no
    // object for it and must report kNotFound for a row that is gone.
    auto gone = fresh->existingObjectWithID(fresh->coordinator()->idFor("BWPodcast", 1));
    EXPECT_EQ(gone.status().code(), StatusCode::kNotFound);
  });
}

// Built with append: GCC 12 warns falsely on "literal" + std::to_string at -O3.
std::string numbered(const char* prefix, int n) {
  std::string out(prefix);
  out.append(std::to_string(n));
  return out;
}

// The uuids of objects, in their order.
std::vector<std::string> uuids(const std::vector<ObjectRef>& objects) {
  std::vector<std::string> out;
  // A null reference becomes "-". The results of toOne can thus be passed in directly, and a
  // missing object shows up as a differing name instead of a null dereference.
  for (const auto& o : objects) out.push_back(o ? o->stringValue("uuid") : "-");
  return out;
}
using Names = std::vector<std::string>;

// A deny rule keeps an object whose relationship still reaches another from
// being deleted; once it is empty the deletion saves.
TEST_F(ObjectContextTest, ADenyRuleRefusesToDeleteAnObjectThatStillHasMembers) {
  // This local hides the fixture's root. The store path was worked out in SetUp and is not
  // affected.
  ValueRef root = Value::dictionary();
  root->setEntry("name", Value::string("Deny"));
  root->setEntry("version", Value::int64(1));
  root->setEntry("entities",
                 Value::array({entity("Shelf", {attribute("uuid", "string"), attribute("title", "string")},
                                      {relationship("books", "Book", "shelf", true, "deny")}),
                               entity("Book", {attribute("uuid", "string"), attribute("title", "string")},
                                      {relationship("shelf", "Shelf", "books", false, "deny")})}));
  auto denyModel = ObjectModel::fromValue(*root);
  ASSERT_TRUE(denyModel.ok()) << denyModel.status().toString();
  auto coordinator = StoreCoordinator::open(*denyModel, store);
  ASSERT_TRUE(coordinator.ok()) << coordinator.status().toString();
  // These contexts share one coordinator, unlike those of context(). Each attempt gets a new
  // context, so a refused deletion is not left pending in the one used next.
  auto fresh = [&] { return ObjectContext::create(CT::kPrivateQueue, *coordinator); };
  ObjectID shelfID, bookID;
  auto ctx = fresh();
  ctx->performAndWait([&] {
    ObjectRef shelf = insert(*ctx, "Shelf", "s", "S");
    ObjectRef book = insert(*ctx, "Book", "b", "B");
    book->setToOne("shelf", shelf);
    ASSERT_TRUE(ctx->save().ok());
    shelfID = shelf->objectID();
    bookID = book->objectID();
  });
  // Both ends are tried because both relationships carry the deny rule: the shelf still has a
  // book, and the book still has a shelf.
  for (const ObjectID& held : {shelfID, bookID}) {
    auto c = fresh();
    c->performAndWait([&] {
      // The deletion itself reports nothing. The rule is applied by save(), whose status carries
      // the refusal.
      c->deleteObject(c->objectWithID(held));
      EXPECT_EQ(c->save().code(), StatusCode::kFailedPrecondition) << held.uriRepresentation();
    });
  }
  // Read with SQL to show that the two refused saves left the row and its link as they were.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM Book WHERE shelf IS NOT NULL"), "1");
  auto last = fresh();
  last->performAndWait([&] {
    ObjectRef book = last->objectWithID(bookID);
    // Clearing the book's side also empties the shelf's list, as the inverse follows. After that
    // neither deletion meets the rule, and both go into one save.
    book->setToOne("shelf", nullptr);
    last->deleteObject(book);
    last->deleteObject(last->objectWithID(shelfID));
    EXPECT_TRUE(last->save().ok());
  });
  // The two counts are strings and are joined, so "00" means no rows in either table.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM Shelf") + queryOne(store, "SELECT count(*) FROM Book"), "00");
}

// Both sides of every kind of relationship, seen in memory at once and, after
// the save, by a context over another connection.
TEST_F(ObjectContextTest, InversesFollowEitherSideInMemoryAndInTheStore) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef p1 = insert(*ctx, "BWPodcast", "p1", "P"), p2 = insert(*ctx, "BWPodcast", "p2", "P");
    ObjectRef e1 = insert(*ctx, "BWEpisode", "e1", "E"), e2 = insert(*ctx, "BWEpisode", "e2", "E");
    ObjectRef t = insert(*ctx, "BWTheme", "t", "");
    ObjectRef c1 = insert(*ctx, "BWCategory", "c1", ""), c2 = insert(*ctx, "BWCategory", "c2", "");
    ObjectRef l1 = insert(*ctx, "BWPlaylist", "l1", ""), l2 = insert(*ctx, "BWPlaylist", "l2", "");
    ObjectRef s1 = insert(*ctx, "BWPlaylistSettings", "s1", ""), s2 = insert(*ctx, "BWPlaylistSettings", "s2", "");
    // Saved before any link is made, so that the objects are stored rows. The isUpdated() checks
    // further down then speak of changes to existing objects and not of insertions.
    ASSERT_TRUE(ctx->save().ok());

    // To-many kept by the destination's key: set from the to-many side, then
    // one episode moves to another podcast.
    p1->setToMany("episodes", {e1, e2});
    EXPECT_EQ(e1->toOne("podcast"), p1);
    EXPECT_EQ(e2->toOne("podcast"), p1);
    // Adding e1 to p2 sets its single podcast to p2, and so it must also leave the list of p1,
    // which keeps just e2.
    p2->addToMany("episodes", e1);
    EXPECT_EQ(e1->toOne("podcast"), p2);
    EXPECT_EQ(uuids(p1->toMany("episodes")), Names{"e2"});
    p1->removeFromMany("episodes", e2);
    EXPECT_EQ(e2->toOne("podcast"), nullptr);
    e2->setToOne("podcast", p1);
    EXPECT_EQ(uuids(p1->toMany("episodes")), Names{"e2"});

    // One to one: a new partner takes the theme from the old one.
    p1->setToOne("theme", t);
    EXPECT_EQ(t->toOne("podcast"), p1);
    // Set from the theme's side this time. The old partner p1 is not named in the call, yet its
    // theme must become null.
    t->setToOne("podcast", p2);
    EXPECT_EQ(p2->toOne("theme"), t);
    EXPECT_EQ(p1->toOne("theme"), nullptr);

    // Many to many, set from the side that does not keep the join table.
    p1->setToMany("categories", {c1, c2});
    EXPECT_EQ(uuids(c1->toMany("podcasts")), Names{"p1"});
    c2->addToMany("podcasts", p2);
    EXPECT_EQ(uuids(p2->toMany("categories")), Names{"c2"});
    c1->removeFromMany("podcasts", p1);
    EXPECT_EQ(uuids(p1->toMany("categories")), Names{"c2"});

    // Ordered to-many whose inverse is a to-one: the list keeps the order in
    // which members arrived, and a member taken by another list leaves.
    s1->setToOne("playlist", l1);
    s2->setToOne("playlist", l1);
    EXPECT_EQ(uuids(l1->toMany("settings")), (Names{"s1", "s2"}));
    // s1 can have one playlist, so giving it to l2 takes it out of l1 without touching the order
    // of what remains there.
    l2->setToMany("settings", {s1});
    EXPECT_EQ(s1->toOne("playlist"), l2);
    EXPECT_EQ(uuids(l1->toMany("settings")), Names{"s2"});
    l1->setToMany("episodes", {e2, e1});
    EXPECT_EQ(uuids(e1->toMany("playlists")), Names{"l1"});

    // Every object reached counts as changed, so the save writes both sides.
    for (const auto& o : {p1, p2, e1, e2, t, c1, c2, l1, l2, s1, s2}) EXPECT_TRUE(o->isUpdated()) << o->stringValue("uuid");
    ASSERT_TRUE(ctx->save().ok());
  });
  auto fresh = context();
  fresh->performAndWait([&] {
    // Finds the single object with this uuid in the second context, so the lines below read what
    // the save wrote and not what the first context remembers.
    auto one = [&](const std::string& entity, const std::string& uuid) {
      auto found = fresh->fetchObjects(request(entity, "uuid == %@", {uuid}));
      EXPECT_TRUE(found.ok() && found->size() == 1u) << uuid;
      return found.ok() && !found->empty() ? (*found)[0] : nullptr;
    };
    EXPECT_EQ(uuids(one("BWPodcast", "p1")->toMany("episodes")), Names{"e2"});
    EXPECT_EQ(uuids(one("BWPodcast", "p2")->toMany("episodes")), Names{"e1"});
    // One to one is checked from both ends: the theme must name p2 and p2 must name the theme.
    EXPECT_EQ(uuids({one("BWTheme", "t")->toOne("podcast"), one("BWPodcast", "p2")->toOne("theme")}), (Names{"p2", "t"}));
    EXPECT_EQ(one("BWPodcast", "p1")->toOne("theme"), nullptr);
    EXPECT_EQ(uuids(one("BWPodcast", "p1")->toMany("categories")), Names{"c2"});
    EXPECT_EQ(uuids(one("BWCategory", "c2")->toMany("podcasts")), (Names{"p1", "p2"}));
    EXPECT_EQ(uuids(one("BWPlaylist", "l1")->toMany("settings")), Names{"s2"});
    EXPECT_EQ(uuids({one("BWPlaylistSettings", "s1")->toOne("playlist")}), Names{"l2"});
    EXPECT_EQ(uuids(one("BWPlaylist", "l1")->toMany("episodes")), (Names{"e2", "e1"}));
    EXPECT_EQ(uuids(one("BWEpisode", "e2")->toMany("playlists")), Names{"l1"});
  });
}

// Delete rules as the model says, on both sides, and a merge that refreshes
// the other side in another context.
TEST_F(ObjectContextTest, DeletionNullifiesOrCascadesAndMergesReachTheOtherSide) {
  auto ctx = context();
  auto other = context();
  ctx->performAndWait([&] {
    ObjectRef p = insert(*ctx, "BWPodcast", "p", "P");
    ObjectRef e = insert(*ctx, "BWEpisode", "e", "E");
    ObjectRef t = insert(*ctx, "BWTheme", "t", "");
    ObjectRef c = insert(*ctx, "BWCategory", "c", "");
    ObjectRef l = insert(*ctx, "BWPlaylist", "l", "");
    ObjectRef s = insert(*ctx, "BWPlaylistSettings", "s", "");
    e->setToOne("podcast", p);
    p->setToOne("theme", t);
    c->setToMany("podcasts", {p});
    l->setToMany("episodes", {e});
    s->setToOne("playlist", l);
    ASSERT_TRUE(ctx->save().ok());
  });
  // Kept by the other context with its list already read, so that the later merge has an outdated
  // list to refresh.
  ObjectRef seenCategory;
  other->performAndWait([&] {
    auto found = other->fetchObjects(request("BWCategory"));
    ASSERT_TRUE(found.ok() && found->size() == 1u);
    seenCategory = (*found)[0];
    EXPECT_EQ(uuids(seenCategory->toMany("podcasts")), Names{"p"});
  });
  SaveNotification note;
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    if (n.context == ctx) note = n;
  });
  ctx->performAndWait([&] {
    // Takes the first object of an entity, which is enough here because one object of each was
    // inserted.
    auto one = [&](const std::string& entity) { return (*ctx->fetchObjects(request(entity)))[0]; };
    ObjectRef p = one("BWPodcast"), e = one("BWEpisode"), t = one("BWTheme"), c = one("BWCategory"), l = one("BWPlaylist");
    // Nullify: the episode leaves its podcast and its playlist.
    ctx->deleteObject(e);
    EXPECT_TRUE(p->toMany("episodes").empty());
    EXPECT_TRUE(l->toMany("episodes").empty());
    EXPECT_TRUE(p->isUpdated() && l->isUpdated());
    // Nullify on a one-to-one and on a many-to-many.
    ctx->deleteObject(p);
    EXPECT_EQ(t->toOne("podcast"), nullptr);
    EXPECT_TRUE(c->toMany("podcasts").empty());
    // Cascade: the playlist's settings go with it.
    ctx->deleteObject(l);
    // Counted before the save: the cascade has to mark the settings as deleted in memory at once,
    // though their row is still in the store.
    EXPECT_EQ(*ctx->count(request("BWPlaylistSettings")), 0u);
    ASSERT_TRUE(ctx->save().ok());
  });
  ObjectContext::removeDidSaveObserver(token);
  other->performAndWait([&] {
    other->mergeChangesFromSave(note);
    // The category itself was not deleted. Its list in this context changes only because the merge
    // carries over the effect of the podcast's deletion.
    EXPECT_TRUE(seenCategory->toMany("podcasts").empty());
    EXPECT_EQ(*other->count(request("BWPlaylistSettings")), 0u);
    auto theme = other->fetchObjects(request("BWTheme"));
    ASSERT_TRUE(theme.ok() && theme->size() == 1u);
    EXPECT_EQ((*theme)[0]->toOne("podcast"), nullptr);
  });
  // The theme keeps its row and loses the foreign key, and the join table keeps no row for the
  // deleted podcast.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM BWTheme WHERE podcast IS NOT NULL"), "0");
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM Z_BWCategory_podcasts"), "0");
}

// A list without an inverse loses a deleted member once the deletion is
// saved, in the saving context and in one that merges the save, and the
// list's next change does not write it back.
TEST_F(ObjectContextTest, ASavedDeletionLeavesListsWithoutAnInverse) {
  auto ctx = context();
  auto other = context();
  ObjectID listID;
  ctx->performAndWait([&] {
    ObjectRef l = insert(*ctx, "BWPlaylist", "l", "");
    l->setToMany("deletedEpisodes", {insert(*ctx, "BWEpisode", "e1", "E1"), insert(*ctx, "BWEpisode", "e2", "E2")});
    ASSERT_TRUE(ctx->save().ok());
    listID = l->objectID();
  });
  ObjectRef seen;
  other->performAndWait([&] {
    seen = other->objectWithID(listID);
    // Reading the list here loads both members before the other context deletes one of them.
    EXPECT_EQ(uuids(seen->toMany("deletedEpisodes")), (Names{"e1", "e2"}));
  });
  // Both saves are kept apart, so that the merges below can be made one at a time and in the order
  // of the saves.
  std::vector<SaveNotification> notes;
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    if (n.context == ctx) notes.push_back(n);
  });
  ctx->performAndWait([&] {
    ObjectRef l = ctx->objectWithID(listID);
    // The episode has no relationship leading back to this list, so the deletion cannot find the
    // list through an inverse. The member is expected to be gone after the save.
    ctx->deleteObject(l->toMany("deletedEpisodes")[0]);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(uuids(l->toMany("deletedEpisodes")), Names{"e2"});
    // Changing the list makes the next save write it again. The result must be e2 and e3, with no
    // row for e1 returning.
    l->addToMany("deletedEpisodes", insert(*ctx, "BWEpisode", "e3", "E3"));
    ASSERT_TRUE(ctx->save().ok());
  });
  ObjectContext::removeDidSaveObserver(token);
  ASSERT_EQ(notes.size(), 2u);
  other->performAndWait([&] {
    // Both saves are already in the store, which lists e2 and e3 by now. Seeing e2 alone shows
    // that this merge takes the deleted member out of the loaded list and does not yet show the
    // later addition.
    other->mergeChangesFromSave(notes[0]);
    EXPECT_EQ(uuids(seen->toMany("deletedEpisodes")), Names{"e2"});
    other->mergeChangesFromSave(notes[1]);
    EXPECT_EQ(uuids(seen->toMany("deletedEpisodes")), (Names{"e2", "e3"}));
  });
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM Z_BWPlaylist_deletedEpisodes"), "2");
  // Counts join rows whose target episode no longer exists.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM Z_BWPlaylist_deletedEpisodes WHERE NOT EXISTS "
                            "(SELECT 1 FROM BWEpisode WHERE BWEpisode.Z_PK = Z_TARGET)"),
            "0");
}

// Two connections: one deletes a member (or the list's owner) that the
// other, not merged yet, still names in the list it saves.
TEST_F(ObjectContextTest, AListSavedAfterAnotherConnectionDeletedAMemberOrItsOwnerNamesNoRowThatIsGone) {
  auto ctx = context();
  auto other = context();
  ObjectID listID, goneListID;
  ctx->performAndWait([&] {
    ObjectRef l = insert(*ctx, "BWPlaylist", "l", "");
    l->setToMany("episodes", {insert(*ctx, "BWEpisode", "e1", "E1")});
    ObjectRef g = insert(*ctx, "BWPlaylist", "g", "");
    insert(*ctx, "BWEpisode", "e2", "E2");
    insert(*ctx, "BWEpisode", "e3", "E3");
    ASSERT_TRUE(ctx->save().ok());
    listID = l->objectID(), goneListID = g->objectID();
  });
  ObjectRef seen, gone;
  // These lists are set while all the rows still exist, and they stay unsaved. One will name a
  // deleted member, e1, and the other belongs to a playlist that is itself deleted.
  other->performAndWait([&] {
    auto episodes = other->fetchObjects(request("BWEpisode", "", {}));
    ASSERT_TRUE(episodes.ok());
    std::map<std::string, ObjectRef> byUuid;
    for (const auto& e : *episodes) byUuid[e->stringValue("uuid")] = e;
    seen = other->objectWithID(listID);
    gone = other->objectWithID(goneListID);
    seen->setToMany("episodes", {byUuid["e1"], byUuid["e2"], byUuid["e3"]});
    gone->setToMany("episodes", {byUuid["e3"]});
  });
  ctx->performAndWait([&] {
    auto e1 = ctx->fetchObjects(request("BWEpisode", "uuid == %@", {"e1"}));
    ASSERT_TRUE(e1.ok() && e1->size() == 1u);
    ctx->deleteObject((*e1)[0]);
    ctx->deleteObject(ctx->objectWithID(goneListID));
    ASSERT_TRUE(ctx->save().ok());
  });
  // Saves without having merged the deletions. The save must still succeed: it leaves out e1 and
  // writes nothing for the playlist that is gone.
  other->performAndWait([&] { ASSERT_TRUE(other->save().ok()); });
  // The list in memory had e1, e2 and e3 at 0, 1 and 2. With e1 left out the remaining two must
  // close up to 0 and 1 and not keep a gap at the start. The inner query sorts so that the joined
  // text has a fixed order.
  EXPECT_EQ(queryOne(store, "SELECT group_concat(Z_POSITION) FROM (SELECT Z_POSITION FROM Z_BWPlaylist_episodes "
                            "ORDER BY Z_POSITION)"),
            "0,1");
  // Looks at both ends of a join row, the member and the owning playlist.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM Z_BWPlaylist_episodes WHERE NOT EXISTS "
                            "(SELECT 1 FROM BWEpisode WHERE BWEpisode.Z_PK = Z_TARGET) OR NOT EXISTS "
                            "(SELECT 1 FROM BWPlaylist WHERE BWPlaylist.Z_PK = Z_SOURCE)"),
            "0");
  auto fresh = context();
  fresh->performAndWait([&] { EXPECT_EQ(uuids(fresh->objectWithID(listID)->toMany("episodes")), (Names{"e2", "e3"})); });
}

// The same for to-ones, of a changed row and of a new one.
TEST_F(ObjectContextTest, AToOneSavedAfterAnotherConnectionDeletedItsTargetIsStoredAsNone) {
  auto ctx = context();
  auto other = context();
  ObjectID pid, eid;
  ctx->performAndWait([&] {
    ObjectRef p = insert(*ctx, "BWPodcast", "p", "P");
    ObjectRef e = insert(*ctx, "BWEpisode", "e", "E");
    ASSERT_TRUE(ctx->save().ok());
    pid = p->objectID(), eid = e->objectID();
  });
  other->performAndWait([&] {
    ObjectRef p = other->objectWithID(pid);
    ObjectRef e = other->objectWithID(eid);
    // The episode e is already stored and will be updated, while n below will be inserted. Both
    // point at the podcast that the first context is about to delete.
    e->setToOne("podcast", p);
    ObjectRef n = insert(*other, "BWEpisode", "n", "N");
    n->setToOne("podcast", p);
  });
  ctx->performAndWait([&] {
    ctx->deleteObject(ctx->objectWithID(pid));
    ASSERT_TRUE(ctx->save().ok());
  });
  // A target that has vanished must not make the save fail or leave a dangling key; the link is
  // stored as NULL in both rows.
  other->performAndWait([&] { ASSERT_TRUE(other->save().ok()); });
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM BWEpisode WHERE podcast IS NOT NULL"), "0");
  auto fresh = context();
  fresh->performAndWait([&] {
    auto episodes = fresh->fetchObjects(request("BWEpisode"));
    ASSERT_TRUE(episodes.ok());
    ASSERT_EQ(episodes->size(), 2u);
    for (const auto& e : *episodes) EXPECT_FALSE(e->toOne("podcast")) << e->stringValue("uuid");
  });
}

// Three podcasts with two episodes each, one playlist per podcast and one category shared by all.
// The coordinator's count of statements shows whether reading an object afterwards goes back to
// the store.
TEST_F(ObjectContextTest, PrefetchingLoadsWhatTheKeyPathsReachInAFetchPerStep) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef c = insert(*ctx, "BWCategory", "c", "");
    for (int i = 0; i < 3; ++i) {
      ObjectRef p = insert(*ctx, "BWPodcast", numbered("p", i), "P");
      p->addToMany("categories", c);
      ObjectRef l = insert(*ctx, "BWPlaylist", numbered("l", i), "");
      for (int j = 0; j < 2; ++j) {
        ObjectRef e = insert(*ctx, "BWEpisode", numbered("e", i * 2 + j), "E");
        e->setToOne("podcast", p);
        l->addToMany("episodes", e);
      }
    }
    ASSERT_TRUE(ctx->save().ok());
  });
  auto fresh = context();
  fresh->performAndWait([&] {
    FetchRequest bad = request("BWEpisode");
    // The first step of the path exists and the second does not. The whole path has to be checked
    // before any SQL runs, so the count of statements stays the same.
    bad.relationshipKeyPathsForPrefetching = {"podcast.nothing"};
    uint64_t before = fresh->coordinator()->statementsRun();
    EXPECT_EQ(fresh->fetchObjects(bad).status().code(), StatusCode::kInvalidArgument);
    EXPECT_EQ(fresh->coordinator()->statementsRun(), before);

    FetchRequest r = request("BWEpisode");
    r.relationshipKeyPathsForPrefetching = {"podcast.categories", "playlists"};
    auto episodes = fresh->fetchObjects(r);
    ASSERT_TRUE(episodes.ok()) << episodes.status().toString();
    ASSERT_EQ(episodes->size(), 6u);
    // What the paths reach was read with the fetch: reading it runs no SQL.
    before = fresh->coordinator()->statementsRun();
    std::set<std::string> podcasts, playlists;
    // Holds the podcasts for the category check, which is made after the count of statements has
    // been compared. That check is about the contents and says nothing of the SQL they may need.
    std::vector<ObjectRef> keep;
    for (const auto& e : *episodes) {
      ObjectRef p = e->toOne("podcast");
      ASSERT_TRUE(p);
      podcasts.insert(p->stringValue("uuid"));
      for (const auto& l : e->toMany("playlists")) playlists.insert(l->stringValue("uuid"));
      keep.push_back(p);
    }
    EXPECT_EQ(fresh->coordinator()->statementsRun(), before);
    for (const auto& p : keep) EXPECT_EQ(uuids(p->toMany("categories")), Names{"c"});
    EXPECT_EQ(podcasts.size(), 3u);
    EXPECT_EQ(playlists.size(), 3u);
  });
}

// A path through a to-many kept by its members' key (a podcast's episodes)
// goes on from those members: the rows it reaches past them are read with
// the fetch; reading the lists on the way asks the store for their keys only.
TEST_F(ObjectContextTest, PrefetchingThroughAListKeptByItsMembersKeyReachesWhatTheyReach) {
  auto ctx = context();
  ctx->performAndWait([&] {
    for (int i = 0; i < 3; ++i) {
      ObjectRef p = insert(*ctx, "BWPodcast", numbered("p", i), "P");
      ObjectRef l = insert(*ctx, "BWPlaylist", numbered("l", i), "L");
      // Podcast i gets i episodes: none for p0, e10 for p1, and e20 and e21 for p2. The empty list
      // is there because it too must cost its one statement and end in an empty set.
      for (int j = 0; j < i; ++j) {
        ObjectRef e = insert(*ctx, "BWEpisode", numbered("e", i * 10 + j), "E");
        e->setToOne("podcast", p);
        l->addToMany("episodes", e);
      }
    }
    ASSERT_TRUE(ctx->save().ok());
  });
  auto fresh = context();
  fresh->performAndWait([&] {
    FetchRequest r = request("BWPodcast");
    r.sortDescriptors = {SortDescriptor{"uuid", true}};
    r.relationshipKeyPathsForPrefetching = {"episodes.playlists"};
    auto podcasts = fresh->fetchObjects(r);
    ASSERT_TRUE(podcasts.ok()) << podcasts.status().toString();
    ASSERT_EQ(podcasts->size(), 3u);
    const uint64_t before = fresh->coordinator()->statementsRun();
    std::vector<std::set<std::string>> reached;
    // Counts the calls to toMany: three for the podcasts and one for each of the three episodes,
    // six in all.
    size_t lists = 0;
    for (const auto& p : *podcasts) {
      reached.emplace_back();
      ++lists;
      for (const auto& e : p->toMany("episodes")) {
        ++lists;
        for (const auto& l : e->toMany("playlists")) reached.back().insert(e->stringValue("uuid") + l->stringValue("uuid"));
      }
    }
    // One statement is allowed per list read. If an episode or a playlist had not come with the
    // fetch, loading its values would add a statement and the count would pass six.
    EXPECT_EQ(fresh->coordinator()->statementsRun(), before + lists);
    EXPECT_EQ(reached, (std::vector<std::set<std::string>>{{}, {"e10l1"}, {"e20l2", "e21l2"}}));
  });
}

TEST_F(ObjectContextTest, DictionaryFetchesAggregatesDistinctAndGrouping) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef a = insert(*ctx, "BWPodcast", "a", "A");
    ObjectRef b = insert(*ctx, "BWPodcast", "b", "B");
    for (int i = 0; i < 5; ++i) {
      ObjectRef e = insert(*ctx, "BWEpisode", std::string("e") + std::to_string(i), i % 2 ? "odd" : "even");
      // This is a plain text attribute beside the podcast relationship. It is what the grouped
      // fetch below groups by: e0 to e2 belong to a, e3 and e4 to b.
      e->setValue("podcastUuid", Value::string(i < 3 ? "a" : "b"));
      e->setValue("duration", Value::float64(10.0 * i));
      e->setToOne("podcast", i < 3 ? a : b);
    }
    ASSERT_TRUE(ctx->save().ok());
    FetchRequest max("BWEpisode");
    max.resultType = FetchRequest::ResultType::kDictionaries;
    // An aggregate without grouping gives one row for the whole entity. The durations run from 0
    // to 40 in steps of 10, so the largest is 40.
    max.expressions = {{"result", FetchExpression::Kind::kFunction, "max:", "duration"}};
    auto rows = ctx->fetchDictionaries(max);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    double d = 0;
    rows->back().values->entry("result")->numberAs(d);
    EXPECT_EQ(d, 40.0);

    FetchRequest distinct("BWEpisode");
    distinct.propertiesToFetch = {"title"};
    // Five episodes have just two different titles, so two rows remain, and the sort puts even
    // before odd.
    distinct.returnsDistinctResults = true;
    distinct.sortDescriptors = {{"title", true}};
    rows = ctx->fetchDictionaries(distinct);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].values->entry("title")->str(), "even");

    FetchRequest grouped("BWEpisode");
    grouped.propertiesToFetch = {"podcastUuid"};
    // Counts the uuids within each podcastUuid. Group a comes first in the sort and has three
    // episodes.
    grouped.expressions = {{"n", FetchExpression::Kind::kFunction, "count:", "uuid"}};
    grouped.propertiesToGroupBy = {"podcastUuid"};
    grouped.sortDescriptors = {{"podcastUuid", true}};
    rows = ctx->fetchDictionaries(grouped);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    int64_t n = 0;
    (*rows)[0].values->entry("n")->numberAs(n);
    EXPECT_EQ(n, 3);

    FetchRequest withIds("BWEpisode");
    // Object ids do not come back among the values. The relationship and the kObjectID expression
    // are both found in ids, under the property's or the expression's name.
    withIds.propertiesToFetch = {"uuid", "podcast"};
    withIds.expressions = {{"objectID", FetchExpression::Kind::kObjectID, "", ""}};
    withIds.predicate = *Predicate::parse("uuid == %@", {"e0"});
    rows = ctx->fetchDictionaries(withIds);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].ids.at("podcast"), a->objectID());
    EXPECT_EQ((*rows)[0].ids.at("objectID").entityName(), "BWEpisode");

    FetchRequest bad("BWEpisode");
    bad.propertiesToFetch = {"nope"};
    EXPECT_EQ(ctx->fetchDictionaries(bad).status().code(), StatusCode::kInvalidArgument);
  });
}

// Runs one request through fetchDictionaries and fetchValues and compares the results cell by
// cell, so a change to how either reads a type or a NULL shows up as a difference.
TEST_F(ObjectContextTest, AValueFetchGivesWhatADictionaryFetchGives) {
  auto ctx = context();
  ctx->performAndWait([&] {
    ObjectRef p = insert(*ctx, "BWPodcast", "p", "P");
    p->setValue("sortOrder", Value::int32(-7));
    p->setValue("rating", Value::float64(2.5));
    p->setValue("subscribed", Value::boolean(false));
    p->setValue("updated", Value::date(1234.5));
    insert(*ctx, "BWPodcast", "q", "");  // NULLs and defaults beside an empty text
    for (int i = 0; i < 3; ++i) {
      ObjectRef e = insert(*ctx, "BWEpisode", "e" + std::to_string(i), "T\xc3\xa9" + std::to_string(i));
      e->setValue("playState", Value::int16(static_cast<int16_t>(i)));
      // Gives e0 a date of exactly 0 and e1 no date, so a zero that was mistaken for a missing
      // value would be noticed.
      if (i != 1) e->setValue("pubDate", Value::date(100.25 * i));
      // The length is given twice because the data starts with a zero byte, at which a plain C
      // string would end. The other two episodes have no artwork.
      e->setValue("artwork", i == 0 ? Value::data(std::string("\0\x01\xff", 3).data(), 3) : nullptr);
      if (i != 2) e->setToOne("podcast", p);
    }
    ASSERT_TRUE(ctx->save().ok());
    struct Case {
      std::string entity;
      std::vector<std::string> properties;
    };
    const Case cases[] = {
        {"BWPodcast", {"uuid", "title", "flags", "sortOrder", "rating", "subscribed", "updated"}},
        {"BWEpisode", {"uuid", "title", "playState", "duration", "pubDate", "artwork", "podcast"}},
    };
    for (const auto& c : cases) {
      FetchRequest r(c.entity);
      r.resultType = FetchRequest::ResultType::kDictionaries;
      r.propertiesToFetch = c.properties;
      r.expressions = {{"objectID", FetchExpression::Kind::kObjectID, "", ""}};
      // Rows are compared by their index, so both fetches need the same fixed order.
      r.sortDescriptors = {{"uuid", true}};
      auto dictionaries = ctx->fetchDictionaries(r);
      auto values = ctx->fetchValues(r);
      ASSERT_TRUE(dictionaries.ok() && values.ok()) << c.entity;
      // The columns are the properties in the order asked for, followed by the expressions. One
      // expression is requested, hence the one column more.
      ASSERT_EQ(values->columns, c.properties.size() + 1);
      ASSERT_EQ(values->rows(), dictionaries->size());
      const EntityDescription* entity = ctx->model().entity(c.entity);
      for (size_t row = 0; row < values->rows(); ++row) {
        const DictionaryRow& d = (*dictionaries)[row];
        for (size_t i = 0; i < c.properties.size(); ++i) {
          const std::string& name = c.properties[i];
          const StoredValue& v = values->at(row, i);
          // Attributes are compared as values after conversion by their type. A property that is
          // no attribute is a relationship, here podcast, and is compared by id.
          if (const AttributeDescription* a = entity->attribute(name)) {
            ValueRef expected = d.values->entry(name), got = StoreCoordinator::valueOf(a->type, v);
            // Compares whether the two are null before their contents, since the test below skips
            // the pair if either one is missing.
            EXPECT_EQ(!expected, !got) << c.entity << " " << row << " " << name;
            if (expected && got) {
              EXPECT_TRUE(expected->equals(*got)) << c.entity << " " << row << " " << name;
            }
          } else {
            auto id = d.ids.find(name);
            // The dictionary leaves out the id of an empty to-one, while the value fetch has a
            // cell marked null in its place. Episode e2 is such a case.
            EXPECT_EQ(v.isNull, id == d.ids.end()) << row << " " << name;
            if (id != d.ids.end()) {
              EXPECT_EQ(v.id, id->second) << row << " " << name;
            }
          }
        }
        EXPECT_EQ(values->at(row, c.properties.size()).id, d.ids.at("objectID"));
      }
    }
    FetchRequest bad("BWEpisode");
    bad.propertiesToFetch = {"nope"};
    EXPECT_EQ(ctx->fetchValues(bad).status().code(), StatusCode::kInvalidArgument);
  });
}

// Functions in a value fetch: counts and sums of integers are integers, an
// average and anything of a double are reals, per group as the request asks.
TEST_F(ObjectContextTest, AValueFetchGivesFunctionsAsIntegersOrReals) {
  auto ctx = context();
  ctx->performAndWait([&] {
    for (int i = 0; i < 5; ++i) {
      ObjectRef e = insert(*ctx, "BWEpisode", numbered("e", i), "E");
      e->setValue("podcastUuid", Value::string(i < 3 ? "a" : "b"));
      e->setValue("playState", Value::int16(static_cast<int16_t>(i)));
      e->setValue("duration", Value::float64(10.0 * i + 0.5));
    }
    ASSERT_TRUE(ctx->save().ok());
    FetchRequest r("BWEpisode");
    r.resultType = FetchRequest::ResultType::kDictionaries;
    r.propertiesToFetch = {"podcastUuid"};
    r.expressions = {{"n", FetchExpression::Kind::kFunction, "count:", "uuid"},
                     {"states", FetchExpression::Kind::kFunction, "sum:", "playState"},
                     {"mean", FetchExpression::Kind::kFunction, "average:", "playState"},
                     {"longest", FetchExpression::Kind::kFunction, "max:", "duration"}};
    r.propertiesToGroupBy = {"podcastUuid"};
    r.sortDescriptors = {{"podcastUuid", true}};
    auto values = ctx->fetchValues(r);
    ASSERT_TRUE(values.ok()) << values.status().toString();
    ASSERT_EQ(values->columns, 5u);
    ASSERT_EQ(values->rows(), 2u);
    struct Row {
      std::string group;
      int64_t n, states;
      double mean, longest;
    };
    // Group a holds the states 0, 1 and 2: sum 3, mean 1, longest 10 * 2 + 0.5 = 20.5. Group b
    // holds 3 and 4: sum 7, mean 3.5, longest 40.5.
    const Row want[] = {{"a", 3, 3, 1.0, 20.5}, {"b", 2, 7, 3.5, 40.5}};
    for (size_t row = 0; row < 2; ++row) {
      SCOPED_TRACE(row);
      // The field to read depends on the column: text is in bytes, counts and integer sums in
      // integer, averages and doubles in real. The reals can be compared exactly because these
      // numbers have an exact binary form.
      EXPECT_EQ(values->at(row, 0).bytes, want[row].group);
      EXPECT_EQ(values->at(row, 1).integer, want[row].n);
      EXPECT_EQ(values->at(row, 2).integer, want[row].states);
      EXPECT_EQ(values->at(row, 3).real, want[row].mean);
      EXPECT_EQ(values->at(row, 4).real, want[row].longest);
      for (size_t column = 0; column < 5; ++column) EXPECT_FALSE(values->at(row, column).isNull) << column;
    }
  });
}

TEST_F(ObjectContextTest, AFailedFetchIsAnErrorNotAnEmptyList) {
  auto ctx = context();
  ctx->performAndWait([&] {
    EXPECT_EQ(ctx->fetchObjects(request("BWNope")).status().code(), StatusCode::kInvalidArgument);
    // The predicate parses without trouble, as request() checks. The unknown key is noticed only
    // when the predicate is applied to the entity, and must then give an error and not a count of
    // zero.
    EXPECT_EQ(ctx->count(request("BWPodcast", "missingKey == 1")).status().code(), StatusCode::kInvalidArgument);
    FetchRequest badSort("BWPodcast");
    badSort.sortDescriptors = {{"nope", true}};
    EXPECT_FALSE(ctx->fetchObjectIDs(badSort).ok());
  });
}

TEST_F(ObjectContextTest, PerformAndWaitNestsInlineAndCrossesContextsWithoutDeadlock) {
  auto a = context();
  auto b = context();
  std::vector<int> order;
  a->performAndWait([&] {
    EXPECT_TRUE(a->isRunningOnQueue());
    EXPECT_FALSE(b->isRunningOnQueue());
    a->performAndWait([&] { order.push_back(1); });  // nested: runs at once
    order.push_back(2);
    b->performAndWait([&] {
      EXPECT_TRUE(b->isRunningOnQueue());
      // Here a is busy with the outer block, which waits for b. Queued behind that block, this one
      // could never start, so it must run at once, giving the order 1, 2, 3.
      a->performAndWait([&] { order.push_back(3); });  // a waits on b: inline
    });
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(a->isRunningOnQueue());
  // Outside any block there is no current context, so the nested calls must have restored what
  // they found.
  EXPECT_EQ(ObjectContext::current(), nullptr);
}

TEST_F(ObjectContextTest, AThrowingBlockEndsThereAndNothingEscapesTheQueue) {
  // Atomic because blocks given to perform() may run on another thread than the one that polls the
  // count.
  std::atomic<int> reported{0};
  // The handler is set for the whole process, so it counts just the message thrown by this test.
  ObjectContext::setBlockErrorHandler([&](const std::string& what) {
    if (what == "boom") ++reported;
  });
  auto ctx = context();
  // One block is queued without waiting and one is waited for. The exception must come out of
  // neither call, and the error handler hears of both.
  ctx->perform([] { throw std::runtime_error("boom"); });
  ctx->performAndWait([] { throw std::runtime_error("boom"); });
  std::atomic<bool> after{false};
  // Runs only if the queue went on after the two failures. Since perform() does not wait, the
  // result is polled for.
  ctx->perform([&] { after = true; });
  EXPECT_TRUE(plat::testing::eventually([&] { return after.load() && reported.load() == 2; }));
  // A nested block that throws ends alone; the count tells the block around it, which goes on.
  EXPECT_EQ(ctx->failedBlockCount(), 2u);
  bool wentOn = false;
  ctx->performAndWait([&] {
    ctx->performAndWait([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(ctx->failedBlockCount(), 3u);
    wentOn = true;
  });
  EXPECT_TRUE(wentOn);
  // A block that ends normally leaves the count at 3. This also shows that the outer block above
  // was not counted for the failure nested in it.
  ctx->performAndWait([] {});
  EXPECT_EQ(ctx->failedBlockCount(), 3u);
  // The handler refers to the local reported, so it must be taken away before the test returns.
  ObjectContext::setBlockErrorHandler(nullptr);
}

TEST_F(ObjectContextTest, ConcurrentSavesFromSeveralConnectionsAllLand) {
  std::vector<std::shared_ptr<ObjectContext>> contexts;
  // The contexts are all created before the first thread starts, so the threads only read the
  // vector.
  for (int i = 0; i < 4; ++i) contexts.push_back(context());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop goes on changing i while the thread runs.
    // Each thread keeps to its own context and its own connection, and the saves compete for the
    // one file.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 10; ++k) {
        contexts[i]->performAndWait([&] {
          insert(*contexts[i], "BWEpisode", std::to_string(i) + std::string("-") + std::to_string(k), "x");
          EXPECT_TRUE(contexts[i]->save().ok());
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with ten saves each make 40 episodes. This context inserted ten of them and
  // merged nothing, so the other thirty are counted from the store.
  contexts[0]->performAndWait([&] { EXPECT_EQ(*contexts[0]->count(request("BWEpisode")), 40u); });
}

TEST_F(ObjectContextTest, AMainQueueContextSeesAnotherSaveOnlyOnceItsMergeRanOnTheMainLoop) {
  // Opened directly because context() makes private-queue contexts, while this one has to run on
  // the main queue.
  auto c = StoreCoordinator::open(model, store);
  ASSERT_TRUE(c.ok());
  auto main = ObjectContext::create(CT::kMainQueue, *c);
  auto writer = context();
  EXPECT_TRUE(main->isRunningOnQueue());  // the main thread is the main queue
  ObjectID id;
  writer->performAndWait([&] {
    ObjectRef p = insert(*writer, "BWPodcast", "p", "Old");
    ASSERT_TRUE(writer->save().ok());
    id = p->objectID();
  });
  FetchRequest byTitle = request("BWPodcast", "title == %@", {"New"});
  // Called without performAndWait, since the test body is on the main thread and therefore already
  // on this context's queue.
  ObjectRef shown = *main->existingObjectWithID(id);
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    if (n.context != writer) return;
    // The block runs after the observer has returned, so it takes its own copy of the notification
    // and a shared reference that keeps the context alive.
    main->perform([main, n] { main->mergeChangesFromSave(n); });
  });
  writer->performAndWait([&] {
    (*writer->existingObjectWithID(id))->setValue("title", Value::string("New"));
    ASSERT_TRUE(writer->save().ok());
  });
  // The merge is already queued on the main loop by now, so removing the observer does not cancel
  // it.
  ObjectContext::removeDidSaveObserver(token);
  // The main loop has not run since the save. The object must still show its old title although
  // the store has the new one.
  EXPECT_EQ(shown->stringValue("title"), "Old");
  // Lets the main loop run until the queued merge has changed the title.
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return shown->stringValue("title") == "New"; }));
  auto found = main->fetchObjects(byTitle);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  // The fetch by the new title must give the object held since before the save, refreshed in
  // place, and not a second one for the same row.
  EXPECT_EQ((*found)[0], shown);
}

}  // namespace
}  // namespace plat::objectgraph
