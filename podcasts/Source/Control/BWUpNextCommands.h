// BWUpNextCommands: Up Next on the control socket: "up-next" shows the list
// (episode uuids in play order, with titles of the library's episodes),
// "up-next-add EPISODE-UUID" appends a library episode, "up-next-clear"
// empties it. The controller's own queue does the work; the reply comes
// from the main queue.
#pragma once

class BWUpNextCommands {
 public:
  // Main thread, before the application launches.
  static void install();
};
