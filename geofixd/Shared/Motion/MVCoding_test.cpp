// The motion value objects' keyed coding: every object archives under its
// keys, decodes only as its own class, round-trips and reads back in
// Python's plistlib; plus the edge cases of each record.
#include "geofixd/Shared/Motion/MVCoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Shared/Motion/MVActivity.h"
#include "geofixd/Shared/Motion/MVKestrelData.h"
#include "geofixd/Shared/Motion/MVMotionActivity.h"
#include "geofixd/Shared/Motion/MVOdometerData.h"
#include "geofixd/Shared/Motion/MVOnBodyStatus.h"
#include "geofixd/Shared/Motion/MVPedometerData.h"
#include "geofixd/Shared/Motion/MVSedentaryTimerData.h"
#include "geofixd/Shared/Motion/MVSorrelData.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempPattern.h"

namespace {

using A = GXMotionActivity;

// All sixteen bytes differ, so an identifier that came back reordered, shifted or cut short would
// not compare equal.
constexpr MVCoding::Uuid kUuid = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// An activity with many of its fields set by hand on top of getInit(), so the tests can tell which
// of them an archive carries and which come back reset. The tilt of 0.25 has an exact binary form,
// so it still compares equal after passing between float and double.
GXMotionActivity sampleActivity() {
  GXMotionActivity a = A::getInit();
  a.type = A::kTypeWalking;
  a.confidence = A::kConfidenceHigh;
  a.mountedState = 1;
  a.mountedConfidence = 1;
  a.isStanding = true;
  a.tilt = 0.25f;
  a.timestamp = 12345.5;
  a.isVehicleConnected = true;
  a.exitState = 2;
  a.estExitTime = 700000100.0;
  a.startTime = 700000000.0;
  return a;
}

// One class of the family: its name, keys, an archive of a sample and a
// decoder of bytes whose answer is the re-archived object (empty on error).
struct Family {
  // Points at the class's own kClassName; the cross-class check compares these pointers, not the
  // text.
  const char* name;
  std::vector<const char*> keys;
  std::vector<uint8_t> bytes;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> roundTrip;
};

// Hides the class T behind one function type, so that decoders of unrelated result types can sit
// in the same vector. Errors become an empty vector, which no real archive equals, so a failed
// decode also fails the byte comparison.
template <typename T>
std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> decoderOf() {
  return [](const std::vector<uint8_t>& b) {
    auto back = T::unarchive(b.data(), b.size());
    return back.ok() ? (*back)->archive() : std::vector<uint8_t>{};
  };
}

// One entry per record class, MVLogItem itself included. Optional identifiers are given a value
// here, because the first test compares the keys found in the archive with the full codingKeys()
// list. A new record class has to be added here to get the key, round-trip and cross-class checks.
std::vector<Family> families() {
  return {
      {MVMotionActivity::kClassName, MVMotionActivity::codingKeys(), MVMotionActivity(sampleActivity()).archive(),
       [](const std::vector<uint8_t>& b) {
         auto back = MVMotionActivity::unarchive(b.data(), b.size());
         return back.ok() ? (*back)->archive() : std::vector<uint8_t>{};
       }},
      {MVActivity::kClassName, MVActivity::codingKeys(), MVActivity(sampleActivity()).archive(),
       decoderOf<MVActivity>()},
      {MVOnBodyStatus::kClassName, MVOnBodyStatus::codingKeys(), MVOnBodyStatus(1, 1, 99.5).archive(),
       decoderOf<MVOnBodyStatus>()},
      {MVSorrelData::kClassName, MVSorrelData::codingKeys(), MVSorrelData(72.5, 0.8, 99.5).archive(),
       decoderOf<MVSorrelData>()},
      {MVKestrelData::kClassName, MVKestrelData::codingKeys(),
       MVKestrelData(700000000.0, 42, 15, 3.5, 120.25, 40.5, 99.5, kUuid).archive(), decoderOf<MVKestrelData>()},
      {MVOdometerData::kClassName, MVOdometerData::codingKeys(),
       MVOdometerData(1200.5, 700000000.0, 700000600.0, 2.5, 2.0).archive(), decoderOf<MVOdometerData>()},
      {MVPedometerData::kClassName, MVPedometerData::codingKeys(),
       MVPedometerData(700000000.0, 700000600.0, 1200, 900.5, 3, 1, 7, 0.6, 1.8, 540.0, kUuid, 1, 0).archive(),
       decoderOf<MVPedometerData>()},
      {MVSedentaryTimerData::kClassName, MVSedentaryTimerData::codingKeys(),
       MVSedentaryTimerData(700000000.0, 700001200.5, 1, true).archive(), decoderOf<MVSedentaryTimerData>()},
      {MVLogItem::kClassName, MVLogItem::codingKeys(), MVLogItem(99.5).archive(), decoderOf<MVLogItem>()},
  };
}

// Has an independent reader, Python's plistlib, open the bytes and answer with the class name, a
// space and the sorted keys joined by commas. If Python is absent or cannot parse the file,
// nothing reaches its standard output and the result is empty, which never matches what the caller
// expects.
std::string pythonReads(const std::vector<uint8_t>& bytes) {
  const std::string folder = plat::testing::scratchFolderRemovedAtExit("mv_coding.XXXXXX");
  const std::string file = folder + "/archive.plist";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const std::string command = "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                              "print(d[\"$class\"] + \" \" + \",\".join(sorted(k for k in d if k != \"$class\")))' " +
                              plat::testing::shellQuoted(file);
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  // Python's print ends its line with a newline that the expected text lacks.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Checks each class against all the others, so the cost grows with the square of the family list,
// and Python is started once per class.
TEST(MVCoding, EveryObjectArchivesUnderItsKeysDecodesOnlyAsItselfAndRoundTrips) {
  const auto all = families();
  for (const Family& f : all) {
    SCOPED_TRACE(f.name);
    // Reads the raw dictionary without the class's own decode(), so a key that is written but
    // ignored on reading still shows up in the comparison below.
    auto root = plat::ipc::unarchive(f.bytes.data(), f.bytes.size(), {f.name});
    ASSERT_TRUE(root.ok()) << root.status().message();
    std::set<std::string> keys;
    for (const auto& [k, v] : (*root)->entries()) keys.insert(k);
    std::set<std::string> expected(f.keys.begin(), f.keys.end());
    // The class entry sits in the same dictionary as the fields, but codingKeys() does not list
    // it.
    expected.insert(plat::ipc::kArchiveClassKey);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(std::set<std::string>(f.keys.begin(), f.keys.end()).size(), f.keys.size());  // each key once
    // Comparing bytes rather than fields also requires that archiving the same object twice gives
    // identical output.
    EXPECT_EQ(f.roundTrip(f.bytes), f.bytes);
    // Any other class's archive is refused.
    for (const Family& other : all) {
      // A pointer comparison is enough: an entry met again in the inner loop holds the very same
      // pointer, and entries of different classes point at different text.
      if (other.name != f.name) {
        EXPECT_TRUE(f.roundTrip(other.bytes).empty()) << other.name;
      }
    }
    // Builds the line Python should print; for MVLogItem it is "MVLogItem
    // kMVLogItemCodingKeyTimestamp". The std::set gives byte order, which agrees with Python's
    // sorted() for these ASCII keys.
    std::string wanted = std::string(f.name) + " ";
    bool first = true;
    for (const std::string& k : std::set<std::string>(f.keys.begin(), f.keys.end())) {
      wanted += (first ? "" : ",") + k;
      first = false;
    }
    EXPECT_EQ(pythonReads(f.bytes), wanted);
  }
}

TEST(MVCoding, AMistypedValueOrAnUnknownClassMakesTheObjectUndecodable) {
  struct Case {
    const char* key;
    plat::ValueRef value;
  };
  // Each value breaks one rule: "4" is a string although it reads as a number, 4.5 is not whole, 1
  // << 40 (1099511627776) is beyond the int32_t maximum of 2147483647, and 1e300 is beyond a
  // float's range of about 3.4e38. The last case puts a date where the base class reads a plain
  // number, so its error has to come through the derived decode.
  const Case cases[] = {
      {MVActivity::kTypeKey, plat::Value::string("4")},
      {MVActivity::kTypeKey, plat::Value::float64(4.5)},
      {MVActivity::kTypeKey, plat::Value::int64(int64_t{1} << 40)},
      {MVActivity::kIsStandingKey, plat::Value::string("yes")},
      {MVActivity::kTiltAngleKey, plat::Value::float64(1e300)},
      {MVLogItem::kTimestampKey, plat::Value::date(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts from a fresh valid object for each case, so the one changed entry is the only
    // possible reason for the failure. The altered dictionary goes through MVCoding::archive,
    // since the record's own archive() would encode it anew without the change.
    plat::ValueRef object = MVActivity(sampleActivity()).encode();
    object->setEntry(c.key, c.value);
    const auto bytes = MVCoding::archive(*object);
    EXPECT_FALSE(MVActivity::unarchive(bytes.data(), bytes.size()).ok());
  }
  // The extra key is not one that MVActivity reads; the object must still be refused, because the
  // allow-list covers nested objects too.
  plat::ValueRef nested = MVActivity(sampleActivity()).encode();
  nested->setEntry("extra", MVCoding::object("NotAllowed"));
  auto bytes = MVCoding::archive(*nested);
  EXPECT_FALSE(MVActivity::unarchive(bytes.data(), bytes.size()).ok());
  for (const char* key : {MVPedometerData::kSourceIdKey, MVPedometerData::kStartDateKey}) {
    plat::ValueRef p =
        MVPedometerData(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kUuid, 0, 0).encode();
    // Five bytes are neither a 16-byte identifier nor a date, so the same value is wrong for both
    // keys.
    p->setEntry(key, plat::Value::data("short", 5));
    bytes = MVCoding::archive(*p);
    EXPECT_FALSE(MVPedometerData::unarchive(bytes.data(), bytes.size()).ok()) << key;
  }
  // Begins with the binary property list signature "bplist00" but ends after three more bytes, so
  // a reader that looked only at the signature would accept it.
  const std::vector<uint8_t> garbage = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  EXPECT_FALSE(MVOnBodyStatus::unarchive(garbage.data(), garbage.size()).ok());
  // Absent keys decode as zero.
  bytes = MVCoding::archive(*MVCoding::object(MVOnBodyStatus::kClassName));
  auto empty = MVOnBodyStatus::unarchive(bytes.data(), bytes.size());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->result(), 0);
  EXPECT_EQ((*empty)->timestamp(), 0);
}

// Pins down which fields survive: type, confidence, start time, vehicle connection and timestamp
// come back, while the mounted state, tilt and exit fields set in the sample return to their
// getInit() values.
TEST(MVCoding, MotionActivityKeepsItsArchivedFieldsAndResetsTheRest) {
  const MVMotionActivity a(sampleActivity());
  const auto bytes = a.archive();
  auto back = MVMotionActivity::unarchive(bytes.data(), bytes.size());
  ASSERT_TRUE(back.ok());
  const GXMotionActivity& s = (*back)->state();
  EXPECT_EQ(s.type, A::kTypeWalking);
  EXPECT_EQ(s.confidence, A::kConfidenceHigh);
  EXPECT_EQ(s.startTime, 700000000.0);
  EXPECT_TRUE(s.isVehicleConnected);
  EXPECT_EQ((*back)->timestamp(), 12345.5);
  const GXMotionActivity reset = A::getInit();
  EXPECT_EQ(s.mountedState, reset.mountedState);
  EXPECT_EQ(s.tilt, reset.tilt);
  EXPECT_EQ(s.exitState, reset.exitState);
  EXPECT_EQ(s.estExitTime, reset.estExitTime);
  EXPECT_TRUE((*back)->walking());
  auto copy = (*back)->copy();
  EXPECT_EQ(copy->archive(), bytes);

  // A start time of 0 is the reference date itself, which gives the description a fixed date text
  // to compare with.
  GXMotionActivity unknown = A::getInit();
  unknown.type = A::kTypeUnknown;
  unknown.startTime = 0;
  unknown.timestamp = 1.5;
  EXPECT_EQ(MVMotionActivity(unknown).description(),
            "MVMotionActivity @ 1.500000,<startDate,2001-01-01 00:00:00 +0000,confidence,0,unknown,1,stationary,0,"
            "walking,0,running,0,automotive,0,cycling,0>");
  plat::ValueRef object = MVMotionActivity(unknown).encode();
  // The flag is stored as a floating-point number, not a boolean. A round trip alone would not
  // reveal a change of the stored kind.
  EXPECT_EQ(object->entry(MVMotionActivity::kVehicleConnectedKey)->isFloat(), true);
}

// The counterpart of the previous test: here the mounted, tilt and exit fields survive, and the
// vehicle connection, true in the sample, comes back false.
TEST(MVCoding, ActivityDropsTheVehicleConnectionAndDrivesInVehicleStates) {
  const auto bytes = MVActivity(sampleActivity()).archive();
  auto back = MVActivity::unarchive(bytes.data(), bytes.size());
  ASSERT_TRUE(back.ok());
  const GXMotionActivity& a = (*back)->activity();
  const GXMotionActivity s = sampleActivity();
  EXPECT_FALSE(a.isVehicleConnected);
  EXPECT_EQ(a.type, s.type);
  EXPECT_EQ(a.confidence, s.confidence);
  EXPECT_EQ(a.mountedState, s.mountedState);
  EXPECT_EQ(a.mountedConfidence, s.mountedConfidence);
  EXPECT_EQ(a.isStanding, s.isStanding);
  EXPECT_EQ(a.tilt, s.tilt);
  EXPECT_EQ(a.timestamp, s.timestamp);
  EXPECT_EQ(a.exitState, s.exitState);
  EXPECT_EQ(a.estExitTime, s.estExitTime);
  EXPECT_EQ(a.startTime, s.startTime);
  EXPECT_TRUE((*back)->hasExitedVehicle());
  for (int32_t type : {A::kTypeInVehicleStatic, A::kTypeInVehicleFrozen, A::kTypeDriving}) {
    GXMotionActivity v = A::getInit();
    v.type = type;
    EXPECT_TRUE(MVActivity(v).isDriving()) << type;
  }
}

// The first record has 0 where the second has 80, and must give no pace at all. In the second, 40
// over 80 gives the expected 0.5.
TEST(MVCoding, PedometerAveragePaceAndCopies) {
  const MVPedometerData still(1, 2, 0, 0, 0, 0, 7, 0, 0, 30, std::nullopt, 0, 0);
  EXPECT_FALSE(still.averageActivePace().has_value());
  const MVPedometerData walk(1, 2, 100, 80, 0, 0, 7, 0.6, 1.8, 40, kUuid, 1, 0);
  ASSERT_TRUE(walk.averageActivePace().has_value());
  EXPECT_DOUBLE_EQ(*walk.averageActivePace(), 0.5);
  auto copy = walk.copy();
  // The two flags were passed as 1 and 0, so a copy that swapped them would fail.
  EXPECT_TRUE(copy->isOdometerDistance());
  EXPECT_FALSE(copy->isOdometerPace());
  ASSERT_TRUE(copy->sourceId().has_value());
  EXPECT_EQ(*copy->sourceId(), kUuid);
  EXPECT_EQ(copy->recordId(), 7);
  EXPECT_EQ(MVPedometerData::maxPedometerEntries(), 5000);
}

// 19 is the first number past the table. The way there and back is not an identity: 1 gives code
// 4, which returns as 15, and 13 gives code 7, which returns as 14.
TEST(MVCoding, SessionTablesAndNames) {
  EXPECT_EQ(activityTypeToActivityCode(19), 0);
  EXPECT_EQ(activityTypeToActivityCode(-1), 0);
  EXPECT_EQ(activityCodeToActivityType(activityTypeToActivityCode(1)), 15);
  EXPECT_EQ(activityCodeToActivityType(activityTypeToActivityCode(13)), 14);
  EXPECT_EQ(activityCodeToActivityType(2065), 11);
  EXPECT_EQ(activityCodeToActivityType(41), 15);
  EXPECT_EQ(activityCodeToActivityType(5), 0);
  EXPECT_STREQ(MVKestrelData::sessionName(16), "IndoorWalking");
  EXPECT_EQ(MVKestrelData::sessionName(19), nullptr);
  EXPECT_EQ(MVKestrelData::maxKestrelEntries(), 5000);
  // Session 42 has no name, so the description leaves nothing between "session " and the comma.
  const MVKestrelData k(0, 3, 42, 1, 2, 3, 4.5, std::nullopt);
  EXPECT_NE(k.description().find("session ,"), std::string::npos);
  EXPECT_EQ(MVOnBodyStatus(1, 0, 2.5).description(), "result 1 confidence 0 timestamp 2.500000");
  EXPECT_EQ(MVSorrelData(70, 0.5, 2.5).description(), "MVSorrelData,<sorrel 70.000000 confidence 0.500000 @ 2.500000>");
}

// The types are written as plain numbers, so renumbering an enumerator fails here even if its name
// stays. A number without an enumerator, such as 8, gives "ERROR" rather than null.
TEST(MVCoding, TypeEnumeratorNames) {
  EXPECT_STREQ(A::typeEnumeratorName(8), "ERROR");
  EXPECT_STREQ(A::typeEnumeratorName(851980), "kTypeSemiStationaryPocket");
  EXPECT_STREQ(A::typeEnumeratorName(4128), "kTypeDrivingOrWalkingSlow");
}

TEST(MVCoding, SedentaryTimerDataNamesItsTypesAndDecodesItsValues) {
  struct Case {
    int64_t type;
    const char* name;  // null: none
  };
  const Case cases[] = {{0, "Reminder"},       {1, "Final"}, {2, "Reset"},
                        {3, "ActiveReminder"}, {5, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // In C++ -1 % 2 is -1, not 1, so didWake is false for type -1 and true for 1, 3 and 5.
    const MVSedentaryTimerData d(700000000.0, 700001200.5, c.type, c.type % 2 == 1);
    EXPECT_EQ(MVSedentaryTimerData::alarmTypeName(c.type) == nullptr, c.name == nullptr);
    // A type without a name prints as "(null)" here, whereas MVKestrelData prints an empty session
    // name.
    EXPECT_EQ(d.description(), std::string("MVSedentaryTimerData, <startDate ") + MVCoding::dateText(700000000.0) +
                                   ", firedDate " + MVCoding::dateText(700001200.5) + ", alarmType " +
                                   (c.name ? c.name : "(null)") + ", didWake " + (c.type % 2 == 1 ? "1" : "0") + ">");
    const auto bytes = d.archive();
    auto back = MVSedentaryTimerData::unarchive(bytes.data(), bytes.size());
    ASSERT_TRUE(back.ok()) << back.status().message();
    EXPECT_EQ((*back)->startDate(), 700000000.0);
    EXPECT_EQ((*back)->firedDate(), 700001200.5);
    // Types 5 and -1 must survive as well: the number is archived as it is, and having no name
    // does not make it invalid.
    EXPECT_EQ((*back)->alarmType(), c.type);
    EXPECT_EQ((*back)->didWake(), c.type % 2 == 1);
    EXPECT_EQ(d.copy()->archive(), bytes);
  }
  plat::ValueRef wrong = MVSedentaryTimerData(1, 2, 0, false).encode();
  wrong->setEntry(MVSedentaryTimerData::kDidWakeKey, plat::Value::string("yes"));
  const auto bytes = MVCoding::archive(*wrong);
  EXPECT_FALSE(MVSedentaryTimerData::unarchive(bytes.data(), bytes.size()).ok());
}

}  // namespace
