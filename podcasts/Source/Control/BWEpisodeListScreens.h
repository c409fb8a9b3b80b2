// BWEpisodeListScreens: the episode lists on the control socket:
//   show podcast UUID [TAB]   the podcast's episodes on tab 0 (unplayed,
//                             the default), 1 (feed) or 2 (saved), titled
//                             with the podcast's title
// A podcast chosen on the podcasts list opens the same screen (tab 0).
// Main thread.
#pragma once

#include <string>

#include "platform/status/StatusOr.h"
#include "platform/ui/ViewController.h"

class BWEpisodeListScreens {
 public:
  // Registers "podcast" with the screen commands.
  static void install();
  // NotFound for a uuid that names no podcast.
  static plat::StatusOr<plat::ui::ViewControllerRef> makePodcastScreen(const std::string& uuid, uint64_t tab);
};
