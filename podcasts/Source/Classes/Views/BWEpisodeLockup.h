// BWEpisodeLockup: the episode row of the lists. For now only what the
// library's results controllers ask of it: the episode properties a row
// shows, whose changes redraw it.
#pragma once

#include <string>
#include <vector>

class BWEpisodeLockup {
 public:
  static const std::vector<std::string>& dependentPropertyKeys();
};
