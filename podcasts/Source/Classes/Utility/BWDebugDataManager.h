// BWDebugDataManager: registers the application's debug data providers, in
// this order: the database, the media library, the write-ahead log and the
// shared memory file.
#pragma once

class BWDebugDataManager {
 public:
  // Once per process; later calls do nothing.
  static void setup();
};
