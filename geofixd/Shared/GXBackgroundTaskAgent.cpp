#include "geofixd/Shared/GXBackgroundTaskAgent.h"

#include <mutex>
#include <utility>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/bgtasks/BackgroundTaskScheduler.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/json/Json.h"

namespace {

constexpr const char* kCategory = "Generic";
// The daemon runs without an application bundle.
constexpr const char* kFallbackBundleId = "com.zarvo.geofixd";

std::once_flag gAgentOnce;
GXBackgroundTaskAgent* gAgent = nullptr;

}  // namespace

std::string GXBackgroundTaskAgent::describe(const plat::ValueRef& value) {
  std::string text;
  if (!value || !plat::json::write(*value, text)) return "(null)";
  return text;
}

void GXBackgroundTaskAgent::initialize() {
  std::call_once(gAgentOnce, [] {
    GXLOG(kCategory, kGXLogStatus, "BTA: initialize\n");
    gAgent = new GXBackgroundTaskAgent(plat::SerialQueue::create("GXBackgroundTaskAgent"));  // never deleted
  });
}

GXBackgroundTaskAgent* GXBackgroundTaskAgent::sharedAgent() {
  initialize();
  return gAgent;
}

GXBackgroundTaskAgent::GXBackgroundTaskAgent(std::shared_ptr<plat::SerialQueue> queue) : fQueue(std::move(queue)) {
  GXLOG(kCategory, kGXLogWarning, "BTA: no bundle identifier, registering as %s\n", kFallbackBundleId);
  plat::Status s = plat::BackgroundTaskScheduler::shared().registerProcess(
      kFallbackBundleId, fQueue, [this](const std::string& name, const plat::ValueRef& job) { onJob(name, job); });
  GXLOG(kCategory, kGXLogStatus, "BTA: registered, bundle, %s, name, %s, %s\n", "(none)", kFallbackBundleId,
        s.toString().c_str());
}

void GXBackgroundTaskAgent::setJobForName(const plat::ValueRef& criteria, const std::string& name) {
  GXLOG(kCategory, kGXLogStatus, "BTA: Creating job, %s, desc, %s\n", name.c_str(), describe(criteria).c_str());
  if (plat::Status s = plat::BackgroundTaskScheduler::shared().addJob(name, criteria); !s.ok()) {
    GXLOG(kCategory, kGXLogWarning, "BTA: job not added, %s, %s\n", name.c_str(), s.toString().c_str());
  }
}

plat::ValueRef GXBackgroundTaskAgent::copyJobForName(const std::string& name) {
  auto job = plat::BackgroundTaskScheduler::shared().copyJob(name);
  return job.ok() ? *job : nullptr;
}

void GXBackgroundTaskAgent::removeJobForName(const std::string& name) {
  if (name.empty()) {
    GXLOG_ERROR("BTA: failed to remove job, %s\n", name.c_str());
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "Removing job, %s\n", name.c_str());
  plat::BackgroundTaskScheduler::shared().removeJob(name).ignoreError();
}

void GXBackgroundTaskAgent::attachNameToHandler(const std::string& name, GXBTAHandler handler,
                                                const std::shared_ptr<plat::SerialQueue>& queue) {
  GXASSERT(queue != nullptr && queue->isMain());
  fQueue->async([this, name, handler = std::move(handler), queue] {
    if (!handler) {
      fHandlers.erase(name);
      return;
    }
    fHandlers[name] = handler;
    auto queued = fQueuedJobs.find(name);
    if (queued == fQueuedJobs.end()) return;
    GXLOG(kCategory, kGXLogStatus, "BTA: Dispatching saved job, %s\n", name.c_str());
    for (const plat::ValueRef& job : queued->second) {
      queue->async([handler, name, job] { handler(name, job); });
    }
    fQueuedJobs.erase(queued);
  });
}

void GXBackgroundTaskAgent::onJob(const std::string& name, const plat::ValueRef& job) {
  GXLOG(kCategory, kGXLogStatus, "BTA: Received job, %s, %s\n", name.c_str(), describe(job).c_str());
  auto found = fHandlers.find(name);
  if (found != fHandlers.end()) {
    GXBTAHandler handler = found->second;
    plat::SerialQueue::main()->async([handler, name, job] { handler(name, job); });
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "BTA: Saving job for later, %s\n", name.c_str());
  fQueuedJobs[name].push_back(job);
}
