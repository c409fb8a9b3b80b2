// Test helpers of the application's views: the device answers (a screen of
// scale 2, an idiom) written under a platform root of the test's own before
// anything asks the device.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/value/Value.h"

namespace bw_testing {

class DeviceAnswers {
 public:
  explicit DeviceAnswers(const std::map<std::string, double>& answers) {
    auto info = plat::Value::dictionary();
    for (const auto& [key, value] : answers) info->setEntry(key, plat::Value::float64(value));
    std::vector<uint8_t> bytes;
    plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
    const std::string path = root_.path(plat::device::kInfoPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }

 private:
  plat::testing::ScopedPlatformRoot root_;
};

}  // namespace bw_testing
