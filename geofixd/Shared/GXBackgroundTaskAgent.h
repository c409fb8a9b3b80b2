// GXBackgroundTaskAgent: the daemon's one connection to the platform's
// background task scheduler (plat::BackgroundTaskScheduler::shared()).
//
// It registers the process with the scheduler, adds, copies and removes jobs
// by name, and routes each job callback to the handler attached to the job's
// name. A callback that arrives before its handler is held and delivered,
// in arrival order, right after the attach.
//
// Threading: the scheduler calls the agent on its serial queue
// "GXBackgroundTaskAgent"; the maps change only there. Handlers run on the
// main queue (plat::SerialQueue::main()), asynchronously; the job object is
// held until the handler returns. setJob, copyJob and removeJob may be called
// from any thread.
//
//   GXBackgroundTaskAgent::sharedAgent()->attachNameToHandler(
//       name, [](const std::string& n, const plat::ValueRef& job) { ... }, plat::SerialQueue::main());
//   GXBackgroundTaskAgent::sharedAgent()->setJobForName(criteria, name);
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/value/Value.h"

namespace plat {
class SerialQueue;
}

using GXBTAHandler = std::function<void(const std::string& name, const plat::ValueRef& job)>;

class GXBackgroundTaskAgent {
 public:
  // The class initialisation: logs "BTA: initialize\n" and makes the queue
  // and the shared agent, once.
  static void initialize();
  static GXBackgroundTaskAgent* sharedAgent();

  void setJobForName(const plat::ValueRef& criteria, const std::string& name);
  // The scheduler's copy of the job, or null.
  plat::ValueRef copyJobForName(const std::string& name);
  void removeJobForName(const std::string& name);
  // `queue` must be the main queue (asserted). With a handler: stores it and
  // delivers the jobs held for the name; without: removes the name's handler.
  void attachNameToHandler(const std::string& name, GXBTAHandler handler, const std::shared_ptr<plat::SerialQueue>& queue);

  // The scheduler's job callback; on the agent's queue.
  void onJob(const std::string& name, const plat::ValueRef& job);

  // The text form of a job or its criteria in log records (compact JSON).
  static std::string describe(const plat::ValueRef& value);

  // The agent's queue.
  const std::shared_ptr<plat::SerialQueue>& queue() const { return fQueue; }

 private:
  explicit GXBackgroundTaskAgent(std::shared_ptr<plat::SerialQueue> queue);

  std::shared_ptr<plat::SerialQueue> fQueue;
  std::map<std::string, GXBTAHandler> fHandlers;
  std::map<std::string, std::list<plat::ValueRef>> fQueuedJobs;
};
