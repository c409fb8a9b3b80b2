/*
 * Checks which addresses a store request accepts, how a fetch ends, and how a bag is loaded and
 * read. Fetches go to a local simulator that can be told to fail, and their answers arrive on a
 * serial queue. The tests therefore wait on an atomic that is set only after the result is stored,
 * and read the result afterwards.
 */
#include "platform/store/StoreBagSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/dispatch/SerialQueue.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreRequest.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Being a namespace-scope object, this is initialised before the tests run; nothing reads the
// pointer, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

TEST(StoreRequestTest, OnlyVerifiedHttpsOrTheLocalSimulatorAreStoreAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://store.example/bag", true},
      {"http://127.0.0.1:8080/bag.plist", true},
      {"http://store.example/bag", false},
      {"http://localhost:8080/bag", false},
      {"http://127.0.0.2/bag", false},
      {"http://127.0.0.1.evil.example/bag", false},
      {"ftp://store.example/bag", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"", false},
  };
  // Plain HTTP passes for the literal loopback address only. The name localhost and a host that
  // merely begins with that address are refused, so comparing a prefix would not do.
  for (const Case& c : cases) EXPECT_EQ(plat::StoreRequest::checkStoreURL(c.url).ok(), c.allowed) << c.url;
}

struct Outcome {
  std::mutex mutex;
  std::optional<plat::StatusOr<std::string>> body;
  std::atomic<int> calls{0};
};

// Fetches one address and waits for its answer. The completion shares ownership of the outcome, so
// an answer that comes after the wait has given up still has somewhere to go.
std::shared_ptr<Outcome> fetch(const std::string& url, plat::StoreRequest::Options options = {}) {
  auto queue = plat::SerialQueue::create("store.test");
  auto outcome = std::make_shared<Outcome>();
  auto request = plat::StoreRequest::get(
      url, [queue](std::function<void()> f) { queue->async(std::move(f)); },
      [outcome](plat::StatusOr<std::string> body) {
        std::lock_guard<std::mutex> g(outcome->mutex);
        outcome->body = std::move(body);
        // Counted after the body is stored: whoever sees 1 can read the body without taking the
        // mutex.
        ++outcome->calls;
      },
      options);
  EXPECT_TRUE(request.ok()) << request.status().toString();
  EXPECT_TRUE(plat::testing::eventually([&] { return outcome->calls.load() == 1; }));
  return outcome;
}

TEST(StoreRequestTest, AnswersTheBodyOrAnErrorForStatusesCutsAndSize) {
  plat::testing::StoreSimulator sim;
  // The faults are used up one per request, in this order. The fourth fetch therefore meets an
  // undamaged bag and can fail only for its 64-byte limit, and the fifth gets the same bag whole.
  sim.control(R"({"faults": [{"path": "/bag.plist", "status": 500},
                             {"path": "/bag.plist", "drop": true},
                             {"path": "/bag.plist", "cut": true}]})");
  EXPECT_FALSE(fetch(sim.url("/bag.plist"))->body->ok());  // 500
  EXPECT_FALSE(fetch(sim.url("/bag.plist"))->body->ok());  // dropped
  EXPECT_FALSE(fetch(sim.url("/bag.plist"))->body->ok());  // cut midway
  plat::StoreRequest::Options small;
  small.maxBytes = 64;
  EXPECT_FALSE(fetch(sim.url("/bag.plist"), small)->body->ok());
  auto whole = fetch(sim.url("/bag.plist"));
  ASSERT_TRUE(whole->body->ok());
  EXPECT_NE((*whole->body)->find("library-link"), std::string::npos);
  // Unauthenticated, and logged by the simulator.
  const std::string log = sim.requests();
  EXPECT_NE(log.find("\"authorization\": false"), std::string::npos);
  EXPECT_EQ(log.find("\"authorization\": true"), std::string::npos);
}

TEST(StoreRequestTest, RefusesOtherAddressesBeforeSending) {
  // The executor runs its work in place and the completion records a failure, so a refusal that
  // also called back would show up here.
  auto request = plat::StoreRequest::get("http://192.0.2.1/bag", [](std::function<void()> f) { f(); },
                                         [](plat::StatusOr<std::string>) { ADD_FAILURE() << "completed"; });
  EXPECT_FALSE(request.ok());
}

TEST(StoreBagSourceTest, LoadsTheBagNamedByThePreference) {
  plat::testing::StoreSimulator sim;
  auto queue = plat::SerialQueue::create("store.bag.test");
  auto executor = [queue](std::function<void()> f) { queue->async(std::move(f)); };
  // A null value clears the preference, so load() has no address and fails at once.
  ASSERT_TRUE(plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey, nullptr,
                                    "mobile"));
  EXPECT_FALSE(plat::StoreBagSource::load(executor, [](plat::StatusOr<plat::ValueRef>) {}).ok());

  sim.control(R"({"limits": {"podcast": 5000000, "video-podcast": 7000000}})");
  ASSERT_TRUE(plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey,
                                    plat::Value::string(sim.url("/bag.plist")), "mobile"));
  std::mutex mutex;
  plat::ValueRef bag;
  std::atomic<bool> done{false};
  ASSERT_TRUE(plat::StoreBagSource::load(executor, [&](plat::StatusOr<plat::ValueRef> loaded) {
                // A failed ASSERT leaves only this lambda. done then stays false, and the wait
                // below ends the test before bag is used.
                ASSERT_TRUE(loaded.ok()) << loaded.status().toString();
                std::lock_guard<std::mutex> g(mutex);
                bag = *loaded;
                done = true;
              }).ok());
  ASSERT_TRUE(plat::testing::eventually([&] { return done.load(); }));
  std::lock_guard<std::mutex> g(mutex);
  ASSERT_TRUE(bag->entry("library-link"));
  EXPECT_EQ(bag->entry("library-link")->str(), sim.url("/library-link"));
  EXPECT_EQ(plat::StoreBagSource::sizeLimit(bag, "podcast", 2), 5000000);
  EXPECT_EQ(plat::StoreBagSource::sizeLimit(bag, "video-podcast", 2), 7000000);
  // The two misses stop at different levels: "podcast" exists but has no key "1", while
  // "audiobook" has no dictionary at all.
  EXPECT_EQ(plat::StoreBagSource::sizeLimit(bag, "podcast", 1), std::nullopt);
  EXPECT_EQ(plat::StoreBagSource::sizeLimit(bag, "audiobook", 2), std::nullopt);
}

TEST(StoreBagSourceTest, OnlyADictionaryIsABag) {
  const std::string array = "<plist version=\"1.0\"><array/></plist>";
  // An array is a well-formed property list, so it is the check on the root's kind that turns it
  // away.
  EXPECT_FALSE(plat::StoreBagSource::parseBag(array.data(), array.size()).ok());
  const std::string junk = "<html>no</html>";
  EXPECT_FALSE(plat::StoreBagSource::parseBag(junk.data(), junk.size()).ok());
  const std::string dict = "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>";
  EXPECT_TRUE(plat::StoreBagSource::parseBag(dict.data(), dict.size()).ok());
}

}  // namespace
