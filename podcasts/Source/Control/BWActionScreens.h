// BWActionScreens: action sheets on the control socket:
//   show episode-actions UUID   the episode's action sheet, as its more
//                               button opens it (listed by "alerts",
//                               answered by "answer-alert" or the remote)
// The sheet's screens (the description) are presented over the root's
// navigation controller. Main thread.
#pragma once

class BWActionScreens {
 public:
  // Registers "episode-actions" with the screen commands.
  static void install();
};
