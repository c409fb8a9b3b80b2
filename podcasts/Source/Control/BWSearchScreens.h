// BWSearchScreens: the library search screen on the control socket.
//   show search   the search screen, its field taking the keys (type TEXT)
#pragma once

class BWSearchScreens {
 public:
  static void install();
};
