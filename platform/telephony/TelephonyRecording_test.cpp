/*
 * Checks how recordings are parsed and how the telephony server finds them. The parsing tests
 * build a property list in memory, encode it as binary, and count the problems as well as the
 * entries kept, so a bad entry that is dropped silently also fails. The last test writes a
 * recording below a temporary root and reads its cells back through a server connection.
 */
#include "platform/telephony/TelephonyRecording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/plist/Plist.h"
#include "platform/paths/Paths.h"
#include "platform/telephony/TelephonyServer.h"

namespace plat::telephony {
namespace {

// A null argument leaves that entry out, which is how the tests make a truncated frame.
ValueRef frame(ValueRef time, ValueRef cells) {
  ValueRef f = Value::dictionary();
  if (time) f->setEntry("Time", time);
  if (cells) f->setEntry("Cells", cells);
  return f;
}

// One cell whose id is a text, enough to tell which frame a lookup returned.
ValueRef cellsNamed(const char* id) {
  return Value::array({Value::dictionary({{"CellId", Value::string(id)}})});
}

std::vector<uint8_t> encode(const ValueRef& root) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(plist::encode(*root, plist::Format::Binary, bytes));
  return bytes;
}

TEST(TelephonyRecording, ModemEntriesOfTheWrongKindAreReportedAndSkipped) {
  ValueRef root = Value::dictionary({
      {"IMSI", Value::string("001010000000001")},
      {"ServingMCC", Value::int32(310)},  // a text is expected
      {"LAC", Value::float64(7.5)},       // whole numbers only
      {"CellId", Value::int32(9)},
      {"RegistrationInfo", Value::string("camp")},
      {"SignalStrength", Value::array({Value::int32(-80)})},
      {"NetworkTimeAnswer", Value::string("1")},
      {"CellTrackingLimit", Value::int32(8)},
      {"CellTrackingRefused", Value::int32(1)},
      {"TrackedCells", Value::array({Value::dictionary(), Value::string("x")})},
  });
  std::vector<uint8_t> bytes = encode(root);
  TelephonyRecording rec;
  std::vector<std::string> problems;
  ASSERT_TRUE(TelephonyRecording::parse(bytes.data(), bytes.size(), rec, problems));
  // The five are ServingMCC, LAC, RegistrationInfo, NetworkTimeAnswer and CellTrackingRefused. The
  // missing RegistrationStatus is not counted, as absent keys are no problem.
  EXPECT_EQ(problems.size(), 5u);
  EXPECT_FALSE(rec.registrationStatus.has_value());
  EXPECT_EQ(rec.modemValue("IMSI")->str(), "001010000000001");
  EXPECT_EQ(rec.modemValue("ServingMCC"), nullptr);
  EXPECT_EQ(rec.modemValue("LAC"), nullptr);
  EXPECT_EQ(rec.modemValue("RegistrationInfo"), nullptr);
  EXPECT_NE(rec.modemValue("CellId"), nullptr);
  EXPECT_NE(rec.modemValue("SignalStrength"), nullptr);
  // The text "1" was refused, so this is the default and not a converted value.
  EXPECT_EQ(rec.networkTimeAnswer, 1);
  EXPECT_EQ(rec.cellTrackingLimit, 8);
  EXPECT_FALSE(rec.cellTrackingRefused);
  EXPECT_EQ(rec.trackedCells.size(), 2u);  // kept as given: the service reads each
}

TEST(TelephonyRecording, TruncatedFramesAreReportedAndSkipped) {
  ValueRef root = Value::dictionary({
      {"RegistrationStatus", Value::string("RegisteredHome")},
      {"RadioTechnology", Value::string("RatLTE")},
      {"Frames", Value::array({frame(Value::float64(10), cellsNamed("b")), frame(Value::int32(1), nullptr),
                               frame(nullptr, cellsNamed("x")), Value::string("junk"),
                               frame(Value::float64(-3), cellsNamed("x")), frame(Value::int32(0), cellsNamed("a"))})},
  });
  std::vector<uint8_t> bytes = encode(root);
  TelephonyRecording rec;
  std::vector<std::string> problems;
  ASSERT_TRUE(TelephonyRecording::parse(bytes.data(), bytes.size(), rec, problems));
  // Four of the six entries are dropped: one without cells, one without a time, the text "junk",
  // and the one at -3 seconds.
  EXPECT_EQ(problems.size(), 4u);
  EXPECT_EQ(rec.registrationStatus, "RegisteredHome");
  EXPECT_EQ(rec.radioTechnology, "RatLTE");
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(rec.frames[0].time, 0);  // sorted by time
  // 5 lies between the frames at 0 and 10, so the earlier one still applies; at exactly 10 the
  // later one takes over.
  EXPECT_EQ(rec.cellsAt(5)->elements()[0]->entry("CellId")->str(), "a");
  EXPECT_EQ(rec.cellsAt(10)->elements()[0]->entry("CellId")->str(), "b");
}

TEST(TelephonyRecording, GarbageAndCutBytesFailCleanly) {
  std::vector<uint8_t> whole = encode(Value::dictionary({{"Frames", Value::array({frame(Value::int32(0), cellsNamed("a"))})}}));
  // A binary property list ends in a trailer that is needed to find its objects, so even losing
  // just the last byte must make decoding fail.
  for (size_t cut : {size_t{0}, size_t{1}, whole.size() / 2, whole.size() - 1}) {
    TelephonyRecording rec;
    std::vector<std::string> problems;
    EXPECT_FALSE(TelephonyRecording::parse(whole.data(), cut, rec, problems)) << cut;
    EXPECT_FALSE(problems.empty());
  }
  // This one decodes properly and is refused only because its root is not a dictionary.
  std::vector<uint8_t> array = encode(Value::array());
  TelephonyRecording rec;
  std::vector<std::string> problems;
  EXPECT_FALSE(TelephonyRecording::parse(array.data(), array.size(), rec, problems));
}

TEST(TelephonyRecording, ModemEventsAreSortedAndBadOnesSkipped) {
  // Builds an entry with a time and a single change, the only shape that parsing accepts; the
  // entries written out by hand below break that rule.
  auto event = [](double t, const char* key, ValueRef v) {
    return Value::dictionary({{"Time", Value::float64(t)}, {key, v}});
  };
  ValueRef root = Value::dictionary({{"ModemEvents", Value::array({
      event(5, "RegistrationStatus", Value::string("NotRegistered")),
      event(2, "BasebandMessage", Value::int64(0xE3FF8000)),
      event(3, "CarrierBundleChanged", Value::boolean(true)),
      event(1, "RegistrationStatus", Value::int32(4)),              // not a text
      event(1, "BasebandMessage", Value::int64(-1)),                // out of range
      event(1, "CarrierBundleChanged", Value::boolean(false)),
      event(1e12, "CarrierBundleChanged", Value::boolean(true)),    // past the server's timer
      Value::dictionary({{"RegistrationStatus", Value::string("Searching")}}),  // no time
      Value::dictionary({{"Time", Value::int32(1)}}),                          // no change
      Value::dictionary({{"Time", Value::int32(1)}, {"RegistrationStatus", Value::string("Searching")},
                         {"BasebandMessage", Value::int32(1)}}),                // two changes
      Value::string("event"),
  })}});
  std::vector<uint8_t> bytes = encode(root);
  TelephonyRecording rec;
  std::vector<std::string> problems;
  ASSERT_TRUE(TelephonyRecording::parse(bytes.data(), bytes.size(), rec, problems));
  // Eleven entries go in: the first three are good and each of the other eight adds exactly one
  // problem.
  EXPECT_EQ(problems.size(), 8u);
  ASSERT_EQ(rec.modemEvents.size(), 3u);
  using K = TelephonyRecording::ModemEvent::Kind;
  // Listed at 5, 2 and 3 seconds, the good events come out in the order 2, 3, 5.
  EXPECT_EQ(rec.modemEvents[0].kind, K::Baseband);
  EXPECT_EQ(rec.modemEvents[0].message, 0xE3FF8000u);
  EXPECT_EQ(rec.modemEvents[1].kind, K::CarrierBundle);
  EXPECT_EQ(rec.modemEvents[2].kind, K::Registration);
  EXPECT_EQ(rec.modemEvents[2].status, "NotRegistered");
}

// Gives each test its own root directory, named after the process id and the test so that parallel
// runs do not share files. The server is one object for the whole process, so it is stopped here
// even when a failed assertion left the test early, and before its files are removed.
class TelephonyRecordingRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("telserver." + std::to_string(::getpid()) + "." +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    // The final 1 replaces a value inherited from the environment.
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

TEST_F(TelephonyRecordingRootTest, LoadsNamedRecordingUnderRootElseDefault) {
  std::string path = paths::map(std::string(kRecordingsDirectory) + "/mine.plist");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes = encode(Value::dictionary({{"Frames", Value::array({frame(Value::int32(0), cellsNamed("m"))})}}));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  TelephonyServer& server = TelephonyServer::shared();
  ASSERT_TRUE(server.start("mine"));
  ValueRef cells;
  bool valid = false;
  // Opens a new connection for each read, so that the answer comes from the server started last
  // and not through a connection to one already stopped.
  auto cellsNow = [&] {
    auto connection = TelephonyConnection::create(nullptr);
    return connection && connection->copyCellMonitor(cells, valid);
  };
  ASSERT_TRUE(cellsNow());
  EXPECT_EQ(cells->elements()[0]->entry("CellId")->str(), "m");
  server.stop();

  // None of these names may lead to the recording planted above, not even "../mine", and starting
  // must still succeed. The planted recording has a single cell, so more than five cells shows
  // that another one was loaded.
  for (const char* name : {"", "absent", "../mine", "a/b"}) {
    ASSERT_TRUE(server.start(name)) << name;  // the shipped default
    ASSERT_TRUE(cellsNow());
    EXPECT_GT(cells->size(), 5u) << name;
    server.stop();
  }
}

}  // namespace
}  // namespace plat::telephony
