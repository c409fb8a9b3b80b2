// Operation(PGBackgrounding): one application background task per running
// operation. The task's expiry cancels the operation and ends the task. The
// registry maps an operation's identity (not owning it) to its task, under
// a lock, so any thread may start and end tasks. A shared operation is held
// by its task's expiry handler until the task ends.
#pragma once

#include <cstdint>

#include "platform/operations/Operation.h"

class OperationPGBackgrounding {
 public:
  // Nothing when no application runs.
  static void startBackgroundTask(plat::Operation& operation);
  // Nothing for an operation that holds no task.
  static void endBackgroundTask(plat::Operation& operation);
  // The operation's task, 0 for none.
  static uint64_t backgroundTaskFor(const plat::Operation& operation);
};
