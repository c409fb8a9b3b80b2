// gx-apps: posts application events in place of the home screen and the
// application registry (plat::apps, AppEvents.h).
//
//   gx-apps launch BUNDLE_ID PID       the application runs in the foreground
//   gx-apps foreground BUNDLE_ID PID   the same
//   gx-apps background BUNDLE_ID PID   it runs in the background
//   gx-apps suspend BUNDLE_ID PID      it is suspended
//   gx-apps terminate BUNDLE_ID PID    it ended
//   gx-apps state RAW BUNDLE_ID PID    any raw state number
//   gx-apps install BUNDLE_ID...       applications were registered
//   gx-apps remove BUNDLE_ID...        applications were unregistered
//   gx-apps quit BUNDLE_ID             the user quit it from the application switcher
//   gx-apps raw NAME FILE              spools FILE's bytes under NAME unchecked (for tests of bad input)
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/apps/AppEvents.h"
#include "platform/apps/AppRegistry.h"
#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {

using plat::Value;
using plat::ValueRef;

int usage() {
  std::fprintf(stderr,
               "usage: gx-apps launch|foreground|background|suspend|terminate BUNDLE_ID PID\n"
               "       gx-apps state RAW BUNDLE_ID PID\n"
               "       gx-apps install|remove BUNDLE_ID...\n"
               "       gx-apps quit BUNDLE_ID\n"
               "       gx-apps raw NAME FILE\n");
  return 2;
}

bool parseInt(const char* text, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

int post(const char* name, const ValueRef& payload) {
  if (plat::Status posted = plat::apps::postEvent(name, payload); !posted.ok()) {
    std::fprintf(stderr, "gx-apps: %s\n", posted.message().c_str());
    return 1;
  }
  return 0;
}

int postState(int raw, const char* bundleId, const char* pidText) {
  int pid = 0;
  if (!parseInt(pidText, pid)) return usage();
  return post(plat::apps::kStateChangedNotification,
              Value::dictionary({{plat::apps::kStateKey, Value::int32(raw)},
                                 {plat::apps::kProcessIdKey, Value::int32(pid)},
                                 {plat::apps::kDisplayIdKey, Value::string(bundleId)}}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // Text that is not UTF-8 makes no string: the event would go out without
  // the application it names. A raw spool's file is a path, not text.
  if (command != "raw") {
    for (int i = 2; i < argc; ++i) {
      if (!Value::isValidUtf8(argv[i])) return usage();
    }
  }
  if (argc == 4) {
    int raw = -1;
    if (command == "launch" || command == "foreground") raw = plat::apps::kRawStateForegroundRunning;
    if (command == "background") raw = plat::apps::kRawStateBackgroundRunning;
    if (command == "suspend") raw = plat::apps::kRawStateBackgroundTaskSuspended;
    if (command == "terminate") raw = plat::apps::kRawStateTerminated;
    if (raw >= 0) return postState(raw, argv[2], argv[3]);
  }
  if (command == "state" && argc == 5) {
    int raw = 0;
    if (!parseInt(argv[2], raw)) return usage();
    return postState(raw, argv[3], argv[4]);
  }
  if ((command == "install" || command == "remove") && argc >= 3) {
    ValueRef ids = Value::array();
    for (int i = 2; i < argc; ++i) ids->append(Value::string(argv[i]));
    return post(command == "install" ? plat::apps::kApplicationRegistered : plat::apps::kApplicationUnregistered,
                Value::dictionary({{plat::apps::kBundleIdsKey, ids}}));
  }
  if (command == "quit" && argc == 3) {
    return post(plat::apps::kSwitcherQuitNotification,
                Value::dictionary({{plat::apps::kObjectKey, Value::string(argv[2])}}));
  }
  if (command == "raw" && argc == 4) {
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) return usage();
    // A read error (a folder opens, then fails its first read) throws out of
    // the stream buffer whatever the stream's exception mask.
    std::string bytes;
    try {
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      return usage();
    }
    const std::string name = argv[2];
    if (!plat::SystemNotificationCenter::isValidName(name)) return usage();
    plat::StatusOr<std::string> folder = plat::apps::makeSpoolFolder(name);
    // Whole or not at all: the drain may read the spool at any moment.
    plat::Status written = !folder.ok() ? folder.status()
                                        : plat::files::writeAtomically(*folder + "/99999999999999999999-raw.plist",
                                                                       bytes.data(), bytes.size(), 0644);
    if (!written.ok()) {
      std::fprintf(stderr, "gx-apps: cannot write into the spool of %s: %s\n", name.c_str(), written.message().c_str());
      return 1;
    }
    return plat::SystemNotificationCenter::shared().post(name) ? 0 : 1;
  }
  return usage();
}
