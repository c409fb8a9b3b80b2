// plat::ui::AlertCommands: the alerts on the application's control socket.
//   alerts                      the pending alerts (AlertCenter::list())
//   answer-alert ID N [TEXT...] answers alert ID with action N and the texts
//                               of its fields, in order
// On the command line, TEXT... are the texts of the plain fields only: the
// client asks for each secure field (a password) at its terminal with echo
// off, as a command line is visible to every user of the machine. Choosing a
// cancel action asks for nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::ui {

class AlertCommands {
 public:
  // Registers both commands for every control server of the process.
  static void install();
  // Installs the client's side of answer-alert (before the client runs).
  static void installClient();

  // The arguments answer-alert sends for the command line's `args`, given
  // the application's pending `alerts` (AlertCenter::list()): every field's
  // text in order, each secure one typed at `terminal`. Arguments for no
  // pending alert pass as they are, for the application to refuse.
  // One line typed at `terminal` after `prompt`, not echoed (a secret's
  // way in: never the command line). Cancelled when nothing was typed.
  static StatusOr<std::string> readSecretLine(const std::string& terminal, const std::string& prompt);

  static StatusOr<std::vector<std::string>> answerArguments(const ValueRef& alerts, std::vector<std::string> args,
                                                            const std::string& terminal = "/dev/tty");
};

}  // namespace plat::ui
