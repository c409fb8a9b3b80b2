/*
 * Checks that a service is hydrated only when it gets both protocols and a silo, and that wrong
 * set-up ends the process. The numbers in the death patterns tie each case to one particular check
 * in the service's code.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

#include <gtest/gtest.h>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Shared/GXLog.h"

namespace {

class GXPlainService final : public GXIntersiloService {
 public:
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXIntersiloServiceProtocol::protocol(), &GXIntersiloClientProtocol::protocol(), silo);
  }
  void beginService() override {}
  void endService() override {}
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
};

// Can be instantiated although it overrides nothing, because the base defines its abstract
// operations as stops instead of leaving them pure.
class GXBareService final : public GXIntersiloService {};

class GXIntersiloServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style runs the test program afresh for each death check instead of only
    // forking, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches its pattern against the child's standard error, so the log has to write
    // there.
    GXLog::instance()->enableStandardError();
  }
  void TearDown() override { GXLog::instance()->resetForTesting(); }
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXPlainServiceSilo");
};

TEST_F(GXIntersiloServiceTest, HydratedOnlyWithBothProtocolsAndASilo) {
  auto made = GXIntersiloService::createService<GXPlainService>(silo);
  ASSERT_TRUE(made);
  auto plain = std::dynamic_pointer_cast<GXPlainService>(made);
  EXPECT_TRUE(plain->isHydrated());
  EXPECT_EQ(plain->silo().get(), silo.get());
  EXPECT_FALSE(plain->valid()) << "only the vendor makes a service valid";
  ASSERT_TRUE(plain->serviceClass());
  // A class made without a registration is described by its own name.
  EXPECT_EQ(plain->description().rfind("<GXPlainService: 0x", 0), 0u) << plain->description();
  EXPECT_EQ(plain->serviceClass()->name, "GXPlainService");
  EXPECT_EQ(GXIntersiloService::createService<GXPlainService>(nullptr), nullptr);

  // Made without the factory, so that the unhydrated object can be inspected; createService would
  // return null in its place.
  auto partial = std::make_shared<GXPlainService>();
  partial->initWithInboundProtocol(&GXIntersiloServiceProtocol::protocol(), nullptr, silo);
  EXPECT_FALSE(partial->isHydrated());
}

TEST_F(GXIntersiloServiceTest, BrokenConstructionStops) {
  auto plain = std::make_shared<GXPlainService>();
  // This first call must succeed: it sets the inbound interface that check 56 then finds already
  // present.
  plain->initInSilo(silo);
  EXPECT_DEATH(plain->initInSilo(silo), "Assert Failed, Daemon/Intersilo/GXIntersiloService, 56");
  auto wrongWay = std::make_shared<GXPlainService>();
  // A client protocol does not reduce to the service base.
  EXPECT_DEATH(wrongWay->initWithInboundProtocol(&GXIntersiloClientProtocol::protocol(),
                                                 &GXIntersiloClientProtocol::protocol(), silo),
               "Assert Failed, Daemon/Intersilo/GXIntersiloService, 64");
  auto bare = std::make_shared<GXBareService>();
  EXPECT_DEATH(bare->initInSilo(silo), "Assert Failed, Daemon/Intersilo/GXIntersiloService, 44");
  EXPECT_DEATH(GXIntersiloService::getSilo(), "Assert Failed, Daemon/Intersilo/GXIntersiloService, 19");
}

}  // namespace
