// GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+
// ("literal" + std::to_string(i) inlined down to char_traits' memcpy): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Shared/GXLog.h"

using namespace std::chrono_literals;

namespace {

// --- protocols of the test ---------------------------------------------------

class GXPingClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  virtual void pong(int value) = 0;
  static const GXIntersiloProtocol& protocol() {
    // The object is allocated and not deleted, so a reference taken from here stays good while
    // other statics are torn down. Initialising a function-local static is thread-safe, and the
    // first call builds the protocol it adopts.
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXPingClientProtocol")
                                             .adopts(GXIntersiloClientProtocol::protocol())
                                             .GX_INTERSILO_OP(GXPingClientProtocol, pong)
                                             .build());
    return p;
  }
};

class GXPingProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void record(int value, std::string text) = 0;
  // The syncget prefix is part of the contract for an operation that returns a value. Building an
  // interface stops when the name and the return type disagree, as GXBadProtocols shows below.
  virtual int syncgetValue(int add) = 0;
  virtual void fetchWithReply(int value, std::function<void(int)> reply) = 0;
  virtual void callMeBack(GXIntersiloReturnAddress coparty, int value) = 0;
  // Declared but left out of the builder list below, so the tests have a member function whose
  // lookup yields null and whose call stops. Adding it to the list would break both checks.
  virtual void notInTheTable() = 0;
  static const GXIntersiloProtocol& protocol() {
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXPingProtocol")
                                             .adopts(GXIntersiloServiceProtocol::protocol())
                                             .GX_INTERSILO_OP(GXPingProtocol, record)
                                             .GX_INTERSILO_OP(GXPingProtocol, syncgetValue)
                                             .GX_INTERSILO_OP(GXPingProtocol, fetchWithReply)
                                             .GX_INTERSILO_OP(GXPingProtocol, callMeBack)
                                             .build());
    return p;
  }
};

// The second argument is the base where collecting stops. Operations of the base itself are not
// listed, so this interface holds the four that GXPingProtocol names.
std::shared_ptr<const GXIntersiloInterface> inbound() {
  return GXIntersiloInterface::interfaceWithProtocol(GXPingProtocol::protocol(), GXIntersiloServiceProtocol::protocol());
}
std::shared_ptr<const GXIntersiloInterface> outbound() {
  return GXIntersiloInterface::interfaceWithProtocol(GXPingClientProtocol::protocol(),
                                                     GXIntersiloClientProtocol::protocol());
}

// The object behind the recipient's end.
class Recipient : public virtual GXPingProtocol {
 public:
  explicit Recipient(std::shared_ptr<GXSilo> silo) : silo_(std::move(silo)) {}
  bool valid() const override { return valid_; }
  void setValid(bool v) override { valid_ = v; }
  void beginService() override {}
  void endService() override {}
  const GXIntersiloServiceClass* serviceClass() const override { return nullptr; }
  std::string description() const override { return "Recipient"; }

  void record(int value, std::string text) override {
    // insideAll is sticky: one call outside the silo turns it false and later calls cannot turn it
    // back, so a single check at the end of a test covers every call that went before.
    insideAll = insideAll && silo_->isInside();
    seen.push_back(value);
    texts.push_back(text);
  }
  int syncgetValue(int add) override {
    insideAll = insideAll && silo_->isInside();
    return 40 + add;
  }
  void fetchWithReply(int value, std::function<void(int)> reply) override {
    insideAll = insideAll && silo_->isInside();
    reply(value * 2);
    replied = true;  // the reply is queued, not run inside this call
  }
  void callMeBack(GXIntersiloReturnAddress coparty, int value) override {
    // Holds a strong reference to the end that leads back to the caller, so a test can inspect it
    // later. It is assigned in the service silo, and the null check covers an address that yields
    // no proxy.
    back = coparty.proxy();
    if (back) back->async(&GXPingClientProtocol::pong, value);
  }
  void notInTheTable() override {}

  std::shared_ptr<GXSilo> silo_;
  // Atomic because tests flip it from their own thread while a silo may be reading it. The plain
  // fields below are written by calls in the service silo and read by the test after a drain.
  std::atomic<bool> valid_{true};
  bool insideAll = true;
  bool replied = false;
  std::vector<int> seen;
  std::vector<std::string> texts;
  std::shared_ptr<GXIntersiloProxy> back;
};

// The caller, registered as the delegate of its end.
class Caller : public virtual GXPingClientProtocol {
 public:
  explicit Caller(std::shared_ptr<GXSilo> silo) : silo_(std::move(silo)) {}
  bool valid() const override { return valid_; }
  void setValid(bool v) override { valid_ = v; }
  void pong(int value) override {
    pongInside = silo_->isInside();
    pongs.push_back(value);
  }
  std::shared_ptr<GXSilo> silo_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> pongInside{false};
  // Not guarded by a lock: pong appends in the caller silo, and the tests read it once drain has
  // returned.
  std::vector<int> pongs;
};

class GXIntersiloProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    GXLog::instance()->enableStandardError();
    recipient = std::make_shared<Recipient>(serviceSilo);
    caller = std::make_shared<Caller>(callerSilo);
    // The test holds the caller's end of the pair. inbound() describes calls towards the
    // recipient, outbound() the calls coming back. Registering the delegate gives replies and
    // return addresses a caller to belong to, and it can be done once per end.
    proxy = GXIntersiloProxy::proxyForRecipientObject(recipient, serviceSilo, inbound(), outbound());
    proxy->registerDelegate(caller, callerSilo);
  }
  void TearDown() override { GXLog::instance()->resetForTesting(); }
  // An empty sync returns once the work queued before it in that silo has run. The service silo
  // goes first because its calls queue replies and pongs into the caller silo; the other way
  // round, those could still be waiting when drain returns.
  void drain() {
    serviceSilo->sync([] {});
    callerSilo->sync([] {});
  }

  // The silos are created by member initialisers, hence before SetUp uses them, and are declared
  // first so that the fixture releases them after the proxy and the objects that run in them.
  std::shared_ptr<GXDispatchSilo> serviceSilo = GXDispatchSilo::create("GXPingSilo");
  std::shared_ptr<GXDispatchSilo> callerSilo = GXDispatchSilo::create("GXCallerSilo");
  std::shared_ptr<Recipient> recipient;
  std::shared_ptr<Caller> caller;
  std::shared_ptr<GXIntersiloProxy> proxy;
};

// --- the checked table -------------------------------------------------------

TEST(GXIntersiloInterfaceTest, TableRecordsHowEachOperationTravels) {
  auto in = inbound();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->selectors().size(), 4u);
  // Looks an operation up by its member function pointer. The result is null when the table does
  // not list it, which the notInTheTable check below relies on.
  auto info = [&](auto op) { return in->getInfoForSelector(GXIntersiloProtocol::Selector::of(op)); };
  const auto* record = info(&GXPingProtocol::record);
  const auto* sync = info(&GXPingProtocol::syncgetValue);
  const auto* reply = info(&GXPingProtocol::fetchWithReply);
  const auto* back = info(&GXPingProtocol::callMeBack);
  ASSERT_TRUE(record && sync && reply && back);
  EXPECT_EQ(info(&GXPingProtocol::notInTheTable), nullptr);
  EXPECT_EQ(record->str(), "record");
  // Counts and indexes start two places before the declared parameters. record has two parameters,
  // giving 4; the callback of fetchWithReply is its second parameter, giving index 3; the address
  // of callMeBack is its first, giving index 2. An index of 0 therefore means that there is none.
  EXPECT_EQ(record->numArguments(), 4);
  EXPECT_EQ(record->returnValueSize(), 0);
  EXPECT_EQ(record->replyBlockIndex(), 0);
  EXPECT_EQ(sync->returnValueSize(), static_cast<int>(sizeof(int)));
  EXPECT_EQ(reply->replyBlockIndex(), 3);
  EXPECT_EQ(back->returnAddressIndex(), 2);
  EXPECT_TRUE(in->conformsToProtocol(GXIntersiloServiceProtocol::protocol()));
  // Conformance follows adoption: the service base is reached through GXPingProtocol, the client
  // base is not, although both rest on the same delegate protocol.
  EXPECT_FALSE(in->conformsToProtocol(GXIntersiloClientProtocol::protocol()));
  EXPECT_NE(in->debugDescription().find("Name: GXPingProtocol"), std::string::npos);
}

TEST(GXIntersiloInterfaceTest, NamingRules) {
  struct Case {
    const char* name;
    bool syncget;
    bool withReply;
  };
  // The syncget rule is a case-sensitive prefix, so SyncgetValue and getSyncget fail. The
  // withReply rule is a suffix that ignores case and a closing colon: fetchWITHREPLY passes, while
  // withReplyLater fails for its position and Reply for the missing "with".
  const Case cases[] = {
      {"syncgetDoSync:", true, false},          {"syncgetValue", true, false},
      {"SyncgetValue", false, false},           {"getSyncget", false, false},
      {"doAsync:withReply:", false, true},      {"fetchIsCellAvailableWithReply:", false, true},
      {"fetchWITHREPLY", false, true},          {"replyWithData", false, false},
      {"withReplyLater", false, false},         {"Reply", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXIntersiloInterfaceSelectorInfo::nameIsSyncget(c.name), c.syncget) << c.name;
    EXPECT_EQ(GXIntersiloInterfaceSelectorInfo::nameIsWithReply(c.name), c.withReply) << c.name;
  }
}

class GXStrayProtocol : public virtual GXIntersiloProxyDelegateProtocol {
 public:
  // Adopts nothing, which makes it a second root unrelated to the service and client bases.
  static const GXIntersiloProtocol& root() {
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOtherRoot").build());
    return p;
  }
};

TEST(GXIntersiloInterfaceTest, ProtocolThatAlsoLeadsToAnotherRootYieldsNone) {
  static const GXIntersiloProtocol mixed = GXIntersiloProtocol::Builder("GXMixed")
                                               .adopts(GXIntersiloServiceProtocol::protocol())
                                               .adopts(GXStrayProtocol::root())
                                               .build();
  // One path from mixed ends at the requested base and the other at GXOtherRoot. The result is
  // null, not an interface holding just the part that fits, so callers have to check for it.
  EXPECT_EQ(GXIntersiloInterface::interfaceWithProtocol(mixed, GXIntersiloServiceProtocol::protocol()), nullptr);
  // The base alone is an empty interface.
  auto empty = GXIntersiloInterface::interfaceWithProtocol(GXIntersiloServiceProtocol::protocol(),
                                                           GXIntersiloServiceProtocol::protocol());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->selectors().empty());
}

// One broken rule per operation, in the order of B0 to B3: a value returned without the prefix,
// the prefix without a value, two return addresses, and a withReply name whose last parameter is
// an int.
struct GXBadProtocols : virtual GXIntersiloServiceProtocol {
  virtual int valueWithoutSyncget() = 0;
  virtual void syncgetNothing() = 0;
  virtual void twoAddresses(GXIntersiloReturnAddress a, GXIntersiloReturnAddress b) = 0;
  virtual void sendWithReply(int notACallback) = 0;
};

const GXIntersiloProtocol& badProtocol(int which) {
  // The first call builds the whole array, whichever index is asked for. Building a protocol must
  // therefore not check the rules: if B0 stopped here, build(1) would report B0's failure instead
  // of its own.
  static const GXIntersiloProtocol p[] = {
      GXIntersiloProtocol::Builder("B0").adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXBadProtocols, valueWithoutSyncget).build(),
      GXIntersiloProtocol::Builder("B1").adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXBadProtocols, syncgetNothing).build(),
      GXIntersiloProtocol::Builder("B2").adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXBadProtocols, twoAddresses).build(),
      GXIntersiloProtocol::Builder("B3").adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXBadProtocols, sendWithReply).build(),
  };
  return p[which];
}

TEST(GXIntersiloInterfaceDeathTest, BrokenNamingRulesStopWhenTheInterfaceIsBuilt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches its pattern against what the child process writes to standard error, so
  // the log has to be sent there for the assert text to be seen.
  GXLog::instance()->enableStandardError();
  auto build = [](int i) {
    GXIntersiloInterface::interfaceWithProtocol(badProtocol(i), GXIntersiloServiceProtocol::protocol());
  };
  // The number in the expected text tells one broken rule from another, so it has to change
  // together with the assert it names.
  EXPECT_DEATH(build(0), "Assert Failed, Daemon/Intersilo/GXIntersiloInterfaceSelectorInfo, 85");
  EXPECT_DEATH(build(1), "Assert Failed, Daemon/Intersilo/GXIntersiloInterfaceSelectorInfo, 80");
  EXPECT_DEATH(build(2), "Assert Failed, Daemon/Intersilo/GXIntersiloInterfaceSelectorInfo, 107");
  EXPECT_DEATH(build(3), "last argument is no callback");
  GXLog::instance()->resetForTesting();
}

// --- calls -------------------------------------------------------------------

TEST_F(GXIntersiloProxyTest, AsyncCallsRunInTheTargetSiloInOrder) {
  // The calls are sent from one thread, so send order is well defined and seen[i] must equal i.
  // The text travels with its number: call 49 carries "t49".
  for (int i = 0; i < 50; ++i) proxy->async(&GXPingProtocol::record, i, "t" + std::to_string(i));
  drain();
  ASSERT_EQ(recipient->seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(recipient->seen[i], i);
  EXPECT_EQ(recipient->texts[49], "t49");
  EXPECT_TRUE(recipient->insideAll);
}

TEST_F(GXIntersiloProxyTest, JoinedCallsRunAsOneCallPerTargetWouldInTheSameOrder) {
  // Each recipient notes its calls in one log, in the service silo.
  struct Logging : Recipient {
    // All targets share one log without a lock. That works because their calls run in the one
    // service silo, and the log is read after the drain.
    Logging(std::shared_ptr<GXSilo> silo, std::string name, std::vector<std::string>* log)
        : Recipient(std::move(silo)), name_(std::move(name)), log_(log) {}
    void record(int value, std::string text) override {
      Recipient::record(value, text);
      log_->push_back(name_ + ":" + text);
    }
    std::string name_;
    std::vector<std::string>* log_;
  };
  // Both passes send the same calls. Their logs may differ in r4 alone, which is released early in
  // the batched pass.
  for (bool batched : {true, false}) {
    SCOPED_TRACE(batched ? "in a batch" : "without a batch");
    std::vector<std::string> log;
    std::vector<std::shared_ptr<Logging>> targets;
    std::vector<std::shared_ptr<GXIntersiloProxy>> ends;
    // One interface for all, as a service class gives its pairs.
    const auto in = inbound();
    // Proxies share these two interface objects instead of calling inbound() and outbound() per
    // pair, so the joined calls go through the same table.
    const auto out = outbound();
    for (const char* name : {"r1", "r2", "r3", "r4"}) {
      targets.push_back(std::make_shared<Logging>(serviceSilo, name, &log));
      ends.push_back(GXIntersiloProxy::proxyForRecipientObject(targets.back(), serviceSilo, in, out));
    }
    // r3 sits in the middle of the first run. Its call must be skipped without ending the run,
    // which the unbatched pass shows by logging r4:a after r2:a.
    targets[2]->setValid(false);
    callerSilo->sync([&] {
      // Optional, so that the unbatched pass creates no batch. When there is one it lives until
      // the lambda returns, which is after the reset of r4 at the end.
      std::optional<GXSilo::AsyncBatch> batch;
      if (batched) batch.emplace();
      for (int i : {0, 1, 2, 3}) ends[i]->asyncJoined(&GXPingProtocol::record, 1, std::string("a"));
      ends[0]->async(&GXPingProtocol::record, 2, "b");  // breaks the run: later targets start a new one
      ends[1]->asyncJoined(&GXPingProtocol::record, 1, std::string("a"));
      ends[0]->asyncJoined(&GXPingProtocol::record, 3, std::string("c"));
      ends[1]->asyncJoined(&GXPingProtocol::record, 4, std::string("d"));  // other arguments: a call of its own
      ends[3]->asyncJoined(&GXPingProtocol::record, 4, std::string("d"));
      // Gone before the run: skipped, as a single call would be.
      if (batched) targets[3].reset();
    });
    drain();
    // The second r2:a stands after r1:b because the plain call ended the first run. Had it joined
    // that run, the log would read r1:a, r2:a, r2:a, r1:b. The calls with "c" and "d" keep their
    // sending order too, and r4 shares the "d" call with r2.
    const std::vector<std::string> expected =
        batched ? std::vector<std::string>{"r1:a", "r2:a", "r1:b", "r2:a", "r1:c", "r2:d"}
                : std::vector<std::string>{"r1:a", "r2:a", "r4:a", "r1:b", "r2:a", "r1:c", "r2:d", "r4:d"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(targets[0]->insideAll);
  }
}

TEST_F(GXIntersiloProxyTest, TargetsOfDifferentTypesTakeTurnsOnOneThread) {
  // The same protocol at another place in the object: a cast kept from the
  // last call must not land a call in the wrong part of the next target.
  struct Leading {
    virtual ~Leading() = default;
    char bytes[72] = {};
  };
  struct Padded : Leading, Recipient {
    explicit Padded(std::shared_ptr<GXSilo> silo) : Recipient(std::move(silo)) {}
  };
  auto padded = std::make_shared<Padded>(serviceSilo);
  auto other = GXIntersiloProxy::proxyForRecipientObject(padded, serviceSilo, inbound(), outbound());
  callerSilo->sync([&] {
    // Each round goes plain, padded, padded, plain, so the target type changes in both directions,
    // and both the single and the joined path meet a change. Round 0 sends 0 and 30 to the plain
    // target and 10 and 20 to the padded one.
    for (int i = 0; i < 3; ++i) {
      proxy->async(&GXPingProtocol::record, i, "plain");
      other->async(&GXPingProtocol::record, 10 + i, "padded");
      other->asyncJoined(&GXPingProtocol::record, 20 + i, std::string("padded"));
      proxy->asyncJoined(&GXPingProtocol::record, 30 + i, std::string("plain"));
    }
  });
  drain();
  EXPECT_EQ(recipient->seen, (std::vector<int>{0, 30, 1, 31, 2, 32}));
  EXPECT_EQ(padded->seen, (std::vector<int>{10, 20, 11, 21, 12, 22}));
  EXPECT_EQ(padded->texts, std::vector<std::string>(6, "padded"));
  int plain = 0, shifted = 0;
  callerSilo->sync([&] {
    // The synchronous path gets the same alternation: 40 + 1 from the plain target, then 40 + 2
    // from the padded one.
    plain = proxy->syncget(&GXPingProtocol::syncgetValue, 1);
    shifted = other->syncget(&GXPingProtocol::syncgetValue, 2);
  });
  EXPECT_EQ(plain, 41);
  EXPECT_EQ(shifted, 42);
}

TEST_F(GXIntersiloProxyTest, SyncgetWaitsForTheResult) {
  int got = 0;
  // Called from the caller silo, which stays occupied until the service silo has produced 40 + 2.
  // The target must live in a different silo, as the last death test shows.
  callerSilo->sync([&] { got = proxy->syncget(&GXPingProtocol::syncgetValue, 2); });
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(recipient->insideAll);
}

TEST_F(GXIntersiloProxyTest, CallsToAGoneOrInvalidTargetAreDropped) {
  recipient->setValid(false);
  proxy->async(&GXPingProtocol::record, 1, "x");
  // A dropped synchronous call still returns, with a zero value. A valid recipient would have
  // answered 42, so 0 shows that the method did not run.
  EXPECT_EQ(proxy->syncget(&GXPingProtocol::syncgetValue, 2), 0);
  drain();
  EXPECT_TRUE(recipient->seen.empty());
  // Gone altogether: nothing is queued.
  std::weak_ptr<Recipient> weak = recipient;
  // The drain above has finished the queued calls, so no task can still be holding the recipient.
  // This releases the fixture's reference, and the weak pointer shows whether another one is left.
  recipient.reset();
  EXPECT_TRUE(weak.expired()) << "the proxy must not own its recipient";
  proxy->async(&GXPingProtocol::record, 1, "x");
  EXPECT_EQ(proxy->syncget(&GXPingProtocol::syncgetValue, 2), 0);
  // The silo gone: dropped as well.
  auto silo = GXDispatchSilo::create("GXShortSilo");
  // The recipient is given serviceSilo, not the short one, so that it does not keep the short silo
  // alive itself. It stays valid and alive here, which leaves the missing silo as the reason for
  // the 0.
  auto r = std::make_shared<Recipient>(serviceSilo);
  auto p = GXIntersiloProxy::proxyForRecipientObject(r, silo, inbound(), outbound());
  silo.reset();
  EXPECT_EQ(p->syncget(&GXPingProtocol::syncgetValue, 2), 0);
}

TEST_F(GXIntersiloProxyTest, RepliesRunInTheCallerSiloWhileTheCallerIsValid) {
  std::vector<int> replies;
  std::atomic<bool> replyInside{false};
  callerSilo->sync([&] {
    // The callback captures locals by reference, so the test has to drain before they go out of
    // scope. Here the recipient doubles 21 and the callback receives 42.
    proxy->async(&GXPingProtocol::fetchWithReply, 21, std::function<void(int)>([&](int v) {
                   replyInside = callerSilo->isInside();
                   replies.push_back(v);
                 }));
  });
  drain();
  drain();
  ASSERT_EQ(replies, (std::vector<int>{42}));
  EXPECT_TRUE(replyInside);
  EXPECT_TRUE(recipient->replied);

  // The caller stops being valid before the reply task runs: dropped, and the
  // target still saw an ordinary callback.
  recipient->replied = false;
  std::atomic<bool> release{false};
  callerSilo->sync([&] {
    // Hold the caller's silo so that the reply waits behind this task.
    callerSilo->async([&] {
      while (!release.load()) std::this_thread::sleep_for(1ms);
    });
    proxy->async(&GXPingProtocol::fetchWithReply, 1, std::function<void(int)>([&](int v) { replies.push_back(v); }));
  });
  // The order of these steps matters. This sync makes sure that the recipient has run and queued
  // its reply behind the held task; then the caller turns invalid, and then the hold is released.
  // Without the hold the reply could run while the caller was still valid, and replies would have
  // two entries.
  serviceSilo->sync([] {});
  caller->setValid(false);
  release = true;
  drain();
  EXPECT_TRUE(recipient->replied);
  EXPECT_EQ(replies.size(), 1u);
}

TEST_F(GXIntersiloProxyTest, ReturnAddressArrivesAsTheProxyBackToTheCaller) {
  // An empty return address stands for the delegate of the sending end. Naming that delegate
  // explicitly, as the second call does, must give the recipient the same proxy, which is the peer
  // of the end used for sending.
  proxy->async(&GXPingProtocol::callMeBack, GXIntersiloReturnAddress(), 1);
  drain();
  drain();
  EXPECT_EQ(recipient->back.get(), proxy->peer().get());
  proxy->async(&GXPingProtocol::callMeBack, GXIntersiloReturnAddress(caller), 2);
  drain();
  drain();
  EXPECT_EQ(recipient->back.get(), proxy->peer().get());
  // Each value made the full trip: callMeBack in the service silo, then pong in the caller silo.
  EXPECT_EQ(caller->pongs, (std::vector<int>{1, 2}));
  EXPECT_TRUE(caller->pongInside);
  EXPECT_NE(recipient->back->description().find("peer silo:GXCallerSilo"), std::string::npos);

  // The holder drops its end: the recipient's calls back are dropped.
  std::shared_ptr<GXIntersiloProxy> back = recipient->back;
  // Cleared inside the service silo, where callMeBack assigns it. The local copy then holds the
  // recipient's end alone.
  serviceSilo->sync([&] { recipient->back.reset(); });
  proxy.reset();
  // The caller is still alive and valid here, so the missing third pong comes from the holder's
  // end being gone. It also shows that the peer does not keep that end alive.
  back->async(&GXPingClientProtocol::pong, 3);
  drain();
  EXPECT_EQ(caller->pongs.size(), 2u);
}

class GXIntersiloProxyDeathTest : public GXIntersiloProxyTest {
 protected:
  void SetUp() override {
    // Silo threads are already running when the death statements execute, and forking with live
    // threads is unreliable. The threadsafe style starts the test binary afresh for each death
    // check and runs the fixture's SetUp again in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GXIntersiloProxyTest::SetUp();
  }
};

TEST_F(GXIntersiloProxyDeathTest, MisuseStops) {
  // SetUp has already registered a delegate for this end, so this is the second registration.
  EXPECT_DEATH(proxy->registerDelegate(caller, callerSilo), "Assert Failed, Daemon/Intersilo/GXIntersiloProxy, 237");
  proxy->setOpaqueTag(7);
  EXPECT_DEATH(proxy->setOpaqueTag(8), "Assert Failed, Daemon/Intersilo/GXIntersiloProxy, 255");
  EXPECT_DEATH(proxy->async(&GXPingProtocol::notInTheTable), "GXPingProtocol does not hold this operation");
  EXPECT_DEATH(proxy->async(&GXPingProtocol::syncgetValue, 1), "syncgetValue is synchronous; call it with syncget");
  // Valid and in the right silo, but not the delegate registered with this end, so it may not be
  // named as the return address.
  auto stranger = std::make_shared<Caller>(callerSilo);
  EXPECT_DEATH(proxy->async(&GXPingProtocol::callMeBack, GXIntersiloReturnAddress(stranger), 1),
               "Assert Failed, Daemon/Intersilo/GXIntersiloProxy, 181");
  // This end has no delegate, so a reply would have no caller whose silo and validity could govern
  // it. The stop comes at the call, before anything reaches the recipient.
  auto bare = GXIntersiloProxy::proxyForRecipientObject(recipient, serviceSilo, inbound(), outbound());
  EXPECT_DEATH(bare->async(&GXPingProtocol::fetchWithReply, 1, std::function<void(int)>([](int) {})),
               "Assert Failed, Daemon/Intersilo/GXIntersiloProxy, 132");
  // Joining a held call is no way around the check of the joining end's own
  // interface (this one presents the client protocol).
  auto wrongWay = GXIntersiloProxy::proxyForRecipientObject(recipient, serviceSilo, outbound(), inbound());
  EXPECT_DEATH(callerSilo->sync([&] {
    // The batch holds the first call back, giving the second one something to join. Its arguments
    // are identical, so the interface check is what has to stop it, and the message names the
    // client protocol that wrongWay presents.
    GXSilo::AsyncBatch batch;
    proxy->asyncJoined(&GXPingProtocol::record, 1, std::string("a"));
    wrongWay->asyncJoined(&GXPingProtocol::record, 1, std::string("a"));
  }),
               "GXPingClientProtocol does not hold this operation");
}

TEST_F(GXIntersiloProxyDeathTest, SyncgetIntoTheCallersOwnSiloStops) {
  // The call is made from inside the silo that would have to run it. Waiting there would block for
  // good, so the proxy stops with a message instead.
  EXPECT_DEATH(serviceSilo->sync([&] { proxy->syncget(&GXPingProtocol::syncgetValue, 1); }),
               "synchronous call into its own silo");
}

}  // namespace
