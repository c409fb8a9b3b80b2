// GllTestRoot: a root folder with the engine installed as the daemon finds
// it: the device table's GNSS receiver row, the built libgll.dylib at
// <root>/usr/lib/gnss (0755, in a folder closed to others) and helpers for
// gll.conf, recordings and the engine's journal.
//
//   [[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new GllTestRoot());
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/device/DeviceInfo.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/PlatformRootEnvironment.h"

class GllTestRoot : public plat::testing::PlatformRootEnvironment {
 public:
  GllTestRoot() : PlatformRootEnvironment(true) {}

  void prepare() override {
    useDevice(false, {"GnssReceiver1,1"});
    install("libgll.dylib");
  }

  // A built engine, by its file name in the build tree.
  static std::string built(const std::string& name) {
    const char* dir = std::getenv("GX_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/lib/gnss/" + name;
  }
  static std::string installedPath() { return plat::paths::map("/usr/lib/gnss/libgll.dylib"); }

  // Installs a built engine as <root>/usr/lib/gnss/libgll.dylib.
  static void install(const std::string& name, unsigned mode = 0755) {
    const std::filesystem::path target = installedPath();
    std::filesystem::create_directories(target.parent_path());
    ::chmod(target.parent_path().c_str(), 0755);
    std::filesystem::remove(target);
    std::filesystem::copy_file(built(name), target);
    ::chmod(target.c_str(), mode);
  }
  static void uninstall() { std::filesystem::remove(installedPath()); }

  static void useDevice(bool simulator, const std::vector<std::string>& tokens) {
    plat::ValueRef info = plat::Value::dictionary();
    info->setEntry("IsSimulator", plat::Value::boolean(simulator));
    info->setEntry("HardwareModel", plat::Value::string("J99AP"));
    plat::ValueRef list = plat::Value::array();
    for (const auto& t : tokens) list->append(plat::Value::string(t));
    info->setEntry("DeviceTypes", list);
    std::vector<uint8_t> bytes;
    plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
    const std::string path = plat::paths::map(plat::device::kInfoPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    plat::prefs::resetCacheForTesting();
    GXPlatformInfo::resetCachesForTesting();
  }

  static std::string journalPath() { return plat::paths::map("/journal.jsonl"); }

  // gll.conf with a journal (emptied) and the given lines.
  static void writeConfig(const std::string& lines) {
    const std::filesystem::path path = plat::paths::map("/etc/gnss/gll.conf");
    std::filesystem::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0755);
    std::filesystem::remove(journalPath());
    std::ofstream(path, std::ios::trunc) << "journal " << journalPath() << "\n" << lines;
    ::chmod(path.c_str(), 0644);
  }

  static std::string journal() {
    std::ifstream in(journalPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string sentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= uint8_t(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
  }
};
