/*
 * Runs the context loader against a simulated store whose bag can be altered or made to fail, and
 * checks the value readings directly. load() points the bag URL preference at a new simulator,
 * waits for the completion and returns what it was given. The bag cases then compare the getters
 * with what each altered bag should yield.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUPPBagContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/prefs/Preferences.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreURLBag.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// What the completion was called with; a null context comes with the load's error.
struct Loaded {
  std::shared_ptr<RWUPPBagContext> context;
  plat::Status error;
};

// The context the simulator's bag gives after this /control ask (empty: none).
Loaded load(const std::string& control) {
  // Declared before the simulator, so it is destroyed after it.
  plat::testing::ScopedPlatformRoot root;
  // A bag URL cached by an earlier call would still point at that call's simulator, so the cache
  // is emptied here and again at the end.
  plat::prefs::resetCacheForTesting();
  plat::testing::StoreSimulator sim;
  if (!control.empty()) sim.control(control);
  plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey,
                        plat::Value::string(sim.url("/bag.plist")), "mobile");
  std::mutex mutex;
  std::optional<Loaded> out;
  std::atomic<int> calls{0};
  // The lambda refers to locals and runs on the load's own queue, hence the wait below and the
  // mutex around the result.
  RWUPPBagContext::loadBagContextFromURLBag(plat::StoreURLBag::create(), [&](auto context, plat::Status error) {
    std::lock_guard lock(mutex);
    ++calls;
    out = Loaded{std::move(context), std::move(error)};
  });
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return out.has_value();
  }));
  // Four rows are answered, but the completion must be called once for all of them.
  EXPECT_EQ(calls, 1);
  plat::prefs::resetCacheForTesting();
  std::lock_guard lock(mutex);
  // If the wait timed out, an empty result makes the caller's checks fail instead of reading an
  // empty optional.
  return out.value_or(Loaded{});
}

TEST(RWUPPBagContextTest, ValuesFromTheBag) {
  const std::string upp = "http://127.0.0.1:9/upp";
  struct Case {
    const char* what;
    // A piece of JSON that goes over the simulator's own bag values; where a case leaves the
    // interval alone, the simulator's 300 is expected.
    std::string set;
    std::optional<std::string> get;  // nullopt: the bag's "kvs-getall"
    bool disabled;
    double polling;
  } cases[] = {
      {"the shared keys only", R"("upp-polling-interval-secs": 0)", std::nullopt, false, 1800},
      {"the domain's own URL", R"("kvs-getall.com.zarvo.upp": ")" + upp + R"(")", upp, false, 300},
      {"a number is no URL", R"("kvs-getall.com.zarvo.upp": 5)", std::nullopt, false, 300},
      {"disabled by a number", R"("upp-disabled": 1)", std::nullopt, true, 300},
      {"disabled by a text", R"("upp-disabled": "1")", std::nullopt, true, 300},
      {"a dictionary is ignored", R"("upp-disabled": {"a": 1})", std::nullopt, false, 300},
      {"an interval as text", R"("upp-polling-interval-secs": "600")", std::nullopt, false, 600},
  };
  for (const auto& c : cases) {
    // The last case becomes {"bag": {"set": {"upp-polling-interval-secs": "600"}}}.
    auto loaded = load(R"({"bag": {"set": {)" + c.set + "}}}");
    ASSERT_TRUE(loaded.context) << c.what << ": " << loaded.error.toString();
    const auto& ctx = *loaded.context;
    ASSERT_TRUE(ctx.baseURLForGETAll()) << c.what;
    if (c.get)
      EXPECT_EQ(*ctx.baseURLForGETAll(), *c.get) << c.what;
    else
      EXPECT_NE(ctx.baseURLForGETAll()->find("/kvs/getall"), std::string::npos) << c.what;
    EXPECT_NE(ctx.baseURLForPUTAll().value_or("").find("/kvs/putall"), std::string::npos) << c.what;
    EXPECT_EQ(ctx.UPPDisabled(), c.disabled) << c.what;
    // In the first case the bag says 0, which the getter answers as 1800.
    EXPECT_EQ(ctx.pollingInterval(), c.polling) << c.what;
    EXPECT_EQ(ctx.domain(), "com.zarvo.upp");
    auto copy = ctx.copy();
    EXPECT_EQ(copy->baseURLForGETAll(), ctx.baseURLForGETAll());
    // Holds for the two disabled cases as well, since copy() does not carry the switch over.
    EXPECT_FALSE(copy->UPPDisabled());
  }
  // Without the shared keys a context still comes, with no URLs.
  auto bare = load(R"({"bag": {"omit": ["kvs-getall", "kvs-putall", "upp-polling-interval-secs"]}})");
  // A key absent from a bag that did load must not count as an error, or the fallback rows would
  // fail the load.
  ASSERT_TRUE(bare.context);
  EXPECT_FALSE(bare.context->baseURLForGETAll());
  // With no interval in the bag the field stays 0, which reads as the default.
  EXPECT_EQ(bare.context->pollingInterval(), 1800);
}

TEST(RWUPPBagContextTest, ABagThatDoesNotLoadGivesNoContext) {
  // Once for the first lookups, whose errors are never kept, once more for the fallbacks, which fail the load.
  auto failed = load(R"({"faults": [{"path": "/bag.plist", "status": 500}, {"path": "/bag.plist", "status": 500},
                            {"path": "/bag.plist", "status": 500}]})");
  // An error from one fallback is enough to put null in place of the context.
  EXPECT_FALSE(failed.context);
  EXPECT_FALSE(failed.error.ok());
}

TEST(RWUPPBagContextTest, Readings) {
  using plat::Value;
  EXPECT_FALSE(RWUPPBagContext::urlReading(Value::string("not a url")));
  EXPECT_FALSE(RWUPPBagContext::urlReading(Value::int64(3)));
  EXPECT_EQ(RWUPPBagContext::urlReading(Value::string("https://a.example/x")), "https://a.example/x");
  // Covers the ways out of the text reading: an accepted letter, a digit after a blank, a sign and
  // zeros, zeros alone, another letter, and no text.
  const std::pair<const char*, bool> texts[] = {{"YES", true}, {"true", true}, {" +007", true}, {"0", false},
                                                {"no", false}, {"", false}};
  for (const auto& [text, value] : texts) EXPECT_EQ(RWUPPBagContext::booleanReading(Value::string(text)), value) << text;
  // Text without a number reads as 0, whereas an array has no reading at all.
  EXPECT_EQ(RWUPPBagContext::numberReading(Value::string("x")), 0.0);
  EXPECT_FALSE(RWUPPBagContext::numberReading(Value::array()));
}

}  // namespace
