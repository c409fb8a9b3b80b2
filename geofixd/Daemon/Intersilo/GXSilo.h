// GXSilo: the execution context of a service.
//
// A silo is a named serial context: every piece of code that belongs to one
// service runs in its silo, one task at a time. Other silos reach it only by
// queueing tasks into it (directly, or through a GXIntersiloProxy).
//
// Guarantees of every concrete silo (GXDispatchSilo is the one in use):
// - Tasks queued with async() run in the order they were queued, never two at
//   a time. A task sees every effect of the tasks queued before it.
// - afterIntervalAsync(d, f) queues f when d seconds have passed on the
//   monotonic clock (which does not advance while the machine sleeps); d <= 0
//   queues f at once, so it runs after the tasks already queued.
// - sync(f) queues f and blocks the caller until f has run. Calling sync on
//   the silo one is running in, or on a silo that is itself waiting (directly
//   or through a chain of sync calls) for the caller, stops the process with
//   a message naming both silos; it never hangs.
// - Nothing created by one task outlives it because of the silo: the silo
//   drops its copy of a task's callback as soon as the task has run.
//
// Silos are compared by identity, never by identifier (two silos may share a
// name). A "copy" of a silo is the same silo: hold it through shared_ptr; the
// address serves as a key of maps.
//
// The base class is abstract: its operations stop the process with the
// assertion path (file and line) when a subclass does not provide them.
//
// Example:
//   auto silo = GXDispatchSilo::create("GXTimeManagerSilo");
//   silo->async([] { /* runs in GXTimeManagerSilo */ });
//   int n = 0;
//   silo->sync([&] { n = 1; });   // from outside the silo only
//   GXSilo::main()->assertOutside();
#pragma once

#include <functional>
#include <memory>
#include <string>

class GXTimer;

class GXSilo : public std::enable_shared_from_this<GXSilo> {
 public:
  explicit GXSilo(std::string identifier) : identifier_(std::move(identifier)) {}
  virtual ~GXSilo() = default;
  GXSilo(const GXSilo&) = delete;
  GXSilo& operator=(const GXSilo&) = delete;

  // The silo's name; not unique.
  const std::string& identifier() const { return identifier_; }

  // "GXSilo: <identifier>"; subclasses describe their queue instead.
  virtual std::string debugDescription() const;

  // Stop the process unless (assertInside) or if (assertOutside) the caller
  // runs inside this silo. isInside answers the same question.
  virtual void assertInside() const;
  virtual void assertOutside() const;
  virtual bool isInside() const;

  // Queue a task; returns at once.
  virtual void async(std::function<void()> block);
  // For a thread that must not wait (the reactor's, handing over I/O
  // events): runs the task at once on the calling thread inside the silo
  // when the silo is idle, otherwise queues it as async does. Never blocks.
  virtual void runHereOrAsync(std::function<void()> block);
  // Queues a task as async does; for the calls a publication makes last,
  // from a task of a silo on the shared worker pool, the queueing happens
  // when that task ends, and an idle silo then runs it on the same thread
  // (no wake-up of another). Order is that of an async at the task's end;
  // a sync or afterIntervalAsync on the thread queues it first.
  virtual void asyncAfterCurrentTask(std::function<void()> block);
  // Queue a task and wait until it has run. Never from inside this silo.
  virtual void sync(const std::function<void()>& block);
  // Queue a task after `seconds` (monotonic); <= 0 queues at once.
  virtual void afterIntervalAsync(double seconds, std::function<void()> block);
  // A new unarmed timer whose handler runs in this silo; owned by the caller.
  virtual std::shared_ptr<GXTimer> newTimer();

  // Marks the calling thread as one that never waits on a silo (a thread
  // whose callers wait on it, such as the motion thread): sync() from it is
  // a broken invariant and stops the process naming the thread and the silo.
  // `name` must outlive the thread. threadNeverWaits() is that name, or null.
  static void markThreadNeverWaits(const char* name);
  static const char* threadNeverWaits();

  // The process-wide main silo "MainSilo", whose tasks run on the main thread
  // (the thread that runs the daemon run loop). Made on the first call,
  // exactly once even when several threads race, and kept for the life of the
  // process.
  static std::shared_ptr<GXSilo> main();

  // While one is alive on a thread, the tasks that thread queues with async()
  // are held and, when the outermost one ends, each silo's tasks are queued
  // as one task that runs them in order (with asyncAfterCurrentTask): a
  // publication to a hundred clients of one silo wakes that silo once, not a
  // hundred times, and on a pool thread not at all when that silo is idle.
  // Order per silo is kept; a sync() or afterIntervalAsync() on the thread
  // first queues what is held, so it still sees every task queued before it.
  class AsyncBatch {
   public:
    AsyncBatch();
    ~AsyncBatch();
    AsyncBatch(const AsyncBatch&) = delete;
    AsyncBatch& operator=(const AsyncBatch&) = delete;

    // For silos: true when `block` was held for `silo` (it is moved from).
    static bool hold(GXSilo& silo, std::function<void()>& block);
    // The last task this thread holds for `silo`, or null (no batch, or
    // nothing held for it); a caller may add to it in place, since nothing
    // else was queued for that silo after it.
    static std::function<void()>* lastHeld(const std::weak_ptr<GXSilo>& silo);
    // For silos: queues at once whatever the thread holds or handed over.
    static void release();

   private:
    static void releaseHeld(bool atOnce);
  };

 private:
  std::string identifier_;
};
