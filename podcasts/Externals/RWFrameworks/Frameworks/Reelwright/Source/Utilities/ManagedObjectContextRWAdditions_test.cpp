/*
 * Runs the context helpers against a real store file in a scoped folder: fetch requests, counts,
 * batched deletes, property fetches and the refresh of updated objects. The fixture opens a store
 * on a freshly written model and gives each test its own private-queue context, so the work on
 * that context happens inside performAndWait. Rows made by insert() take their uuid and flags from
 * their index, and the expected numbers follow from that pattern. The last test writes its own
 * rows and then changes one through a second coordinator on the same path.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectContextRWAdditions.h"

#include <gtest/gtest.h>

#include "platform/objectgraph/StoreCoordinator.h"
#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ExpressionDescriptionRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectRWAdditions.h"

namespace {

using plat::Value;
using plat::objectgraph::ObjectContext;
using plat::objectgraph::Predicate;
using M = ManagedObjectContextRWAdditions;

class ManagedObjectContextRWAdditionsTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns early with context still null; GoogleTest then skips the test
  // body, so no test runs on a null context.
  void SetUp() override {
    auto model = plat::objectgraph::testing::writeAndReadModel(root.path("/model.mom"));
    ASSERT_TRUE(model);
    auto coordinator = plat::objectgraph::StoreCoordinator::open(model, root.path("/Library.sqlite"));
    ASSERT_TRUE(coordinator.ok()) << coordinator.status().toString();
    context = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *coordinator);
  }
  // Call it on the context's queue. Row i gets uuid "p<i>" and flags i % 2, so insert(4) gives p0
  // to p3 with flags 0, 1, 0, 1. All rows go into one save, and a second call would repeat the
  // same uuids.
  void insert(int n) {
    for (int i = 0; i < n; ++i) {
      auto o = context->insertObject("BWPodcast");
      ASSERT_TRUE(o.ok());
      std::string uuid = "p";
      uuid += std::to_string(i);
      (*o)->setValue("uuid", Value::string(uuid));
      (*o)->setValue("flags", Value::int64(i % 2));
    }
    ASSERT_TRUE(context->save().ok());
  }
  // Declared before context so that it is destroyed after it: the folder outlives this reference
  // to the context that uses the store in it.
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<ObjectContext> context;
};

TEST_F(ManagedObjectContextRWAdditionsTest, FetchesInBatchesOrUpToALimitOfLoadedObjects) {
  // A limit of 0 means no limit, and the request then works in batches of 100 instead.
  auto r0 = M::entityRequest("BWPodcast", nullptr, {}, 0);
  EXPECT_EQ(r0.fetchBatchSize, 100u);
  EXPECT_EQ(r0.fetchLimit, 0u);
  // A small limit asks for loaded objects, while the limit of 50 below leaves them as faults.
  auto r5 = M::entityRequest("BWPodcast", nullptr, {}, 5);
  EXPECT_EQ(r5.fetchLimit, 5u);
  EXPECT_FALSE(r5.returnsObjectsAsFaults);
  auto r50 = M::entityRequest("BWPodcast", nullptr, {}, 50);
  EXPECT_EQ(r50.fetchLimit, 50u);
  EXPECT_TRUE(r50.returnsObjectsAsFaults);
  context->performAndWait([&] {
    insert(30);
    EXPECT_EQ(M::entityWithPredicate(*context, "BWPodcast", nullptr).size(), 30u);
    EXPECT_EQ(M::entityWithPredicate(*context, "BWPodcast", nullptr, {{"uuid", true}}, 5).size(), 5u);
    auto odd = *Predicate::parse("flags == 1", {});
    // Of the indexes 0 to 29, the 15 odd ones have flags 1.
    EXPECT_EQ(M::countEntity(*context, "BWPodcast", odd), 15u);
    // A count that fails gives this huge value and not 0, so a caller that only tests for "more
    // than none" would take an unknown entity for a full one.
    EXPECT_EQ(M::countEntity(*context, "NoSuchEntity", nullptr), 0x7fffffffffffffffULL);
    // With one side null the other predicate comes back as it is; only two real predicates are
    // combined.
    EXPECT_EQ(M::mergePredicate(nullptr, odd), odd);
    EXPECT_EQ(M::mergePredicate(odd, nullptr), odd);
    // Both conditions must hold: p1 has flags 1 % 2 = 1, so exactly one row is left.
    auto both = M::mergePredicate(odd, *Predicate::parse("uuid == %@", {std::string("p1")}));
    EXPECT_EQ(M::countEntity(*context, "BWPodcast", both), 1u);
  });
}

TEST_F(ManagedObjectContextRWAdditionsTest, BatchDeleteSavesEveryHundred) {
  // Inserted and saved before the observer is added, so this save is not among those recorded.
  context->performAndWait([&] { insert(250); });
  std::vector<size_t> saves;
  // The observer is registered on the class, not on one context, hence the comparison with this
  // test's context before a save is recorded.
  uint64_t token = ObjectContext::addDidSaveObserver([&](const plat::objectgraph::SaveNotification& note) {
    if (note.context == context) saves.push_back(note.deleted.size());
  });
  context->performAndWait([&] { M::batchDeleteEntity(*context, "BWPodcast", nullptr); });
  // The observer refers to the local vector, so it has to go before that vector does.
  ObjectContext::removeDidSaveObserver(token);
  // 250 rows make two full batches and a rest of 50, which needs a save of its own.
  EXPECT_EQ(saves, (std::vector<size_t>{100, 100, 50}));
  context->performAndWait([&] { EXPECT_EQ(M::countEntity(*context, "BWPodcast", nullptr), 0u); });
}

TEST_F(ManagedObjectContextRWAdditionsTest, PropertyFetchesGiveIdsOrDictionariesSortedAndDistinct) {
  context->performAndWait([&] {
    insert(4);  // flags 0, 1, 0, 1
    // Asking for "objectID" alone gives plain object ids and leaves the dictionaries empty.
    auto ids = M::copyEntityPropertiesArray(*context, {"objectID"}, "BWPodcast", nullptr, "", true);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->objectIDs.size(), 4u);
    EXPECT_TRUE(ids->dictionaries.empty());
    // Sorted by uuid descending, so p3 comes first.
    auto uuids = M::copyEntityPropertyArray(*context, "uuid", "BWPodcast", nullptr, "uuid", false);
    ASSERT_TRUE(uuids && uuids->dictionaries.size() == 4u);
    EXPECT_EQ(uuids->dictionaries.front().values->entry("uuid")->str(), "p3");
    // The final true asks for distinct rows: flags 0, 1, 0, 1 shrink to the two values 0 and 1.
    auto flags = M::copyEntityPropertiesArray(*context, {"flags"}, "BWPodcast", nullptr, "flags", true, true);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->dictionaries.size(), 2u);
    // Both p1 and p3 match; the single-property form gives the last of them.
    auto last = M::copyEntityProperty(*context, "uuid", "BWPodcast", *Predicate::parse("flags == 1", {}));
    ASSERT_TRUE(last && std::holds_alternative<plat::objectgraph::DictionaryRow>(*last));
    EXPECT_EQ(std::get<plat::objectgraph::DictionaryRow>(*last).values->entry("uuid")->str(), "p3");
    // No match and an unknown property both give an empty result, not an empty row or a list.
    EXPECT_FALSE(M::copyEntityProperty(*context, "uuid", "BWPodcast", *Predicate::parse("flags == 7", {})));
    EXPECT_FALSE(M::copyEntityPropertiesArray(*context, {"nothing"}, "BWPodcast", nullptr, "", true));
    // The object-id expression names each row's object.
    plat::objectgraph::FetchRequest r("BWPodcast");
    r.resultType = plat::objectgraph::FetchRequest::ResultType::kDictionaries;
    r.propertiesToFetch = {"uuid"};
    r.expressions = {ExpressionDescriptionRWAdditions::RWGraphstoreObjectIDExpression()};
    auto rows = context->fetchDictionaries(r);
    ASSERT_TRUE(rows.ok());
    std::vector<plat::objectgraph::ObjectID> named;
    for (const auto& row : *rows) named.push_back(row.ids.at("objectID"));
    // The vectors are compared element by element, so the ids must agree in order as well as in
    // content.
    EXPECT_EQ(named, M::objectIDsWithPredicate(*context, nullptr, "BWPodcast"));
  });
}

TEST_F(ManagedObjectContextRWAdditionsTest, NewObjectsClassFetchesAndTheUpdatedSetRefresh) {
  using O = ManagedObjectRWAdditions;
  context->performAndWait([&] {
    EXPECT_FALSE(M::newByClass(*context, "NoSuchClass"));
    for (const char* uuid : {"b", "a", "c"}) {
      auto p = O::newObjectFromMOC(*context, "BWPodcast");
      ASSERT_TRUE(p && p->isInserted());
      p->setValue("uuid", Value::string(uuid));
    }
    ASSERT_TRUE(context->save().ok());
    EXPECT_EQ(O::fetchObjectFromMOC(*context, "BWPodcast", "uuid == %@", {"a"})->stringValue("uuid"), "a");
    EXPECT_FALSE(O::fetchObjectFromMOC(*context, "BWPodcast", "uuid == %@", {"zz"}));
    // The format breaks off after the operator and does not parse, which ends in null just like a
    // search without a match.
    EXPECT_FALSE(O::fetchObjectFromMOC(*context, "BWPodcast", "uuid ==", {}));
    EXPECT_EQ(O::fetchObjectsFromMOC(*context, "BWPodcast", "uuid != %@", {"a"}).size(), 2u);
    // Descending order over a, b, c with a limit of 2 keeps c and b, so the sort applies before
    // the limit.
    auto sorted = O::fetchObjectsFromMOC(*context, "BWPodcast", nullptr, "uuid", false, 2);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0]->stringValue("uuid"), "c");
    EXPECT_FALSE(sorted[0]->isFault());  // a limit up to 10 loads
  });
  // Another connection changes a title; the refresh of the updated set
  // reads what the store holds now.
  auto coordinator = plat::objectgraph::StoreCoordinator::open(context->coordinator()->modelRef(), context->coordinator()->path());
  ASSERT_TRUE(coordinator.ok());
  auto other = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *coordinator);
  other->performAndWait([&] {
    auto p = ManagedObjectRWAdditions::fetchObjectFromMOC(*other, "BWPodcast", "uuid == %@", {"b"});
    ASSERT_TRUE(p);
    p->setValue("title", Value::string("New"));
    ASSERT_TRUE(other->save().ok());
  });
  context->performAndWait([&] {
    auto p = O::fetchObjectFromMOC(*context, "BWPodcast", "uuid == %@", {"b"});
    auto unsaved = context->insertObject("BWPodcast");
    context->refreshObject(p, false);  // a fault whose row the coordinator forgot
    // The set mixes a saved object that has become a fault, an inserted one that has no row in the
    // store yet, and a null; the call has to get past the last two and still load the first.
    M::workaround11293869ForUpdatedSet(*context, {p, *unsaved, nullptr});
    EXPECT_FALSE(p->isFault());
    EXPECT_EQ(p->stringValue("title"), "New");
  });
}

}  // namespace
