#include "platform/device/DeviceInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

class DeviceInfoTest : public ::testing::Test {
 protected:

  void writePlist(std::string_view platformPath, const Value& root) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(root, plat::plist::Format::Binary, bytes));
    writeBytes(platformPath, std::string(bytes.begin(), bytes.end()));
  }
  void writeBytes(std::string_view platformPath, const std::string& bytes) {
    std::string path = plat::paths::map(platformPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(DeviceInfoTest, MissingFileIsTheSimulatedTvDevice) {
  ValueRef sim = plat::device::copyAnswer("IsSimulator");
  ASSERT_TRUE(sim && sim->is(Kind::Boolean));
  EXPECT_TRUE(sim->boolValue());
  ValueRef deviceClass = plat::device::copyAnswer("DeviceClass");
  ASSERT_TRUE(deviceClass && deviceClass->is(Kind::String));
  EXPECT_EQ(deviceClass->str(), plat::device::kSimulatedDeviceClass);
  EXPECT_EQ(plat::device::hardwareModel(), "TVSimulator");
  EXPECT_FALSE(plat::device::hardwareMachine().empty());
  EXPECT_EQ(plat::device::copyAnswer("ReleaseType"), nullptr);
  EXPECT_EQ(plat::device::serialNumber(), "");
  EXPECT_FALSE(plat::device::isDeviceType("TV5,3"));
  EXPECT_EQ(plat::device::problem(), "");

  // The identifier is derived from the machine id when the host has one.
  if (ValueRef data = plat::device::copyAnswer("UniqueDeviceIDData")) {
    ASSERT_TRUE(data->is(Kind::Data));
    ASSERT_EQ(data->bytes().size(), 20u);
    ValueRef id = plat::device::copyAnswer("UniqueDeviceID");
    ASSERT_TRUE(id && id->is(Kind::String));
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : data->bytes()) {
      hex += kHex[b >> 4];
      hex += kHex[b & 0xf];
    }
    EXPECT_EQ(id->str(), hex);
  }
}

TEST_F(DeviceInfoTest, FileAnswersEverythingAndIsReReadWhenChanged) {
  ValueRef info = Value::dictionary();
  info->setEntry("ReleaseType", Value::string("Internal"));
  info->setEntry("HardwareModel", Value::string("J42AP"));
  info->setEntry("DeviceTypes", Value::array({Value::string("TV5,3"), Value::int32(7)}));
  writePlist(plat::device::kInfoPath, *info);

  EXPECT_EQ(plat::device::copyAnswer("ReleaseType")->str(), "Internal");
  EXPECT_EQ(plat::device::hardwareModel(), "J42AP");
  EXPECT_TRUE(plat::device::isDeviceType("TV5,3"));
  EXPECT_FALSE(plat::device::isDeviceType("TV6,2"));
  // A file is the whole truth: no simulated answers leak in.
  EXPECT_EQ(plat::device::copyAnswer("IsSimulator"), nullptr);
  EXPECT_EQ(plat::device::hardwareMachine(), "");

  info->setEntry("ReleaseType", Value::string("Carrier"));
  info->setEntry("SerialNumber", Value::string("C02XL0GYJGH5"));
  writePlist(plat::device::kInfoPath, *info);
  EXPECT_EQ(plat::device::copyAnswer("ReleaseType")->str(), "Carrier");
  EXPECT_EQ(plat::device::serialNumber(), "C02XL0GYJGH5");

  // Same size, same second: still noticed.
  info->setEntry("ReleaseType", Value::string("Vendor "));
  writePlist(plat::device::kInfoPath, *info);
  EXPECT_EQ(plat::device::copyAnswer("ReleaseType")->str(), "Vendor ");
}

TEST_F(DeviceInfoTest, UnreadableFileGivesNoAnswersAndSaysWhy) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<uint8_t> arrayBytes;
  ASSERT_TRUE(plat::plist::encode(*Value::array({Value::string("x")}), plat::plist::Format::Xml, arrayBytes));
  const Case cases[] = {
      {"garbage", "not a property list"},
      {"truncated", "bplist00\x01\x02"},
      {"empty", ""},
      {"array root", std::string(arrayBytes.begin(), arrayBytes.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(plat::device::kInfoPath, c.bytes);
    EXPECT_EQ(plat::device::copyAnswer("IsSimulator"), nullptr);
    EXPECT_FALSE(plat::device::isDeviceType("TV5,3"));
    EXPECT_NE(plat::device::problem(), "");
  }
  std::filesystem::remove(plat::paths::map(plat::device::kInfoPath));
  EXPECT_EQ(plat::device::problem(), "");
  EXPECT_NE(plat::device::copyAnswer("IsSimulator"), nullptr);
}

TEST_F(DeviceInfoTest, ServerVersionWinsOverSystemVersion) {
  EXPECT_EQ(plat::device::copyVersionDictionary(), nullptr);
  ValueRef system = Value::dictionary();
  system->setEntry(plat::device::kProductNameKey, Value::string("TV OS"));
  writePlist(plat::device::kSystemVersionPath, *system);
  ValueRef v = plat::device::copyVersionDictionary();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->entry(plat::device::kProductNameKey)->str(), "TV OS");

  ValueRef server = Value::dictionary();
  server->setEntry(plat::device::kProductNameKey, Value::string("TV Server"));
  writePlist(plat::device::kServerVersionPath, *server);
  EXPECT_EQ(plat::device::copyVersionDictionary()->entry(plat::device::kProductNameKey)->str(), "TV Server");

  // A broken server file does not hide the system one.
  writeBytes(plat::device::kServerVersionPath, "junk");
  EXPECT_EQ(plat::device::copyVersionDictionary()->entry(plat::device::kProductNameKey)->str(), "TV OS");
}

}  // namespace
