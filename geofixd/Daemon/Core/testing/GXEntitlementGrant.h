// Entitlements for a test process: writes the platform's registry file so
// that this process's uid and executable hold the given entitlements (and
// nothing else). Include it once per test binary (its helper lives in an
// unnamed namespace).
//
//   grant({{"com.zarvo.geofixd.preauthorized", true}});
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/entitlements/Entitlements.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace {

// Grants `entitlements` to this process's uid and executable.
[[maybe_unused]] void grant(const std::map<std::string, bool>& entitlements) {
  using plat::Value;
  using plat::ValueRef;
  ValueRef granted = Value::dictionary({});
  for (const auto& [name, value] : entitlements) granted->setEntry(name, Value::boolean(value));
  ValueRef entry = Value::dictionary({{"UID", Value::int64(getuid())},
                                      {"Executable", Value::string(std::filesystem::read_symlink("/proc/self/exe").string())},
                                      {"Entitlements", granted}});
  ValueRef grants = Value::array();
  grants->append(entry);
  const std::string path = plat::paths::map(plat::entitlements::kRegistryPath);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*Value::dictionary({{"Grants", grants}}), plat::plist::Format::Xml, bytes));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
