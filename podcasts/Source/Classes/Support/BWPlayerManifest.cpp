/*
 * Gives a queue its reporting identity and an activity: the UUID drawn at construction stays with
 * the queue, while the metrics dictionary is built anew on each call from the count, title and
 * play reason of that moment.
 */
#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"

#include "platform/activity/UserActivity.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"

BWPlayerManifest::BWPlayerManifest() : manifestIdentifier_(StringRWAdditions::UUID()) {}

RWPlayerManifest::ActivityRef BWPlayerManifest::activity() {
  ActivityRef a = RWPlayerManifest::activity();
  // A class without an activity type has no activity, so null passes through.
  if (a) {
    a->setEligibleForHandoff(true);
    a->setEligibleForSearch(true);
  }
  return a;
}

plat::ValueRef BWPlayerManifest::metricsAdditionalData() {
  auto data = plat::Value::dictionary();
  data->setEntry("count", plat::Value::int64(static_cast<int64_t>(count())));
  if (title()) data->setEntry("title", plat::Value::string(*title()));
  data->setEntry("manifest_id", plat::Value::string(manifestIdentifier_));
  // A play reason without a reporting string leaves the entry out.
  if (auto source = BWStoreReportingController::reportingStringForPlayReason(playReason_))
    data->setEntry("manifest_source", plat::Value::string(*source));
  return data;
}

const RWPlayerManifest::Class& BWPlayerManifest::manifestClass() const { return bwClass(); }

const RWPlayerManifest::Class& BWPlayerManifest::bwClass() {
  // Allocated once and never freed, so the reference stays valid even during static destruction.
  static const Class& c = *new Class{"BWPlayerManifest", std::nullopt, nullptr};
  return c;
}
