/*
 * Builds a fake tree of IIO devices in a temporary platform root and drives IioBackend through it,
 * from discovery to a converted event. The helpers write the attribute files and a FIFO for the
 * buffer, and record() packs the bytes the test feeds into that FIFO. Order matters in the test:
 * the tree must exist before open(), and the FIFO has a reader once the backend has started.
 */
#include "platform/hid/IioBackend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::hid::IioBackend;

void put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text << "\n";
}

// getline drops the newline that put() adds; a file that cannot be read gives an empty string, so
// a comparison with "1" fails.
std::string readBack(const std::string& path) {
  std::string text;
  std::getline(std::ifstream(path), text);
  return text;
}

// A fake IIO device: x, y, z (le:s16) and a 64-bit time stamp, the kernel's
// layout; its buffer a FIFO.
void makeDevice(const plat::testing::ScopedPlatformRoot& root, int n, const std::string& channel,
                const std::string& scale) {
  const std::string sys = root.path("/sys/bus/iio/devices/iio:device" + std::to_string(n));
  const char* axes[] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    const std::string stem = sys + "/scan_elements/in_" + channel + "_" + axes[a];
    // Channels start disabled, so the "1" the test later reads from in_accel_z_en must have been
    // written by the backend.
    put(stem + "_en", "0");
    put(stem + "_index", std::to_string(a));
    put(stem + "_type", "le:s16/16>>0");
  }
  put(sys + "/scan_elements/in_timestamp_en", "1");
  put(sys + "/scan_elements/in_timestamp_index", "3");
  put(sys + "/scan_elements/in_timestamp_type", "le:s64/64>>0");
  put(sys + "/in_" + channel + "_scale", scale);
  put(sys + "/sampling_frequency", "0");
  put(sys + "/buffer/enable", "0");
  std::filesystem::create_directories(root.path("/dev"));
  ASSERT_EQ(::mkfifo(root.path("/dev/iio:device" + std::to_string(n)).c_str(), 0600), 0);
}

// Three 16-bit values at bytes 0, 2 and 4; bytes 6 and 7 are padding and 8 to 15 the time stamp,
// left zero. memcpy uses the host's byte order, which matches "le:" on a little-endian machine.
std::vector<uint8_t> record(int16_t x, int16_t y, int16_t z) {
  std::vector<uint8_t> r(16, 0);
  std::memcpy(&r[0], &x, 2);
  std::memcpy(&r[2], &y, 2);
  std::memcpy(&r[4], &z, 2);
  return r;
}

TEST(IioBackendTest, ReadsTheFakeTreeInTheDaemonsUnitsAtTheReportInterval) {
  plat::testing::ScopedPlatformRoot root;
  makeDevice(root, 0, "accel", "0.00980665");  // 1000 counts = 9.80665 m/s^2
  makeDevice(root, 1, "anglvel", "0.001");
  put(root.path("/sys/bus/iio/devices/iio:device2/name"), "als");  // a light sensor: not ours
  auto backend = IioBackend::open();
  ASSERT_TRUE(backend.ok()) << backend.status().toString();
  ASSERT_EQ((*backend)->services().size(), 2u);
  EXPECT_EQ((*backend)->problems().size(), 1u);
  EXPECT_EQ((*backend)->services()[0]->usage(), 3);
  EXPECT_EQ((*backend)->services()[1]->usage(), 9);
  EXPECT_EQ(readBack(root.path("/sys/bus/iio/devices/iio:device0/scan_elements/in_accel_z_en")), "1");

  struct Got {
    size_t service;
    int32_t type;
    double x, y, z;
  };
  std::vector<Got> got;
  (*backend)->start(plat::RunLoop::main(), [&](size_t s, const plat::hid::Event& e) {
    got.push_back({s, e.type, e.fields[0], e.fields[1], e.fields[2]});
  });
  // A non-blocking open of a FIFO for writing fails when nobody reads it, so success also shows
  // that the backend has the node open.
  const int fifo = ::open(root.path("/dev/iio:device0").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  auto r = record(0, 500, 1000);
  ASSERT_EQ(::write(fifo, r.data(), r.size()), 16);  // buffered while off: dropped
  ASSERT_TRUE((*backend)->services()[0]->setProperty("ReportInterval", plat::Value::int32(10000)));
  // 1,000,000 / 10,000 µs = 100 Hz, compared as a number so that "100" and "100.000" both pass.
  EXPECT_EQ(std::stod(readBack(root.path("/sys/bus/iio/devices/iio:device0/sampling_frequency"))), 100);
  EXPECT_EQ(readBack(root.path("/sys/bus/iio/devices/iio:device0/buffer/enable")), "1");
  r = record(-1000, 0, 1000);
  // Written in two pieces: the record is decoded once whole.
  ASSERT_EQ(::write(fifo, r.data(), 5), 5);
  // Lets the loop see 5 of the 16 bytes, which must be kept until the other 11 arrive.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(5));
  ASSERT_EQ(::write(fifo, r.data() + 5, 11), 11);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !got.empty(); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 13);
  // -1000 * 0.00980665 = -9.80665 m/s², which is -1 g and becomes +1 g with the sign flipped.
  EXPECT_NEAR(got[0].x, 1.0, 1e-9);  // face up: z reads -1 g
  EXPECT_NEAR(got[0].y, 0.0, 1e-9);
  EXPECT_NEAR(got[0].z, -1.0, 1e-9);
  ::close(fifo);
  (*backend)->stop();
}

}  // namespace
