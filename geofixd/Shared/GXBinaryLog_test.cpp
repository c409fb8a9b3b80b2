// GCC 12 at -O2 reports -Warray-bounds and -Wstringop-overread inside
// std::vector::insert of one vector's bytes at the end of another (inlined
// down to memmove): false positives in the standard library, a known GCC 12
// fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include "geofixd/Shared/GXBinaryLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Sizes the buffer from length() and checks that serialize reports exactly that many bytes, so
// each test that uses it also checks that the two agree. The checks are EXPECT_ because ASSERT_
// returns without a value and cannot be used in a function that returns one.
std::vector<uint8_t> bytesOf(const GXBinaryLog::BinaryData& record) {
  std::vector<uint8_t> out(static_cast<size_t>(record.length()));
  size_t length = 0;
  EXPECT_TRUE(record.serialize(out.data(), out.size(), length));
  EXPECT_EQ(length, out.size());
  return out;
}

// Recomputes the checksum after a test has edited a record, so that a rejection can only come from
// the edited field. The sum covers everything but the last two bytes and is stored low byte first:
// for a 35 byte record it runs over bytes 0 to 32 and lands in 33 and 34. The vector needs at
// least two bytes, as size() - 2 would wrap below that.
void resealChecksum(std::vector<uint8_t>& bytes) {
  const uint16_t sum = GXBinaryLog::fletcher16(bytes.data(), bytes.size() - 2);
  bytes[bytes.size() - 2] = static_cast<uint8_t>(sum & 0xff);
  bytes[bytes.size() - 1] = static_cast<uint8_t>(sum >> 8);
}

// The values used here are exactly representable as float and double, so the tests may compare
// them with EXPECT_EQ after a round trip.
GXBinaryLog::Accel makeAccel(double time = 1.5) {
  GXBinaryLog::Accel accel;
  accel.time = time;
  accel.timestamp = 2.5;
  accel.x = 1;
  accel.y = 2;
  accel.z = 3;
  return accel;
}

TEST(GXBinaryLogRecord, AccelLayoutRoundTripAndFlippedByte) {
  std::vector<uint8_t> bytes = bytesOf(makeAccel());
  ASSERT_EQ(bytes.size(), 35u);
  // The third byte, 0x23, is the record length of 35 and the fourth is the type, 1 for Accel. The
  // time follows at byte 5, the timestamp at 13, x, y and z at 21, 25 and 29, and the checksum at
  // 33.
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), ::testing::ElementsAre(0x40, 0x24, 0x23, 0x01, 0x00));
  double time = 0;
  // Byte 5 is not aligned for a double, so the value is copied out and not read through a cast
  // pointer.
  memcpy(&time, bytes.data() + 5, 8);
  EXPECT_EQ(time, 1.5);
  float x = 0;
  memcpy(&x, bytes.data() + 21, 4);
  EXPECT_EQ(x, 1.f);

  GXBinaryLog::Accel back;
  ASSERT_TRUE(back.deserialize(bytes.data(), bytes.size(), 0));
  EXPECT_EQ(back.time, 1.5);
  EXPECT_EQ(back.timestamp, 2.5);
  EXPECT_EQ(back.x, 1.f);
  EXPECT_EQ(back.y, 2.f);
  EXPECT_EQ(back.z, 3.f);
  // The cast compares the 16 bit pattern, so the signedness of the checksum field does not matter.
  EXPECT_EQ(static_cast<uint16_t>(back.checksum), GXBinaryLog::fletcher16(bytes.data(), 33));

  // Byte 21 is the lowest byte of x, and 1.0f has zero there. The assertion makes sure that
  // storing 1 really changes the record.
  ASSERT_EQ(bytes[21], 0);
  bytes[21] = 1;
  EXPECT_FALSE(GXBinaryLog::Accel().deserialize(bytes.data(), bytes.size(), 0));
}

TEST(GXBinaryLogRecord, HeaderBoundsAndVersion) {
  const std::vector<uint8_t> good = bytesOf(makeAccel());

  // Inside a larger buffer at a non-zero offset.
  std::vector<uint8_t> larger(7, 0xee);
  // The record takes bytes 7 to 41 of a 47 byte buffer, with filler on both sides. Offset 7 must
  // accept it, and offset 6, which starts on a filler byte, must not.
  larger.insert(larger.end(), good.begin(), good.end());
  larger.resize(larger.size() + 5, 0xee);
  EXPECT_TRUE(GXBinaryLog::Accel().deserialize(larger.data(), larger.size(), 7));
  EXPECT_FALSE(GXBinaryLog::Accel().deserialize(larger.data(), larger.size(), 6));
  // Too few bytes left, an offset past the end, no buffer.
  EXPECT_FALSE(GXBinaryLog::Accel().deserialize(good.data(), good.size() - 1, 0));
  // An offset beyond the size needs its own case, because size - offset would wrap to a huge
  // remaining length in unsigned arithmetic.
  EXPECT_FALSE(GXBinaryLog::Accel().deserialize(good.data(), good.size(), good.size() + 1));
  EXPECT_FALSE(GXBinaryLog::Accel().deserialize(nullptr, 100, 0));
  // The same layout under another type is not this class's record.
  EXPECT_FALSE(GXBinaryLog::Magnetometer().deserialize(good.data(), good.size(), 0));

  std::vector<uint8_t> newer = good;
  // The second byte is compared as an upper limit: 0x25 is refused, while 0x20, below the 0x24
  // written today, is still read. Both copies are resealed so that the checksum cannot decide the
  // outcome.
  newer[1] = 0x25;
  resealChecksum(newer);
  EXPECT_FALSE(GXBinaryLog::Accel().deserialize(newer.data(), newer.size(), 0));
  std::vector<uint8_t> older = good;
  older[1] = 0x20;
  resealChecksum(older);
  EXPECT_TRUE(GXBinaryLog::Accel().deserialize(older.data(), older.size(), 0));

  // Too small a buffer: nothing is written.
  std::vector<uint8_t> small(34, 0xaa);
  // 34 bytes is one short of an Accel record. The odd start value 99 shows that a failed serialize
  // leaves the length alone as well as the buffer.
  size_t length = 99;
  EXPECT_FALSE(makeAccel().serialize(small.data(), small.size(), length));
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(small, std::vector<uint8_t>(34, 0xaa));
}

// One row of expectations for a record class. The length is that of the whole record, header and
// checksum included, and must show up in byte 2, while the type must show up in byte 3.
struct TypeCase {
  const char* name;
  int type;
  int length;
  std::function<std::unique_ptr<GXBinaryLog::BinaryData>()> make;
};

// Gives any record class a recognisable payload without knowing its fields: it serializes the
// record, overwrites the bytes, reseals them and reads them back.
template <typename T>
std::unique_ptr<GXBinaryLog::BinaryData> makeFilled() {
  auto record = std::make_unique<T>();
  record->time = 123.25;
  // Distinct non-zero payload bytes, so a field read from the wrong place shows.
  std::vector<uint8_t> bytes = bytesOf(*record);
  // Bytes 0 to 12 hold the header and the time and stay as they are, and the loop stops before the
  // checksum. As 7 is odd, i * 7 + 1 does not repeat modulo 256 within a record: byte 13 becomes
  // 92 and byte 14 becomes 99.
  for (size_t i = 13; i + 2 < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  resealChecksum(bytes);
  EXPECT_TRUE(record->deserialize(bytes.data(), bytes.size(), 0));
  return record;
}

// The table stores the makeFilled functions, not records, so every call of make gives a new object
// that a test may change. The lengths can be checked by hand: GyroTemperature has 13 bytes up to
// the end of the time, 4 of payload and 2 of checksum, 19 in all. A new record class needs a row
// here to be covered by the test below.
const std::vector<TypeCase>& typeCases() {
  static const std::vector<TypeCase> cases = {
      {"Accel", 1, 35, makeFilled<GXBinaryLog::Accel>},
      {"Gyro", 2, 41, makeFilled<GXBinaryLog::Gyro>},
      {"Magnetometer", 3, 35, makeFilled<GXBinaryLog::Magnetometer>},
      {"Compass", 4, 72, makeFilled<GXBinaryLog::Compass>},
      {"DeviceMotion", 5, 93, makeFilled<GXBinaryLog::DeviceMotion>},
      {"GyroTemperature", 6, 19, makeFilled<GXBinaryLog::GyroTemperature>},
      {"AccelGps", 7, 35, makeFilled<GXBinaryLog::AccelGps>},
      {"GyroGps", 8, 35, makeFilled<GXBinaryLog::GyroGps>},
      {"AccelBatch", 9, 39, makeFilled<GXBinaryLog::AccelBatch>},
      {"AccelQuilletEmu", 10, 35, makeFilled<GXBinaryLog::AccelQuilletEmu>},
      {"CompassAlignment", 11, 24, makeFilled<GXBinaryLog::CompassAlignment>},
      {"GyroBiasAndVariance", 12, 40, makeFilled<GXBinaryLog::GyroBiasAndVariance>},
      {"Pressure", 13, 31, makeFilled<GXBinaryLog::Pressure>},
      {"PressureQuilletEmu", 14, 31, makeFilled<GXBinaryLog::PressureQuilletEmu>},
      {"PressureGps", 15, 31, makeFilled<GXBinaryLog::PressureGps>},
      {"PressureFiltered", 16, 31, makeFilled<GXBinaryLog::PressureFiltered>},
      {"GyroBiasFit", 17, 44, makeFilled<GXBinaryLog::GyroBiasFit>},
      {"GyroDt", 18, 20, makeFilled<GXBinaryLog::GyroDt>},
      {"Prox", 19, 27, makeFilled<GXBinaryLog::Prox>},
      {"MotionStateUpdate", 20, 84, makeFilled<GXBinaryLog::MotionStateUpdate>},
      {"GyroCompass", 21, 64, makeFilled<GXBinaryLog::GyroCompass>},
      {"CompassCalibration", 22, 63, makeFilled<GXBinaryLog::CompassCalibration>},
  };
  return cases;
}

TEST(GXBinaryLogRecord, EveryTypeRoundTripsAndDetectsEveryFlippedByte) {
  for (const TypeCase& c : typeCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GXBinaryLog::BinaryData> record = c.make();
    EXPECT_EQ(record->length(), c.length);
    // The reference bytes come from serializing the filled record again, so they are what the
    // class itself writes and not the pattern that makeFilled put in.
    const std::vector<uint8_t> bytes = bytesOf(*record);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.length));
    EXPECT_EQ(bytes[2], c.length);
    EXPECT_EQ(bytes[3], c.type);

    // Deserialize into a fresh object and serialize again: same bytes.
    std::unique_ptr<GXBinaryLog::BinaryData> back = c.make();
    // make() returns an object that already holds the same values, so the time is cleared to prove
    // that deserialize sets it.
    back->time = 0;
    ASSERT_TRUE(back->deserialize(bytes.data(), bytes.size(), 0));
    EXPECT_EQ(bytesOf(*back), bytes);
    std::string line;
    EXPECT_THAT(back->toString(line), HasSubstr(",Time,"));
    EXPECT_LT(line.size(), 1024u);

    // Flips the lowest bit of one byte at a time through header, payload and checksum alike. Each
    // attempt uses a new reader and a new copy, so no flip carries over to the next.
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::vector<uint8_t> flipped = bytes;
      flipped[i] ^= 0x01;
      EXPECT_FALSE(c.make()->deserialize(flipped.data(), flipped.size(), 0)) << "byte " << i;
    }
  }
}

TEST(GXBinaryLogRecord, ReservedBytesAreZeroAndChecked) {
  struct Case {
    std::unique_ptr<GXBinaryLog::BinaryData> record;
    size_t offset;
  };
  // The reserved byte is the last one before the checksum: byte 41 of the 44 in GyroBiasFit and
  // byte 17 of the 20 in GyroDt. This is a plain array because Case holds a unique_ptr, which an
  // initializer list could not copy into a vector.
  Case cases[] = {{std::make_unique<GXBinaryLog::GyroBiasFit>(), 41}, {std::make_unique<GXBinaryLog::GyroDt>(), 17}};
  for (Case& c : cases) {
    std::vector<uint8_t> bytes = bytesOf(*c.record);
    EXPECT_EQ(bytes[c.offset], 0);
    // The record is not resealed, so its checksum is still the one for a zero in this place.
    bytes[c.offset] = 1;
    EXPECT_FALSE(c.record->deserialize(bytes.data(), bytes.size(), 0));
  }
}

TEST(GXBinaryLogRecord, TextLines) {
  std::string line;
  EXPECT_EQ(makeAccel().toString(line),
            "STATUS,SENSOR,Time,1.500,Type,Accelerometer,x,1.00000000000000000000,y,2.00000000000000000000,"
            "z,3.00000000000000000000,timestamp,2.50000000000000000000");

  GXBinaryLog::GyroCompass compass;
  // The attitude (0, 0, 0, 2) is printed as stored, but the vectors come from its normalised form,
  // which is no rotation at all: the x axis stays (1, 0, 0) and gravity points along negative z.
  // Without the normalising the vectors would be scaled as well.
  compass.attitudeW = 2;  // normalised before the vectors are derived
  EXPECT_THAT(compass.toString(line), HasSubstr(",attitude.x,0.00000000,.y,0.00000000,.z,0.00000000,.w,2.00000000,"
                                                "calibrated.x,1.00000000,.y,0.00000000,.z,0.00000000,"));
  // The minus sign on the zero y component is part of the expected text, so a change in the order
  // or sign of the arithmetic can fail this line though the value is equal.
  EXPECT_THAT(line, HasSubstr(",gravity.x,0.00000000,.y,-0.00000000,.z,-1.00000000,heading,"));

  GXBinaryLog::GyroBiasFit fit;
  // The text does not repeat the stored number here: a lastMiniCal of -5 is expected to print as
  // zero.
  fit.lastMiniCal = -5;
  EXPECT_THAT(fit.toString(line), ::testing::EndsWith(", lastMiniCal,0.00000000000000000000"));

  GXBinaryLog::Gyro gyro;
  gyro.sampleNum = 2;
  gyro.triggerOn = true;
  EXPECT_THAT(gyro.toString(line), ::testing::EndsWith(",sampleNum%3,2,triggerEnabled,0,triggerOn,1"));
}

// Makes the log, the first use in this process, and counts its records that
// do not name the function that wrote them.
int misnamedCreationRecords() {
  // The capture must be in place before instance() is called, because the records looked for are
  // written while the log is being made.
  GXTestLogFile logFile(kGXLogStatus);
  GXBinaryLog::instance();
  const std::pair<const char*, const char*> records[] = {
      {"creating the BinaryLog instance", "Function,\"static void GXBinaryLog::create()\""},
      {"creating fInstance = new GXBinaryLog()", "Function,\"static void GXBinaryLog::create()\""},
      {"Logging binary sensor data to ", "Function,\"GXBinaryLog::GXBinaryLog()\""},
  };
  int wrong = 0;
  for (const auto& [message, function] : records) {
    // A message that was not logged leaves named false and counts as wrong. If several lines
    // contain the message, the last one decides.
    bool named = false;
    for (const std::string& line : logFile.lines())
      if (line.find(message) != std::string::npos) named = line.find(function) != std::string::npos;
    if (!named) std::fprintf(stderr, "\"%s\" not under %s\n", message, function);
    wrong += named ? 0 : 1;
  }
  // EXPECT_EXIT matches its pattern against this line on stderr, so the wording here and there
  // must change together.
  std::fprintf(stderr, "%d records misnamed\n", wrong);
  return wrong;
}

TEST(GXBinaryLogCreation, RecordsNameTheirMakers) {
  // A fresh process of its own, so that this is the log's first use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child has to end with code 0 and also print the matching text. _Exit leaves at once,
  // without running static destructors or exit handlers that could change the result.
  EXPECT_EXIT(std::_Exit(misnamedCreationRecords() == 0 ? 0 : 1), ::testing::ExitedWithCode(0),
              "0 records misnamed");
}

// The log itself, on a fresh root per test.
class GXBinaryLogTest : public ::testing::Test {
 protected:
  // The log is one object for the whole process, so it is reset on both sides of a test to keep
  // settings, pending bytes and the open file from reaching the next one. logFile_ is constructed
  // before SetUp and destroyed after TearDown, so the test root is there for both resets.
  void SetUp() override { log().resetForTesting(); }
  void TearDown() override { log().resetForTesting(); }

  static GXBinaryLog& log() { return *GXBinaryLog::instance(); }

  // Sets the file size in bytes past which the log rotates. It is called before the first write,
  // so that the limit holds for every chunk of the test.
  void useSettings(int32_t rotationSize) {
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    settings->defaults().set("LogFileRotationSize", rotationSize);
    log().setSettings(settings);
  }
  std::string cacheFolder() const { return logFile_.root() + "/var/mobile/Library/Caches/geofixd"; }
  // With an error code, file_size returns the largest uintmax_t for a missing file. A test that
  // expects 0 therefore also proves that the file exists.
  uintmax_t fileSize() const {
    std::error_code ignored;
    return fs::file_size(log().getCurrentFilePath(), ignored);
  }
  // Directory order is unspecified, so the names are sorted to make comparisons stable. A missing
  // folder gives an empty list.
  std::vector<std::string> namesIn(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  GXTestLogFile logFile_{kGXLogStatus};
};

TEST_F(GXBinaryLogTest, BuffersWholeRecordsInChunksBelow2048) {
  EXPECT_EQ(log().getCurrentFilePath(), cacheFolder() + "/geofixdSensors.bin");
  EXPECT_FALSE(log().isOpen());  // opened by the first record

  GXBinaryLog::GyroDt dt;
  // 56 Accel records of 35 bytes make 1960, and 4 GyroDt records of 20 bytes bring that to 2040,
  // just under the limit. The file is open by now but still empty.
  for (int i = 0; i < 56; ++i) log().write(makeAccel(i));
  for (int i = 0; i < 4; ++i) log().write(dt);
  EXPECT_EQ(log().getPendingLength(), 2040);
  EXPECT_EQ(fileSize(), 0u);

  // Another 35 bytes would make 2075, so the 2040 pending bytes are written first and the new
  // record starts the next chunk. A record is never split over two chunks.
  log().write(makeAccel(99));
  EXPECT_EQ(fileSize(), 2040u);
  EXPECT_EQ(log().getPendingLength(), 35);

  // Exit (shutdown) writes what is pending; the file then reads back whole.
  log().shutdown();
  EXPECT_FALSE(log().isOpen());
  std::ifstream in(log().getCurrentFilePath(), std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line declares a
  // function instead of a vector.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 2075u);
  GXBinaryLog::Accel last;
  ASSERT_TRUE(last.deserialize(bytes.data(), bytes.size(), 2040));
  EXPECT_EQ(last.time, 99);
}

TEST_F(GXBinaryLogTest, RotatesPastTheRotationSize) {
  useSettings(3000);
  // 10500 bytes in chunks of 2030: the file passes 3000 bytes at the second
  // and the fourth chunk.
  for (int i = 0; i < 300; ++i) log().write(makeAccel(i));
  log().shutdown();
  const std::vector<std::string> rotated = namesIn(cacheFolder() + "/logs");
  ASSERT_EQ(rotated.size(), 2u);
  for (const std::string& name : rotated) {
    EXPECT_THAT(name, ::testing::StartsWith("geofixdSensors_"));
    EXPECT_THAT(name, ::testing::EndsWith(".bin"));
  }
  uintmax_t total = fileSize();
  for (const std::string& name : rotated) total += fs::file_size(cacheFolder() + "/logs/" + name);
  // After two rotations the fifth chunk of 2030 bytes and the last 10 records, 350 bytes written
  // by shutdown, are in the current file. With twice 4060 in the rotated files this makes 10500.
  EXPECT_EQ(fileSize(), 2380u);
  EXPECT_EQ(total, 10500u);  // nothing lost, also for two rotations within one second
}

TEST_F(GXBinaryLogTest, RotationSizeZeroNeverRotates) {
  // Zero means no limit, not a rotation after every chunk: all 200 records, 7000 bytes, stay in
  // one file and the folder for rotated files is not even made.
  useSettings(0);
  for (int i = 0; i < 200; ++i) log().write(makeAccel(i));
  log().shutdown();
  EXPECT_FALSE(fs::exists(cacheFolder() + "/logs"));
  EXPECT_EQ(fileSize(), 7000u);
}

TEST_F(GXBinaryLogTest, DumpMovesCurrentAndRotatedFilesToTheSystemFolder) {
  useSettings(3000);
  // The first 116 records fill two chunks, 4060 bytes, and cause the rotation. The other 4
  // records, 140 bytes, are still in memory when dump is called.
  for (int i = 0; i < 120; ++i) log().write(makeAccel(i));  // one rotation, 35 * k pending
  ASSERT_EQ(namesIn(cacheFolder() + "/logs").size(), 1u);
  fs::create_directories(cacheFolder() + "/logs");
  // The name has the same extension as the log's files but not their prefix, so the dump must
  // choose by more than ".bin".
  std::ofstream(cacheFolder() + "/logs/other.bin") << "x";  // not ours: stays

  log().dump();
  EXPECT_EQ(log().getPendingLength(), 0);
  EXPECT_TRUE(log().isOpen());  // a fresh file
  EXPECT_EQ(fileSize(), 0u);
  EXPECT_THAT(namesIn(cacheFolder() + "/logs"), ::testing::ElementsAre("other.bin"));
  const std::vector<std::string> dumped = namesIn(GXLogBase::systemDumpFolder());
  // One dumped file is the rotated one and the other the current one. The byte total below only
  // comes out right if dump writes the pending records before it moves the current file.
  ASSERT_EQ(dumped.size(), 2u);
  uintmax_t total = 0;
  for (const std::string& name : dumped) {
    EXPECT_THAT(name, ::testing::StartsWith("geofixdSensors_"));
    total += fs::file_size(GXLogBase::systemDumpFolder() + "/" + name);
  }
  EXPECT_EQ(total, 120u * 35u);
}

TEST_F(GXBinaryLogTest, UnopenableFileDropsRecordsAndRetries) {
  fs::create_directories(log().getCurrentFilePath());  // a folder where the file goes
  log().write(makeAccel());
  EXPECT_FALSE(log().isOpen());
  // The record is dropped and not kept for later, so a path that stays unusable cannot make the
  // buffer grow.
  EXPECT_EQ(log().getPendingLength(), 0);
  EXPECT_THAT(logFile_.text(), HasSubstr("Unable to open " + log().getCurrentFilePath()));

  fs::remove(log().getCurrentFilePath());
  // A failed open is not remembered: the next write tries again. The 35 pending bytes are this
  // record alone, as the first one is gone.
  log().write(makeAccel());
  EXPECT_TRUE(log().isOpen());
  EXPECT_EQ(log().getPendingLength(), 35);
}

// Only a plain file of the daemon's own takes the records: a link or a second
// name planted at the path would send them into another file, and a FIFO
// would hold every sensor writer for good.
TEST_F(GXBinaryLogTest, OnlyAPlainFileOfItsOwnTakesTheRecords) {
  const std::string path = log().getCurrentFilePath();
  const std::string elsewhere = logFile_.root() + "/elsewhere";
  const std::vector<std::pair<const char*, std::function<void()>>> plants = {
      {"link", [&] { fs::create_symlink(elsewhere, path); }},
      {"second name", [&] { fs::create_hard_link(elsewhere, path); }},
      {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    // The other file must exist before plant() runs, because a hard link can only be made to an
    // existing file. Its 6 bytes are the measure below: a different size means that records went
    // through the planted name.
    std::ofstream(elsewhere) << "theirs";
    plant();
    log().write(makeAccel());
    EXPECT_FALSE(log().isOpen());
    EXPECT_THAT(logFile_.text(), HasSubstr("Unable to open " + path));
    // Shutdown comes before the size check, so that anything still pending would have been written
    // by then.
    log().shutdown();
    EXPECT_EQ(fs::file_size(elsewhere), 6u);
    // Removing the path takes away the link itself and not its target, which leaves the place free
    // for the next plant.
    fs::remove(path);
    fs::remove(elsewhere);
  }
  // A file it makes itself is its alone.
  log().write(makeAccel());
  ASSERT_TRUE(log().isOpen());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(GXBinaryLogTest, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  // Each thread writes 150 records of each kind with its own range of times. The two lengths, 35
  // and 20, matter: if one record landed inside another, the walk below would lose its place. Only
  // the current file is read back, so the 33000 bytes in total must stay below the rotation size.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 2 == 0) {
          log().write(makeAccel(t * 1000 + i));
        } else {
          GXBinaryLog::GyroDt dt;
          dt.time = t * 1000 + i;
          log().write(dt);
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  log().shutdown();

  std::ifstream in(log().getCurrentFilePath(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> times;
  // Each step must find a whole valid record exactly where the last one ended. FAIL returns from
  // the test, which also ends a loop whose offset would otherwise stand still.
  for (size_t offset = 0; offset < bytes.size();) {
    GXBinaryLog::Accel accel;
    GXBinaryLog::GyroDt dt;
    if (accel.deserialize(bytes.data(), bytes.size(), offset)) {
      times.push_back(accel.time);
      offset += 35;
    } else if (dt.deserialize(bytes.data(), bytes.size(), offset)) {
      times.push_back(dt.time);
      offset += 20;
    } else {
      FAIL() << "no record at " << offset;
    }
  }
  EXPECT_EQ(times.size(), static_cast<size_t>(kThreads * kEach));
}

// A chunk that reaches the file only in part (a full disk, a file size
// limit) must not leave a cut record for the later ones to follow.
TEST_F(GXBinaryLogTest, AShortWriteLeavesOnlyWholeRecords) {
  // In this style the child runs the test from its start in a new process, so the file size limit
  // and the ignored signal do not touch the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With SIGXFSZ ignored, a write past the limit fails or falls short instead of ending the
  // process. The first chunk takes 2030 of the 3000 bytes, so 970 are left for the second: 27
  // whole records and a cut one. The child passes only if the file divides into valid records to
  // its last byte and holds more than the first chunk.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = 3000;  // the second chunk of 2030 bytes fits in part
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < 120; ++i) log().write(makeAccel(i));
        setrlimit(RLIMIT_FSIZE, &saved);
        for (int i = 120; i < 240; ++i) log().write(makeAccel(i));
        log().shutdown();
        std::ifstream in(log().getCurrentFilePath(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t offset = 0;
        for (GXBinaryLog::Accel accel; offset < bytes.size(); offset += 35)
          if (!accel.deserialize(bytes.data(), bytes.size(), offset)) break;
        std::fprintf(stderr, "%zu of %zu bytes framed\n", offset, bytes.size());
        std::_Exit(offset == bytes.size() && offset > 2030 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "bytes framed");
}

TEST_F(GXBinaryLogTest, OpenAndCloseNeedTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any message, so what counts is that the process dies when these are
  // called without the log's lock held.
  EXPECT_DEATH(log().open(), "");
  EXPECT_DEATH(log().close(), "");
}

}  // namespace
