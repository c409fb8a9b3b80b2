/*
 * Hands the batch flag to the odometer notifier in a synchronous block; a null notifier is
 * skipped.
 */
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelOdometerNotifierSrc.h"

#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier.h"

void gxKestrelSetOdometerBatchMode(bool on) {
  GXOdometerNotifier::doSync([on](GXOdometerNotifier* notifier) {
    if (notifier) notifier->setBatchMode(on);
  });
}
