// GXTestWritePlist: writes a value as a binary property list at a platform
// path (mapped under the root), making its folders; false when it cannot.
//
//   ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, info));
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

inline bool GXTestWritePlist(std::string_view platformPath, const plat::ValueRef& root) {
  std::vector<uint8_t> bytes;
  if (!root || !plat::plist::encode(*root, plat::plist::Format::Binary, bytes)) return false;
  const std::string path = plat::paths::map(platformPath);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
