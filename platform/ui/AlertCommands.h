// plat::ui::AlertCommands: the alerts on the application's control socket.
//   alerts                      the pending alerts (AlertCenter::list())
//   answer-alert ID N [TEXT...] answers alert ID with action N and the texts
//                               of its fields, in order
// (Secure fields are typed by the person at the client's terminal, never put
// on a command line by a script of ours.)
#pragma once

namespace plat::ui {

class AlertCommands {
 public:
  // Registers both commands for every control server of the process.
  static void install();
};

}  // namespace plat::ui
