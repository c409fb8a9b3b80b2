// BWEmptyStateScreens: the TV empty states on the control socket:
//   show empty-state NAME   pushes that state's screen: my-podcasts,
//                           stations-no-podcasts, unplayed-no-podcasts,
//                           unplayed-no-episodes, store-coming-soon,
//                           no-stations
// until the tabs that show them arrive. Main thread.
#pragma once

class BWEmptyStateScreens {
 public:
  // Registers "empty-state" with the screen commands.
  static void install();
};
