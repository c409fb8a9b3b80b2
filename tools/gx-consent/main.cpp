// gx-consent: the user's side of the privacy-consent service of the
// simulated device (the registry under PLATFORM_ROOT, see
// plat::consent::ConsentRegistry). There is no consent screen: requests stay
// pending until answered here.
//
//   gx-consent grant KEY            motion access granted to the client key
//   gx-consent deny KEY             motion access denied
//   gx-consent reset KEY            no answer (the client is asked again)
//   gx-consent answer KEY yes|no    answers the pending request of KEY
//   gx-consent motion on|off        the system-wide motion switch
//   gx-consent list                 the switch, the answers and the pending requests
//
// Every change posts "com.zarvo.kxp.access.changed".
// Exit status: 0 done, 1 failure (no such pending request, an ignored
// registry, a write that failed), 2 usage error.
#include <cstdio>
#include <string>

#include "platform/consent/ConsentRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {

using plat::consent::ConsentRegistry;
using plat::consent::MotionAccess;

int usage() {
  std::fprintf(stderr,
               "usage: gx-consent grant KEY | deny KEY | reset KEY | answer KEY yes|no |\n"
               "                  motion on|off | list\n");
  return 2;
}

int changed(const plat::Status& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "gx-consent: %s\n", status.message().c_str());
    return 1;
  }
  if (!plat::SystemNotificationCenter::shared().post(plat::consent::kAccessChangedNotification)) {
    std::fprintf(stderr, "gx-consent: changed, but could not post \"%s\"\n",
                 plat::consent::kAccessChangedNotification);
    return 1;
  }
  return 0;
}

int list(const ConsentRegistry& registry) {
  std::printf("motion: %s\n", registry.motionEnabled() ? "on" : "off");
  for (const auto& [key, access] : registry.answers()) {
    std::printf("%s %s\n", access == MotionAccess::Granted ? "granted" : "denied", key.c_str());
  }
  for (const std::string& key : registry.pendingRequests()) std::printf("pending %s\n", key.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "gx-consent: cannot write the list\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  ConsentRegistry registry(ConsentRegistry::defaultPath());
  if (argc == 2 && command == "list") return list(registry);
  if (argc == 3 && command == "motion") {
    const std::string value = argv[2];
    if (value != "on" && value != "off") return usage();
    return changed(registry.setMotionEnabled(value == "on"));
  }
  if (argc < 3) return usage();
  const std::string key = argv[2];
  if (!ConsentRegistry::isValidKey(key)) {
    std::fprintf(stderr, "gx-consent: not a valid client key\n");
    return 2;
  }
  if (argc == 3 && command == "grant") return changed(registry.setMotionAccess(key, MotionAccess::Granted));
  if (argc == 3 && command == "deny") return changed(registry.setMotionAccess(key, MotionAccess::Denied));
  if (argc == 3 && command == "reset") return changed(registry.setMotionAccess(key, MotionAccess::NotDetermined));
  if (argc == 4 && command == "answer") {
    const std::string value = argv[3];
    if (value != "yes" && value != "no") return usage();
    return changed(registry.answer(key, value == "yes"));
  }
  return usage();
}
