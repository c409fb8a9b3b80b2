// The location client library against a stand-in daemon: a real listener of
// the named channel on a temporary root, recording what the client sends
// and sending it the daemon's messages.
#include "platform/locationclient/LocationClient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/locationclient/testing/StandInDaemon.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/value/Value.h"

namespace {

using plat::Value;
using plat::ValueRef;
using plat::locationclient::Client;
using StandInDaemon = plat::locationclient::testing::StandInDaemon;

constexpr const char* kService = "com.zarvo.locationclient-test";

// Fills each record with its own number, counted from 1, so a test can tell records apart by any
// byte: records(2) is 136 bytes of 1 followed by 136 bytes of 2.
std::vector<uint8_t> records(int count) {
  std::vector<uint8_t> bytes(count * plat::locationclient::kLocationRecordSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / plat::locationclient::kLocationRecordSize + 1);
  return bytes;
}

// The callback appends on the client's queue while the test thread reads, so both sides take the
// mutex. The tests share it through a shared_ptr that the callback also holds.
struct Events {
  std::mutex mutex;
  std::vector<int32_t> seen;
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

TEST(LocationClient, RegistersUnderItsIdentityAndSendsItsRequests) {
  plat::testing::ScopedPlatformRoot root;
  StandInDaemon daemon(kService);
  // The null callback is allowed, since onMessage() tests it before calling. The empty identifier
  // sets up the check below that its key is absent.
  auto client = Client::create(nullptr, nullptr, "", "/System/Library/LocationBundles/TimeZone.bundle", kService);
  client->startLocationUpdates(100, 500);
  client->requestAuthorization(3);
  client->stopLocationUpdates();
  std::vector<ValueRef> registration = daemon.received("kGXConnectionMessageRegistration", 1);
  ASSERT_EQ(registration.size(), 1u);
  ASSERT_TRUE(registration[0]);
  EXPECT_EQ(registration[0]->entry("kGXConnectionMessageBundlePathKey")->str(),
            "/System/Library/LocationBundles/TimeZone.bundle");
  EXPECT_FALSE(registration[0]->entry("kGXConnectionMessageBundleIdentifierKey"));
  std::vector<ValueRef> location = daemon.received("kGXConnectionMessageLocation", 2);
  ASSERT_EQ(location.size(), 2u);
  double accuracy = 0, filter = 0;
  ASSERT_TRUE(location[0]->entry("kGXConnectionMessageDesiredAccuracyKey")->numberAs(accuracy));
  ASSERT_TRUE(location[0]->entry("kGXConnectionMessageDistanceFilterKey")->numberAs(filter));
  EXPECT_EQ(accuracy, 100);
  EXPECT_EQ(filter, 500);
  // The start and the stop arrive under one name, so they are told apart by order: the first entry
  // subscribes, the second does not.
  EXPECT_TRUE(location[0]->entry("kGXConnectionMessageSubscribeKey")->boolValue());
  EXPECT_FALSE(location[1]->entry("kGXConnectionMessageSubscribeKey")->boolValue());
  EXPECT_EQ(daemon.received("kGXConnectionMessageRequestAuthorization", 1).size(), 1u);
}

// Sends six messages, of which four become events and two are dropped and counted.
TEST(LocationClient, DaemonMessagesBecomeEventsAndBadBytesAreDropped) {
  plat::testing::ScopedPlatformRoot root;
  StandInDaemon daemon(kService);
  auto events = std::make_shared<Events>();
  auto client = Client::create(
      [events](const std::shared_ptr<Client>&, int32_t event, void*) {
        std::lock_guard<std::mutex> lock(events->mutex);
        events->seen.push_back(event);
      },
      nullptr, "com.zarvo.demo", "", kService);
  daemon.received("kGXConnectionMessageRegistration", 1);
  // Nothing has been sent by the daemon yet, so the status must be absent rather than zero.
  EXPECT_FALSE(client->authorizationStatus());
  daemon.send("kGXConnectionMessageAuthorizationStatus",
              Value::dictionary({{"kGXConnectionMessageStatusKey", Value::int64(3)}}));
  daemon.send("kGXConnectionMessageLocation", Value::dictionary({{"Locations", Value::data(records(2))},
                                                                 {"LocationCount", Value::int64(2)}}));
  // Not a whole record, and a count that does not match: dropped.
  std::vector<uint8_t> partial = records(1);
  // Leaves 135 bytes, one short of a record.
  partial.pop_back();
  daemon.send("kGXConnectionMessageLocation", Value::dictionary({{"Locations", Value::data(partial)}}));
  daemon.send("kGXConnectionMessageLocation", Value::dictionary({{"Locations", Value::data(records(1))},
                                                                 {"LocationCount", Value::int64(3)}}));
  daemon.send("kGXConnectionMessageLocationUnavailable", nullptr);
  daemon.send("kGXConnectionMessageError", Value::dictionary({{"kGXConnectionMessageErrorKey", Value::int64(1)}}));
  // The error message was sent last, so once its event is in, the two bad messages before it have
  // been handled too and the counts below can be read without another wait.
  ASSERT_TRUE(plat::testing::eventually([&] { return events->size() == 4; }));
  {
    std::lock_guard<std::mutex> lock(events->mutex);
    // In the order sent: authorization changed, location, unavailable, error. The dropped messages
    // leave no gap or placeholder.
    EXPECT_EQ(events->seen, (std::vector<int32_t>{27, 0, 3, 25}));
  }
  EXPECT_EQ(client->authorizationStatus(), 3);
  EXPECT_EQ(client->lastErrorCode(), 1);
  EXPECT_EQ(client->problems(), 2u);
  std::vector<uint8_t> last;
  ASSERT_TRUE(client->lastLocation(last));
  ASSERT_EQ(last.size(), plat::locationclient::kLocationRecordSize);
  // Also shows that the bad messages left the stored batch alone: a batch from records(1) would
  // give 1 here.
  EXPECT_EQ(last[0], 2);  // the newest record
  // After invalidation nothing more arrives.
  client->invalidate();
  // The first message would only raise an event; the second would also change the stored status
  // from 3 to 2, so both effects are checked.
  daemon.send("kGXConnectionMessageLocationUnavailable", nullptr);
  daemon.send("kGXConnectionMessageAuthorizationStatus",
              Value::dictionary({{"kGXConnectionMessageStatusKey", Value::int64(2)}}));
  // Passing means the condition stayed false, so this check waits out its 300 ms on each good run.
  EXPECT_FALSE(plat::testing::eventually([&] { return events->size() > 4; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(client->authorizationStatus(), 3);
}

}  // namespace
