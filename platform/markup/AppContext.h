// plat::markup::AppContext: one script heap (Duktape, ES5) on its own serial
// queue, and the ways into it.
//
// Everything that touches the heap runs on the heap's queue. evaluate() runs
// a task there and returns once it ran: at once when already on the queue (a
// script's call into native code that presents a screen or plays), waiting
// from another queue; the main thread never waits on the heap, so there it
// is refused. evaluateAsync() queues a task (a call back into a script) and
// tells its completion, on the heap's queue, whether it ran.
//
// The heap has no I/O, timers or modules: only ECMAScript's built-ins and
// what the application installs (ScriptGlobalObject). Its memory is capped
// (kMaxHeapBytes); a script that needs more gets an error.
//
//   auto context = plat::markup::AppContext::create();
//   context->evaluateAsync([](plat::markup::ScriptGlobalObject& global) {
//     global.setObject("podcasts", std::make_shared<MyObject>(global.appContext()));
//   });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

struct duk_hthread;

namespace plat {
class SerialQueue;
}

namespace plat::markup {

class ScriptGlobalObject;
class ScriptObject;

class AppContext : public std::enable_shared_from_this<AppContext> {
 public:
  static constexpr size_t kMaxHeapBytes = 64u << 20;
  using Task = std::function<void(ScriptGlobalObject&)>;

  static std::shared_ptr<AppContext> create(std::string label = "com.zarvo.markup.heap");
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // See above; false when refused (on the main thread) or the heap is gone.
  bool evaluate(const Task& task);
  void evaluateAsync(Task task, std::function<void(bool ran)> completion = nullptr);
  bool isCurrent() const;
  const std::shared_ptr<SerialQueue>& queue() const { return queue_; }

  // Heap queue only. Compiles and runs a script; a syntax or uncaught error
  // comes back with the script's message.
  Status evaluateScript(std::string_view source, std::string_view fileName);
  ScriptGlobalObject& globalObject() { return *global_; }
  // The Duktape context, for this library's classes (heap queue only).
  duk_hthread* scriptContext() const { return ctx_; }

  // The native methods scripts can reach, by the index each function carries.
  struct MethodSlot {
    std::shared_ptr<ScriptObject> object;
    size_t method = 0;
  };
  size_t addMethodSlot(MethodSlot slot);
  const MethodSlot* methodSlot(size_t index) const;
  uint64_t nextStashSlot() { return ++stashSlots_; }
  size_t heapBytes() const { return heapBytes_; }

 private:
  explicit AppContext(std::shared_ptr<SerialQueue> queue);
  static void* allocate(void* udata, size_t size);
  static void* reallocate(void* udata, void* ptr, size_t size);
  static void release(void* udata, void* ptr);
  static void fatal(void* udata, const char* message);

  std::shared_ptr<SerialQueue> queue_;
  duk_hthread* ctx_ = nullptr;
  std::unique_ptr<ScriptGlobalObject> global_;
  std::vector<MethodSlot> methods_;
  uint64_t stashSlots_ = 0;
  size_t heapBytes_ = 0;
};

}  // namespace plat::markup
