// BWEpisodeListScreens: the episode lists on the control socket:
//   show podcast UUID [TAB]   the podcast's episodes on tab 0 (unplayed,
//                             the default), 1 (feed) or 2 (saved), titled
//                             with the podcast's title
//   show add-podcast [URL]    the add-podcast dialog, its field holding the
//                             URL; Subscribe subscribes one second later
//   show new-station          the new-station dialog; Save makes the station
// A podcast chosen on the podcasts list opens the same screen (tab 0).
// Main thread.
#pragma once

#include <string>

#include "platform/status/StatusOr.h"
#include "platform/ui/ViewController.h"

class BWEpisodeListScreens {
 public:
  // Registers "podcast", "add-podcast" and "new-station" with the screen commands.
  static void install();
  // NotFound for a uuid that names no podcast.
  static plat::StatusOr<plat::ui::ViewControllerRef> makePodcastScreen(const std::string& uuid, uint64_t tab);
};
