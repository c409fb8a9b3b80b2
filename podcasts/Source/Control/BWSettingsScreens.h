// BWSettingsScreens: the settings screens on the control socket:
//   show podcast-settings UUID   the podcast's settings (its two groups)
//   show station-settings UUID   the station's settings (name, play order,
//                                episodes, podcasts; "add" opens the chooser)
// An unknown uuid is refused. Main thread.
#pragma once

class BWSettingsScreens {
 public:
  // Registers both with the screen commands.
  static void install();
};
