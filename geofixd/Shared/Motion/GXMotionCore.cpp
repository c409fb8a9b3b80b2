/*
 * Starts the process's one motion thread and runs callables on it. The first instance() call
 * creates the thread and blocks until its run loop pointer is stored; from then on runAsync queues
 * on that loop, and runSync queues and waits, or runs inline when already there. daemon_ and
 * runLoop_ are written by the motion thread before it wakes the creator and are read without a
 * lock afterwards. Settings, program name and isMotionThread do not go through instance(), so they
 * leave the thread unstarted.
 */
#include "geofixd/Shared/Motion/GXMotionCore.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/runloop/RunLoop.h"

namespace {

// Each thread has its own copy, and the motion thread alone sets its copy to true, so
// isMotionThread needs no lock.
thread_local bool tOnMotionThread = false;

// This and the semaphore are locals of create(), which stays blocked until the semaphore is
// released; the new thread must not use either after that.
struct ThreadStart {
  GXMotionCore* core;
  std::binary_semaphore* started;
};

}  // namespace

GXMotionCore* GXMotionCore::instance() {
  static GXMotionCore* core = create();  // once, also when threads race
  return core;
}

GXMotionCore* GXMotionCore::create() {
  auto* core = new GXMotionCore;  // lives as long as the process
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int policy = 0;
  sched_param parameters{};
  bool inherited = false;
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) {
    GXLOG_ERROR("Could not get parent thread parameters");
  } else {
    // The motion thread starts at its creator's priority.
    inherited = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                pthread_attr_setschedpolicy(&attributes, policy) == 0 &&
                pthread_attr_setschedparam(&attributes, &parameters) == 0;
  }
  std::binary_semaphore started(0);
  ThreadStart start{core, &started};
  auto body = [](void* arg) -> void* {
    auto* s = static_cast<ThreadStart*>(arg);
    runMotionThread(s->core, s->started);
    return nullptr;
  };
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, body, &start);
  if (error != 0 && inherited) {
    // A real-time creator's attributes need a privilege the process may have
    // dropped; without the thread nothing queued would ever run.
    pthread_attr_destroy(&attributes);
    pthread_attr_init(&attributes);
    error = pthread_create(&thread, &attributes, body, &start);
  }
  pthread_attr_destroy(&attributes);
  // Wait only when a thread exists: after a failed create nobody would release the semaphore and
  // the caller would block for good.
  if (error == 0) {
    pthread_detach(thread);
    started.acquire();
  }
  if (!core->runLoop_) GXLOG_ERROR("Motion runloop ref still not set!\n");
  return core;
}

void GXMotionCore::runMotionThread(GXMotionCore* core, std::binary_semaphore* started) {
  core->daemon_ = getProgramName() == "geofixd";
  // The kernel keeps 15 characters of a thread's name: the last component.
  const char* shortName = std::strrchr(kThreadName, '.') + 1;
  pthread_setname_np(pthread_self(), shortName);
  tOnMotionThread = true;
  GXSilo::markThreadNeverWaits(kThreadName);

  int requested = -1;
  getSettings()->get("MotionThreadPriority", requested, -1);
  int policy = 0;
  sched_param parameters{};
  int error = pthread_getschedparam(pthread_self(), &policy, &parameters);
  if (error != 0) {
    GXLOG_ERROR("Could not get scheduling parameters for motion thread, error = %d\n", error);
  } else {
    // A positive setting is taken as it is. Otherwise the larger of the policy's maximum and the
    // inherited priority counts: on Linux 99 under SCHED_FIFO, and 0 under SCHED_OTHER, whose
    // range is just 0.
    parameters.sched_priority =
        requested > 0 ? requested : std::max(sched_get_priority_max(policy), parameters.sched_priority);
    pthread_setschedparam(pthread_self(), policy, &parameters);
    pthread_getschedparam(pthread_self(), &policy, &parameters);
  }

  // The thread's own loop keeps waiting while it has nothing to do, so no
  // keep-alive source is needed; each queued callable is destroyed once it
  // has run, which is what releasing temporaries after each pass asks.
  plat::RunLoop& loop = plat::RunLoop::forCurrentThread();
  // Store the pointer before the release: create() reads runLoop_ as soon as it wakes, and the
  // semaphore is what makes the write visible to it.
  core->runLoop_ = &loop;
  started->release();
  loop.run();
  GXLOG_ERROR("Motion thread exiting\n");
}

void GXMotionCore::runSync(const std::function<void()>& block) {
  // Queuing from the motion thread would deadlock, as it would wait for a callable that only it
  // can run.
  if (isMotionThread()) {
    block();
    return;
  }
  std::binary_semaphore done(0);
  runAsync([&] {
    block();
    done.release();
  });
  done.acquire();
}

void GXMotionCore::runAsync(std::function<void()> block) { instance()->runLoop_->perform(std::move(block)); }

bool GXMotionCore::isMotionThread() { return tOnMotionThread; }

plat::RunLoop& GXMotionCore::getRunLoop() { return *instance()->runLoop_; }

bool GXMotionCore::isDaemon() { return instance()->daemon_; }

std::shared_ptr<GXSettings> GXMotionCore::getSettings() {
  static const std::shared_ptr<GXSettings> settings = []() -> std::shared_ptr<GXSettings> {
    // The name is compared here instead of asking isDaemon(). runMotionThread reads settings while
    // the creator is still inside instance(), and calling instance() at that point would wait for
    // an initialisation that itself waits for this thread.
    if (getProgramName() == "geofixd") return GXDaemonSettings::instance();
    return std::make_shared<GXSettings>(kSettingsDomain, false);
  }();
  return settings;
}

std::shared_ptr<GXSilo> GXMotionCore::getMainSilo() { return GXSilo::main(); }

std::string GXMotionCore::getProgramName() { return program_invocation_short_name; }

bool GXMotionCore::shouldLogSensorAscii() {
  GXMotionCore* core = instance();
  std::call_once(core->logSensorAsciiOnce_, [core] {
    getSettings()->get("LogSensorAscii", core->logSensorAscii_, -1);
    GXLOG("Generic", kGXLogStatus, "LogSensorAscii,%d\n", core->logSensorAscii_);
  });
  return core->logSensorAscii_ != 0;
}

bool GXMotionCore::setMotionThreadPriority(int priority) {
  bool applied = false;
  // pthread_self() has to be the motion thread, hence the hop. The return inside leaves only the
  // block, with applied still false.
  runSync([&] {
    int policy = 0;
    sched_param parameters{};
    int error = pthread_getschedparam(pthread_self(), &policy, &parameters);
    if (error != 0) {
      GXLOG_ERROR("Could not get scheduling parameters for motion thread, error = %d\n", error);
      return;
    }
    if (priority > 0) parameters.sched_priority = priority;
    applied = pthread_setschedparam(pthread_self(), policy, &parameters) == 0;
  });
  return applied;
}
