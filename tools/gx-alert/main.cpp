// gx-alert: the person at the simulated device. Lists the pending user
// alerts of the device (the files in <root>/run/alerts) and answers one by
// pressing a button.
//
//   gx-alert list
//   gx-alert answer <id> default|alternate|other|cancel
//
// Texts come from the programs that show the alerts (often from client
// applications), so they are printed escaped, never interpreted.
// Exit status: 0 done, 1 failed, 2 usage.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/alert/Alert.h"

namespace {

int usage() {
  std::fputs("usage: gx-alert list\n"
             "       gx-alert answer <id> default|alternate|other|cancel\n",
             stderr);
  return 2;
}

void printField(const char* label, const std::string& text) {
  std::fputs(label, stdout);
  std::fputs(plat::alert::escapeForDisplay(text).c_str(), stdout);
  std::fputc('\n', stdout);
}

int list() {
  std::vector<std::string> skipped;
  std::string error;
  const std::vector<plat::alert::PendingAlert> alerts = plat::alert::listPendingAlerts(&skipped, &error);
  // An empty list from a folder that could not be read is no answer.
  if (!error.empty()) {
    std::fprintf(stderr, "gx-alert: %s\n", plat::alert::escapeForDisplay(error).c_str());
    return 1;
  }
  for (const plat::alert::PendingAlert& alert : alerts) {
    const auto& o = alert.options;
    std::fputs(alert.identifier.c_str(), stdout);
    std::fputc('\n', stdout);
    printField("  header: ", o.header);
    printField("  message: ", o.message);
    if (!o.noDefaultButton) printField("  default: ", o.defaultButton);
    if (!o.alternateButton.empty()) printField("  alternate: ", o.alternateButton);
    if (!o.otherButton.empty()) printField("  other: ", o.otherButton);
  }
  for (const std::string& name : skipped) {
    std::fprintf(stderr, "gx-alert: skipping unreadable %s\n", plat::alert::escapeForDisplay(name).c_str());
  }
  // A list that did not reach its reader is no answer (a full disk, say).
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("gx-alert: cannot write the list\n", stderr);
    return 1;
  }
  return 0;
}

int answer(const std::string& identifier, const std::string& button) {
  unsigned long response = 0;
  if (button == "default") {
    response = plat::alert::kResponseDefault;
  } else if (button == "alternate") {
    response = plat::alert::kResponseAlternate;
  } else if (button == "other") {
    response = plat::alert::kResponseOther;
  } else if (button == "cancel") {
    response = plat::alert::kResponseCancel;
  } else {
    return usage();
  }
  std::string error;
  if (!plat::alert::writeAnswer(identifier, response, error)) {
    std::fprintf(stderr, "gx-alert: %s\n", plat::alert::escapeForDisplay(error).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "list") return list();
  if (args.size() == 3 && args[0] == "answer") return answer(args[1], args[2]);
  return usage();
}
