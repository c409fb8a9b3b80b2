#include "geofixd/Shared/GXDebugBytes.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLog.h"

namespace {

class GXDebugBytesTest : public ::testing::Test {
 protected:
  void SetUp() override { GXLog::instance()->enableStandardError(); }
  void TearDown() override { GXLog::instance()->resetForTesting(); }
};

TEST_F(GXDebugBytesTest, LogsCountersWithoutResettingThem) {
  testing::internal::CaptureStderr();
  GXDebugBytes bytes("QLS");
  bytes.log("start", GXDaemonStatus_Type::kReachabilityLarge);
  {
    GXMutexGuard guard(bytes);
    GXDebugBytes::add(bytes.bytesSent, 120);
    GXDebugBytes::add(bytes.bytesReceived, 4000);
    ++bytes.requestsSent;
    ++bytes.responsesReceived;
  }
  bytes.log("answer", GXDaemonStatus_Type::kReachabilityUnachievable);
  bytes.log("again", GXDaemonStatus_Type::kReachabilityUnavailable);
  bytes.clear();
  bytes.log("cleared", GXDaemonStatus_Type::kReachabilitySmall);
  std::string out = testing::internal::GetCapturedStderr();

  const char* expected[] = {
      "STATUS,Generic,", "\"GXDebugBytes::GXDebugBytes(const char *)\"", "Bytes: construct, name, QLS\n",
      "\"void GXDebugBytes::clear()\"", "Bytes: clear, name, QLS\n",
      "\"void GXDebugBytes::log(const std::string &, GXDaemonStatus_Type::Reachability)\"",
      "Bytes: log, name, QLS, m, start, s, 0, r, 0, t, 0, ts, 0, reachability, 2\n",
      "Bytes: log, name, QLS, m, answer, s, 120, r, 4000, t, 1, ts, 1, reachability, 1000\n",
      "Bytes: log, name, QLS, m, again, s, 120, r, 4000, t, 1, ts, 1, reachability, 0\n",
      "Bytes: log, name, QLS, m, cleared, s, 0, r, 0, t, 0, ts, 0, reachability, 1\n",
  };
  for (const char* text : expected) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  EXPECT_EQ(bytes.nativeHandle()->name, "name");
  EXPECT_TRUE(bytes.lockCountEquals(0));
}

TEST_F(GXDebugBytesTest, CountersWrapPastTheirThirtyTwoBits) {
  int32_t counter = INT32_MAX - 10;
  GXDebugBytes::add(counter, 11);
  EXPECT_EQ(counter, INT32_MIN);
  GXDebugBytes::add(counter, uint64_t{1} << 32);  // a whole turn
  EXPECT_EQ(counter, INT32_MIN);
}

}  // namespace
