/*
 * Checks when a payload's callback runs and who owns the payload, using counters and a weak
 * pointer that outlive the carrier.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(GXNotifierDataTest, TheDestructorRunsOnceWhenTheLastHolderLetsGo) {
  int runs = 0;
  auto data = GXNotifierData::create(&runs, [&runs] { ++runs; });
  EXPECT_EQ(data->data(), &runs);
  std::shared_ptr<GXNotifierData> queued = data;  // e.g. a pending delivery
  data.reset();
  // One holder remains, so releasing the other must not free anything yet.
  EXPECT_EQ(runs, 0);
  queued.reset();
  EXPECT_EQ(runs, 1);

  // Without a destructor nothing is freed or called.
  auto bare = GXNotifierData::create(&runs, nullptr);
  bare.reset();
  EXPECT_EQ(runs, 1);
}

TEST(GXNotifierDataTest, CreateWithCopyOwnsItsOwnCopy) {
  auto token = std::make_shared<int>(3);
  std::weak_ptr<int> watch = token;
  struct Payload {
    std::string text;
    std::shared_ptr<int> token;
  };
  Payload original{"kept", token};
  auto data = GXNotifierData::createWithCopy(original);
  original.text = "changed";
  token.reset();
  // With both outside references dropped, only the copy inside the carrier can keep the token
  // alive, which is what the weak pointer checks next.
  original.token.reset();
  const auto* copy = static_cast<const Payload*>(data->data());
  EXPECT_EQ(copy->text, "kept");
  EXPECT_FALSE(watch.expired());
  data.reset();
  EXPECT_TRUE(watch.expired());  // the copy was deleted with the object
}

TEST(GXNotifierDataTest, TheFieldsCanBeReplaced) {
  int a = 0, b = 0;
  auto data = GXNotifierData::create(&a, [&a] { ++a; });
  data->setData(&b);
  data->setDestructor([&b] { ++b; });
  EXPECT_EQ(data->data(), &b);
  ASSERT_TRUE(data->destructor());
  data.reset();
  // Replacing the callback discards the first one without running it: a stays 0 and b becomes 1.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

}  // namespace
