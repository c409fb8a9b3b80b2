// BWSettingsScreens: the settings screens on the control socket:
//   show podcast-settings UUID   the podcast's settings (its two groups)
//   show station-settings UUID   the station's settings (name, play order,
//                                episodes, podcasts; "add" opens the chooser)
//   show tv-podcast-settings UUID   the podcast's TV split screen: its
//                                artwork and description beside its settings
//   show tv-station-settings UUID   the station's TV split screen: the
//                                stations icon beside its settings and the
//                                delete row
// An unknown uuid is refused. Main thread.
#pragma once

class BWSettingsScreens {
 public:
  // Registers them with the screen commands.
  static void install();
};
