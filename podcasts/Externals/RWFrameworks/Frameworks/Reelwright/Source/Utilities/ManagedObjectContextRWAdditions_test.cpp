#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectContextRWAdditions.h"

#include <gtest/gtest.h>

#include "platform/objectgraph/StoreCoordinator.h"
#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Value;
using plat::objectgraph::ObjectContext;
using plat::objectgraph::Predicate;
using M = ManagedObjectContextRWAdditions;

class ManagedObjectContextRWAdditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto model = plat::objectgraph::testing::writeAndReadModel(root.path("/model.mom"));
    ASSERT_TRUE(model);
    auto coordinator = plat::objectgraph::StoreCoordinator::open(model, root.path("/Library.sqlite"));
    ASSERT_TRUE(coordinator.ok()) << coordinator.status().toString();
    context = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *coordinator);
  }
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
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<ObjectContext> context;
};

TEST_F(ManagedObjectContextRWAdditionsTest, FetchesInBatchesOrUpToALimitOfLoadedObjects) {
  auto r0 = M::entityRequest("BWPodcast", nullptr, {}, 0);
  EXPECT_EQ(r0.fetchBatchSize, 100u);
  EXPECT_EQ(r0.fetchLimit, 0u);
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
    EXPECT_EQ(M::countEntity(*context, "BWPodcast", odd), 15u);
    EXPECT_EQ(M::countEntity(*context, "NoSuchEntity", nullptr), 0x7fffffffffffffffULL);
    EXPECT_EQ(M::mergePredicate(nullptr, odd), odd);
    EXPECT_EQ(M::mergePredicate(odd, nullptr), odd);
    auto both = M::mergePredicate(odd, *Predicate::parse("uuid == %@", {std::string("p1")}));
    EXPECT_EQ(M::countEntity(*context, "BWPodcast", both), 1u);
  });
}

TEST_F(ManagedObjectContextRWAdditionsTest, BatchDeleteSavesEveryHundred) {
  context->performAndWait([&] { insert(250); });
  std::vector<size_t> saves;
  uint64_t token = ObjectContext::addDidSaveObserver([&](const plat::objectgraph::SaveNotification& note) {
    if (note.context == context) saves.push_back(note.deleted.size());
  });
  context->performAndWait([&] { M::batchDeleteEntity(*context, "BWPodcast", nullptr); });
  ObjectContext::removeDidSaveObserver(token);
  EXPECT_EQ(saves, (std::vector<size_t>{100, 100, 50}));
  context->performAndWait([&] { EXPECT_EQ(M::countEntity(*context, "BWPodcast", nullptr), 0u); });
}

}  // namespace
