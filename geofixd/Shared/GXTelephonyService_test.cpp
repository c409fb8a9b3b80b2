#include "geofixd/Shared/GXTelephonyService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/telephony/TelephonyServer.h"

namespace {

using namespace GXTelephonyService_Type;
namespace tel = plat::telephony;

class GXTelephonyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("gxtel." + std::to_string(::getpid()) + "." +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    tel::TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
  }

  void listen(GXTelephonyService& service) {
    service.addListener([this](const std::string& name, const plat::ValueRef&) {
      std::lock_guard<std::mutex> lock(mutex_);
      heard_.push_back(name);
      changed_.notify_all();
    });
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return heard_.size() >= count; });
  }
  std::vector<std::string> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

  std::filesystem::path root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> heard_;
};

TEST_F(GXTelephonyServiceTest, RetriesWhileServerAwayThenPostsConnected) {
  GXTelephonyService service;
  listen(service);
  service.start();
  EXPECT_FALSE(service.isConnected());
  std::vector<GXCell> cells{GXCell()};
  EXPECT_FALSE(service.getServingCells(cells, true));
  EXPECT_FALSE(service.getIsRegisteredOnCell());
  std::vector<CdmaCell> cdma{CdmaCell()};
  EXPECT_FALSE(service.getCellsCdma(cdma));
  EXPECT_EQ(cdma.size(), 1u);  // left as it was without a connection
  EXPECT_TRUE(heard().empty());

  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  ASSERT_TRUE(waitFor(1));
  EXPECT_TRUE(service.isConnected());
  EXPECT_EQ(heard(), (std::vector<std::string>{GXTelephonyService::kConnectedNotification}));
  EXPECT_TRUE(service.getIsRegisteredOnCell());
  EXPECT_EQ(service.getCurrentRadioAccessTechnology(), kRatLTE);
  service.shutdown();
  EXPECT_EQ(heard().size(), 1u);  // shutdown posts nothing
}

TEST_F(GXTelephonyServiceTest, ServerRestartPostsDisconnectedThenConnected) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  GXTelephonyService service;
  service.registerForNotification(tel::kRadioTransmitNotification);
  service.registerForNotification("other");
  listen(service);
  service.start();
  server.post(tel::kRadioTransmitNotification, plat::Value::dictionary({{"DedicatedChannel", plat::Value::int32(2)}}));
  EXPECT_EQ(service.getCellTransmitStatus(), 1);
  server.post("unrequested", nullptr);
  service.enableWakeOnCellChange();
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 1);
  server.stop();
  EXPECT_EQ(service.getCellTransmitStatus(), -1);
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 0);
  EXPECT_TRUE(service.isWakeOnCellChangeEnabled());
  std::vector<GXCell> cells;
  EXPECT_FALSE(service.getServingCells(cells, false));  // server errors while invalidated
  server.start();
  service.handleBasebandMessage(0x1234);
  service.handleBasebandMessage(0xe3ff8000);
  EXPECT_EQ(heard(), (std::vector<std::string>{
                         GXTelephonyService::kConnectedNotification, tel::kRadioTransmitNotification,
                         GXTelephonyService::kDisconnectedNotification, GXTelephonyService::kConnectedNotification,
                         GXTelephonyService::kResetNotification}));
  EXPECT_TRUE(service.getServingCells(cells, false));
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 1);  // back after ready
  service.disableWakeOnCellChange();
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 0);
}

TEST_F(GXTelephonyServiceTest, ReadsCellsOfEveryTechnologyFromTheRecording) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  GXTelephonyService service;
  service.start();

  const std::string lte =
      "[ MCC=310 AND MNC=410 AND TAC=7 AND CI=1234 AND UARFCN=5230 AND PID=101 AND RSCP=-95 AND ECN0=-10 AND "
      "BANDINFO=13 ]";
  const std::string umts = "[ MCC=310 AND MNC=410 AND LAC=12 AND CI=5678 AND UARFCN=4385 AND PSC=220 AND RSCP=-80 AND ECN0=-6 ]";
  const std::string gsm = "[ MCC=310 AND MNC=410 AND LAC=12 AND CI=91 AND UARFCN=128 AND PSC=5 AND RSCP=-1 AND ECN0=-1 ]";
  const std::string cdma1x =
      "[ MCC=310 AND SID=4145 AND NID=12 AND BSID=7001 AND ZONEID=3 AND PNOFFSET=48 AND RSCP=0 AND ECN0=0 AND "
      "BANDCLASS=1 AND CHANNEL=384 AND SectorID='00a1' ]";
  auto evdo = [](int mcc) {
    return "[ MCC=" + std::to_string(mcc) +
           " AND SID=4145 AND NID=12 AND BSID=7002 AND ZONEID=-1 AND PNOFFSET=96 AND RSCP=0 AND ECN0=0 AND "
           "BANDCLASS=0 AND CHANNEL=25 AND SectorID='' ]";
  };
  auto recordText = [](const GXCell& cell) {
    switch (cell.getRat()) {
      case kRatLTE: return cell.lteCell().toString();
      case kRatSCDMA: return cell.scdmaCell().toString();
      case kRatCDMA1x: case kRatCDMAEVDO: case kRatCDMAHybrid: return cell.cdmaCell().toString();
      default: return cell.gsmCell().toString();
    }
  };

  std::vector<GXCell> cells;
  ASSERT_TRUE(service.getServingCells(cells, false));
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(recordText(cells[0]), lte);
  EXPECT_EQ(recordText(cells[1]), cdma1x);  // derived MCC applied
  EXPECT_NE(cells[0].toString().find(lte), std::string::npos);

  ASSERT_TRUE(service.getServingCells(cells, true));
  ASSERT_EQ(cells.size(), 5u);  // server order, neighbours included
  EXPECT_EQ(cells[1].getRat(), kRatUMTS);
  EXPECT_EQ(recordText(cells[1]), umts);
  EXPECT_EQ(recordText(cells[2]), gsm);
  EXPECT_EQ(cells[4].getRat(), kRatCDMAEVDO);
  EXPECT_EQ(recordText(cells[4]), evdo(310));

  ASSERT_TRUE(service.getDetectedCells(cells));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(recordText(cells[0]), "[ MCC=310 AND MNC=410 AND LAC=13 AND CI=93 AND UARFCN=4360 AND PSC=11 AND RSCP=-1 AND ECN0=-1 ]");
  EXPECT_EQ(cells[1].getRat(), kRatSCDMA);
  EXPECT_EQ(recordText(cells[1]), "[ MCC=460 AND MNC=0 AND LAC=14 AND CI=94 AND UARFCN=10055 AND PSC=30 AND RSCP=-1 AND ECN0=-1 ]");
  EXPECT_EQ(cells[2].getRat(), kRatCDMAHybrid);
  EXPECT_EQ(cells[2].cdmaCell().firstDerivedMcc(), 310);

  std::vector<CdmaCell> cdma;
  ASSERT_TRUE(service.getCellsCdma(cdma));
  ASSERT_EQ(cdma.size(), 3u);
  EXPECT_EQ(cdma[0].toString(), cdma1x);
  EXPECT_EQ(cdma[1].toString(), evdo(-1));  // derived MCCs go to CDMA 1x only here
  CdmaCell serving;
  EXPECT_TRUE(service.getServingCdmaCell(serving));
  EXPECT_EQ(serving.SID, 4145);
  EXPECT_EQ(serving.BSID, 7001);
}

TEST_F(GXTelephonyServiceTest, DirectMethodHardwareRefusesDetectedCells) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  GXTelephonyService service(9);
  service.start();
  std::vector<GXCell> cells;
  EXPECT_FALSE(service.getDetectedCells(cells));
  EXPECT_FALSE(service.getServingCells(cells, true));
}

TEST_F(GXTelephonyServiceTest, ShutdownStopsRetryingAndLateServerEventsAreDropped) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  {
    GXTelephonyService retrying;
    retrying.start();  // server away: retry thread runs
    auto begin = std::chrono::steady_clock::now();
    retrying.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
    retrying.start();
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(retrying.isConnected());
  }
  {
    GXTelephonyService gone;
    gone.start();
    ASSERT_TRUE(gone.isConnected());
  }
  server.stop();  // the dead service's connection hears nothing
  server.start();
  GXTelephonyService live;
  listen(live);
  live.start();
  EXPECT_EQ(heard().size(), 1u);
}

TEST(GXTelephonyServiceDerivedMcc, SkipsUnreadableValues) {
  DerivedMccVector out{1};
  GXTelephonyService::derivedMccFromMonitorDict(
      *plat::Value::dictionary({{CellMonitor::kDerivedMcc,
                                 plat::Value::array({plat::Value::int32(310), plat::Value::string("x"),
                                                     plat::Value::int64(311)})}}),
      out);
  EXPECT_EQ(out, (DerivedMccVector{1, 310, 311}));
}

}  // namespace
