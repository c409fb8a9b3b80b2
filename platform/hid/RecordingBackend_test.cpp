/*
 * Exercises the backend from file to sink: a recording is written under a scoped platform root,
 * loaded, and replayed on the main run loop while a manual clock decides how much time has passed.
 * The fixture's sink appends every delivered event to `seen`, and the first two tests compare that
 * list with the samples they wrote. The last test never starts a backend: it spoils a good
 * recording in one way at a time and checks the status load() returns.
 */
#include "platform/hid/RecordingBackend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/hid/testing/SensorRecordingFixture.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace rec = plat::hid::testing;
using plat::hid::RecordingBackend;

struct Seen {
  size_t service;
  int32_t type;
  uint64_t stamp;
  // The event's first field, whatever its type.
  double x;
};

class RecordingBackendTest : public ::testing::Test {
 protected:
  // The sink captures the fixture, so a test that starts a backend stops it before it ends.
  void start(RecordingBackend& backend) {
    backend.start(plat::RunLoop::main(), [this](size_t service, const plat::hid::Event& e) {
      seen.push_back({service, e.type, e.timestamp, e.fields[0]});
    });
  }
  // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
  // the calling test runs on.
  static void setInterval(RecordingBackend& backend, size_t service, int32_t us) {
    ASSERT_TRUE(backend.services()[service]->setProperty("ReportInterval", plat::Value::int32(us)));
  }

  plat::testing::ScopedPlatformRoot root;
  plat::ManualClock clock;
  std::vector<Seen> seen;
};

TEST_F(RecordingBackendTest, ReplaysAtTheReportIntervalOnTheTimelineAndNothingWhileOff) {
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer, rec::kPressure};
  // Sample i has x = i and lies at i * 10 ms, so a delivered x tells which sample came through.
  for (int i = 0; i < 10; ++i) spec.lines.push_back(rec::accelerometerLine(i * 0.01, i, 0, -1));
  spec.lines.push_back(rec::pressureLine(0.05, 101.2, 28.5));
  auto backend = RecordingBackend::load(rec::writeRecording("/var/rec", spec));
  ASSERT_TRUE(backend.ok()) << backend.status().toString();
  ASSERT_EQ((*backend)->services().size(), 2u);
  EXPECT_EQ((*backend)->services()[0]->usagePage(), 0xFF00);
  EXPECT_EQ((*backend)->services()[1]->usage(), 0x31);
  start(**backend);

  clock.advance(0.02);  // off: samples 0 and 1 pass undelivered
  EXPECT_TRUE(seen.empty());
  // 20000 microseconds is twice the sample spacing, so every second sample is expected from here
  // on.
  setInterval(**backend, 0, 20000);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return seen.size() == 1; }));  // sample 2, due now
  // Takes the clock to 0.09. Samples 4, 6 and 8 each lie 20 ms after the one before; sample 9 is
  // due as well but only 10 ms after sample 8, so it is skipped.
  clock.advance(0.07);
  std::vector<double> xs;
  for (const Seen& s : seen) xs.push_back(s.x);
  EXPECT_EQ(xs, (std::vector<double>{2, 4, 6, 8}));
  const uint64_t start = (*backend)->timelineStart();
  EXPECT_EQ(seen[0].stamp, start + 20'000'000u);  // start + offset, machine time
  EXPECT_EQ(seen[0].type, 13);

  seen.clear();
  // With the accelerometer switched off, an event seen after this could only come from the
  // pressure service.
  setInterval(**backend, 0, 0);
  setInterval(**backend, 1, 1000000);
  clock.advance(1.0);
  ASSERT_EQ(seen.size(), 0u);  // the pressure sample at 0.05 had passed while off
  auto temperature = (*backend)->services()[1]->copyProperty("ZarvoVoltageDictionary");
  // The dictionary is set by pressure samples as they are delivered, and none was.
  EXPECT_FALSE(temperature);
  (*backend)->stop();
}

TEST_F(RecordingBackendTest, ThinsToTheIntervalAndReadsGzipAndReportsWhatItSkips) {
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer, rec::kPressure};
  spec.gzip = true;
  for (int i = 0; i < 10; ++i) spec.lines.push_back(rec::accelerometerLine(i * 0.01, i, 0, -1));
  spec.lines.push_back("Type,Accelerometer,x,nan,y,0,z,0,timestamp,0.5");
  spec.lines.push_back(rec::gyroLine(0.01, 1, 2, 3, 0));  // no gyro in the profile
  spec.lines.push_back(rec::pressureLine(0.05, 101.2, 28.5));
  auto backend = RecordingBackend::load(rec::writeRecording("/var/rec", spec));
  ASSERT_TRUE(backend.ok()) << backend.status().toString();
  EXPECT_EQ((*backend)->problems().size(), 2u);  // the bad line, the gyro samples
  // Both intervals are set before start(), so sample 0 is not lost to an interval of 0 as in the
  // test above.
  setInterval(**backend, 0, 25000);
  setInterval(**backend, 1, 1000000);
  start(**backend);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return seen.size() == 1; }));  // sample 0, due now
  clock.advance(0.1);
  std::vector<double> xs;
  for (const Seen& s : seen)
    if (s.service == 0) xs.push_back(s.x);
  // With 25 ms between stamps, samples 1 and 2 (10 and 20 ms) are too close to sample 0 and sample
  // 3 (30 ms) is taken; the next must lie at 55 ms or later, then at 85 ms or later, which gives 6
  // and 9.
  EXPECT_EQ(xs, (std::vector<double>{0, 3, 6, 9}));
  // Four accelerometer events and the one pressure event.
  ASSERT_EQ(seen.size(), 5u);
  auto temperature = (*backend)->services()[1]->copyProperty("ZarvoVoltageDictionary");
  ASSERT_TRUE(temperature);
  int32_t centi = 0;
  ASSERT_TRUE(temperature->entry("PRESSURE_TEMP")->numberAs(centi));
  // 28.5 degrees times 100.
  EXPECT_EQ(centi, 2850);
  (*backend)->stop();
}

TEST_F(RecordingBackendTest, RefusesRecordingsThatAreNotTrustworthy) {
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer};
  spec.lines = {rec::accelerometerLine(0, 0, 0, -1)};
  const std::string good = rec::writeRecording("/var/rec", spec);
  // Shows that the untouched recording loads; without this a refusal below would prove nothing.
  ASSERT_TRUE(RecordingBackend::load(good).ok());
  const std::string dir = plat::paths::map("/var/rec");
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::string outside =
      (std::filesystem::temp_directory_path() / ("gx-hid-outside-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(outside);

  // `spoil` makes the recording unacceptable and `mend` undoes exactly that, so the cases do not
  // build on each other.
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::function<void()> mend;
    plat::StatusCode code;
  };
  // The first case changes no file; the loop gives it a path that leaves the root instead. The
  // ownership case needs a process that is allowed to give files to another user.
  const Case cases[] = {
      {"climbs out", [] {}, [] {}, plat::StatusCode::kPermissionDenied},
      {"profile writable by others", [&] { ::chmod((dir + "/profile.plist").c_str(), 0666); },
       [&] { ::chmod((dir + "/profile.plist").c_str(), 0644); }, plat::StatusCode::kPermissionDenied},
      {"samples owned by another user", [&] { ASSERT_EQ(::chown((dir + "/samples.txt").c_str(), 4321, 4321), 0); },
       [&] { ASSERT_EQ(::chown((dir + "/samples.txt").c_str(), ::geteuid(), ::getegid()), 0); },
       plat::StatusCode::kPermissionDenied},
      {"folder writable by others", [&] { ::chmod(dir.c_str(), 0777); }, [&] { ::chmod(dir.c_str(), 0755); },
       plat::StatusCode::kPermissionDenied},
      {"samples a link out of the root",
       [&] {
         // A rename works only within one file system, so the temporary folder and the platform
         // root must share one.
         std::filesystem::rename(dir + "/samples.txt", outside + "/samples.txt");
         std::filesystem::create_symlink(outside + "/samples.txt", dir + "/samples.txt");
       },
       [&] {
         std::filesystem::remove(dir + "/samples.txt");
         std::filesystem::rename(outside + "/samples.txt", dir + "/samples.txt");
       },
       plat::StatusCode::kPermissionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    auto loaded = RecordingBackend::load(std::string(c.what) == "climbs out" ? "/var/rec/../../etc/profile.plist"
                                                                             : good);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.status().code(), c.code) << loaded.status().toString();
    c.mend();
    // Proves that `mend` worked, so the next refusal comes from the next case alone.
    EXPECT_TRUE(RecordingBackend::load(good).ok());
  }
  std::filesystem::remove_all(outside);
  // A missing profile has a code of its own, distinct from a refused one.
  EXPECT_EQ(RecordingBackend::load("/var/none/profile.plist").status().code(), plat::StatusCode::kNotFound);
}

}  // namespace
