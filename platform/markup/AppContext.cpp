#include "platform/markup/AppContext.h"

#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/dispatch/SerialQueue.h"
#include "platform/markup/ManagedValue.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/markup/ScriptObject.h"
#include "platform/markup/ScriptValueConverter.h"
#include "platform/syslog/Syslog.h"

namespace plat::markup {

namespace {

// Each block carries its size in front, so the heap's total can be kept.
constexpr size_t kHeader = alignof(std::max_align_t);

AppContext* contextOf(duk_context* ctx) {
  duk_memory_functions funcs;
  duk_get_memory_functions(ctx, &funcs);
  return static_cast<AppContext*>(funcs.udata);
}

struct ScriptSource {
  const char* text;
  size_t length;
  const char* name;
  size_t nameLength;
};

duk_ret_t compileAndRun(duk_context* ctx, void* udata) {
  const auto* s = static_cast<const ScriptSource*>(udata);
  duk_push_lstring(ctx, s->text, s->length);
  duk_push_lstring(ctx, s->name, s->nameLength);
  duk_compile(ctx, 0);
  duk_call(ctx, 0);
  return 0;
}

duk_ret_t removeBuiltIns(duk_context* ctx, void*) {
  // The engine's own object (garbage collection, encodings, debugging) is
  // no part of the scripts' world.
  duk_push_global_object(ctx);
  duk_del_prop_string(ctx, -1, "Duktape");
  duk_pop(ctx);
  return 0;
}

duk_ret_t stashFunction(duk_context* ctx, void* udata) {
  // Stack: the function.
  const auto slot = *static_cast<const uint64_t*>(udata);
  duk_push_heap_stash(ctx);
  duk_dup(ctx, -2);
  duk_put_prop_index(ctx, -2, duk_uarridx_t(slot));
  duk_pop(ctx);
  return 0;
}

// The native side of a script's call; every C++ object it makes ends
// before the trampoline may raise a script error. Answers 1 when a result
// was pushed, 0 for none, -1 with `error` set.
int invokeNative(duk_context* ctx, char* error, size_t errorSize) {
  auto fail = [&](const std::string& message) {
    std::snprintf(error, errorSize, "%s", message.c_str());
    return -1;
  };
  AppContext* context = contextOf(ctx);
  const AppContext::MethodSlot* slot = context->methodSlot(size_t(duk_get_current_magic(ctx)));
  if (!slot) return fail("no such native method");
  const ScriptObject::Export& e = slot->object->exports()[slot->method];
  const duk_idx_t n = duk_get_top(ctx);
  ScriptArguments arguments;
  arguments.reserve(size_t(n));
  for (duk_idx_t i = 0; i < n; ++i) {
    if (duk_is_function(ctx, i)) {
      uint64_t id = context->nextStashSlot();
      if (!duk_check_stack(ctx, 4)) return fail("the script stack is full");
      duk_dup(ctx, i);
      const bool stashed = duk_safe_call(ctx, stashFunction, &id, 1, 1) == DUK_EXEC_SUCCESS;
      duk_pop(ctx);
      if (!stashed) return fail("a callback could not be kept");
      arguments.push_back({Value::null(), std::make_shared<ManagedValue>(context->shared_from_this(), id)});
      continue;
    }
    StatusOr<ValueRef> v = ScriptValueConverter::toValue(ctx, i);
    if (!v.ok()) return fail(e.scriptName + ": argument " + std::to_string(i + 1) + ": " + v.status().message());
    arguments.push_back({*v, nullptr});
  }
  StatusOr<ValueRef> result = invalidArgumentError("no result");
  try {
    result = e.method(arguments);
  } catch (const std::exception& ex) {
    return fail(e.scriptName + ": " + ex.what());
  }
  if (!result.ok()) return fail(e.scriptName + ": " + result.status().message());
  if (!*result) return 0;
  if (Status s = ScriptValueConverter::push(ctx, **result); !s.ok()) return fail(e.scriptName + ": " + s.message());
  return 1;
}

duk_ret_t trampoline(duk_context* ctx) {
  char error[512];
  error[0] = '\0';
  const int pushed = invokeNative(ctx, error, sizeof error);
  if (pushed < 0) return duk_type_error(ctx, "%s", error);
  return pushed;
}

struct InstallRequest {
  AppContext* context;
  const std::shared_ptr<ScriptObject>* object;
  const char* name;
  size_t nameLength;
  const char* error = nullptr;
};

duk_ret_t installObject(duk_context* ctx, void* udata) {
  auto* r = static_cast<InstallRequest*>(udata);
  duk_push_global_object(ctx);
  duk_push_object(ctx);
  const auto& exports = (*r->object)->exports();
  for (size_t i = 0; i < exports.size(); ++i) {
    const size_t index = r->context->addMethodSlot({*r->object, i});
    if (index > 0x7fff) {
      r->error = "too many native methods";
      return 0;
    }
    duk_push_c_function(ctx, trampoline, DUK_VARARGS);
    duk_set_magic(ctx, -1, duk_int_t(index));
    duk_put_prop_lstring(ctx, -2, exports[i].scriptName.data(), exports[i].scriptName.size());
  }
  for (const auto& [key, value] : (*r->object)->properties()) {
    if (!ScriptValueConverter::push(ctx, *value).ok()) {
      r->error = "a property that is not plain data";
      return 0;
    }
    duk_put_prop_lstring(ctx, -2, key.data(), key.size());
  }
  duk_put_prop_lstring(ctx, -2, r->name, r->nameLength);
  duk_pop(ctx);
  return 0;
}

struct ValueRequest {
  const Value* value;
  const char* name;
  size_t nameLength;
  bool pushed = false;
};

duk_ret_t installValue(duk_context* ctx, void* udata) {
  auto* r = static_cast<ValueRequest*>(udata);
  duk_push_global_object(ctx);
  if (!ScriptValueConverter::push(ctx, *r->value).ok()) return 0;
  r->pushed = true;
  duk_put_prop_lstring(ctx, -2, r->name, r->nameLength);
  duk_pop(ctx);
  return 0;
}

std::string popError(duk_context* ctx) {
  std::string message = duk_safe_to_string(ctx, -1);
  duk_pop(ctx);
  return message;
}

}  // namespace

std::shared_ptr<AppContext> AppContext::create(std::string label) {
  std::shared_ptr<AppContext> c(new AppContext(SerialQueue::create(std::move(label))));
  c->ctx_ = duk_create_heap(allocate, reallocate, release, c.get(), fatal);
  if (!c->ctx_) return nullptr;
  c->global_ = std::make_unique<ScriptGlobalObject>(*c);
  if (duk_safe_call(c->ctx_, removeBuiltIns, nullptr, 0, 1) != DUK_EXEC_SUCCESS) return nullptr;
  duk_pop(c->ctx_);
  return c;
}

AppContext::AppContext(std::shared_ptr<SerialQueue> queue) : queue_(std::move(queue)) {}

AppContext::~AppContext() {
  // The objects go first: what they hold may call back into the heap's
  // bookkeeping, never into the heap itself.
  methods_.clear();
  if (ctx_) duk_destroy_heap(ctx_);
}

bool AppContext::isCurrent() const { return queue_->isCurrent(); }

bool AppContext::evaluate(const Task& task) {
  if (isCurrent()) {
    task(*global_);
    return true;
  }
  if (SerialQueue::main()->isCurrent()) {
    plat::syslog::write(plat::syslog::kError, "markup: the main thread never waits on the script heap");
    return false;
  }
  queue_->sync([&] { task(*global_); });
  return true;
}

void AppContext::evaluateAsync(Task task, std::function<void(bool)> completion) {
  queue_->async([self = shared_from_this(), task = std::move(task), completion = std::move(completion)] {
    task(*self->global_);
    if (completion) completion(true);
  });
}

Status AppContext::evaluateScript(std::string_view source, std::string_view fileName) {
  if (!duk_check_stack(ctx_, 4)) return resourceExhaustedError("the script stack is full");
  ScriptSource s{source.data(), source.size(), fileName.data(), fileName.size()};
  if (duk_safe_call(ctx_, compileAndRun, &s, 0, 1) != DUK_EXEC_SUCCESS)
    return invalidArgumentError(std::string(fileName) + ": " + popError(ctx_));
  duk_pop(ctx_);
  return Status();
}

size_t AppContext::addMethodSlot(MethodSlot slot) {
  methods_.push_back(std::move(slot));
  return methods_.size() - 1;
}

const AppContext::MethodSlot* AppContext::methodSlot(size_t index) const {
  return index < methods_.size() ? &methods_[index] : nullptr;
}

void* AppContext::allocate(void* udata, size_t size) {
  auto* self = static_cast<AppContext*>(udata);
  if (size == 0) return nullptr;
  if (size > kMaxHeapBytes || self->heapBytes_ + size > kMaxHeapBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  self->heapBytes_ += size;
  return block + kHeader;
}

void* AppContext::reallocate(void* udata, void* ptr, size_t size) {
  auto* self = static_cast<AppContext*>(udata);
  if (!ptr) return allocate(udata, size);
  if (size == 0) {
    release(udata, ptr);
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  if (size > old && self->heapBytes_ - old + size > kMaxHeapBytes) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  self->heapBytes_ = self->heapBytes_ - old + size;
  return grown + kHeader;
}

void AppContext::release(void* udata, void* ptr) {
  if (!ptr) return;
  auto* self = static_cast<AppContext*>(udata);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  self->heapBytes_ -= old;
  std::free(block);
}

void AppContext::fatal(void*, const char* message) {
  // The engine's state is lost past this point: it may not return.
  plat::syslog::write(plat::syslog::kError, std::string("markup: fatal script engine error: ") + (message ? message : ""));
  std::abort();
}

// ScriptGlobalObject

Status ScriptGlobalObject::setObject(std::string_view name, const std::shared_ptr<ScriptObject>& object) {
  duk_context* ctx = context_.scriptContext();
  if (!object) return invalidArgumentError("no object");
  InstallRequest r{&context_, &object, name.data(), name.size()};
  if (!duk_check_stack(ctx, 8)) return resourceExhaustedError("the script stack is full");
  if (duk_safe_call(ctx, installObject, &r, 0, 1) != DUK_EXEC_SUCCESS)
    return resourceExhaustedError(std::string(name) + ": " + popError(ctx));
  duk_pop(ctx);
  if (r.error) return invalidArgumentError(std::string(name) + ": " + r.error);
  return Status();
}

Status ScriptGlobalObject::setValue(std::string_view name, const Value& value) {
  duk_context* ctx = context_.scriptContext();
  ValueRequest r{&value, name.data(), name.size()};
  if (!duk_check_stack(ctx, 8)) return resourceExhaustedError("the script stack is full");
  if (duk_safe_call(ctx, installValue, &r, 0, 1) != DUK_EXEC_SUCCESS)
    return resourceExhaustedError(std::string(name) + ": " + popError(ctx));
  duk_pop(ctx);
  if (!r.pushed) return invalidArgumentError(std::string(name) + ": not plain data within the limits");
  return Status();
}

std::shared_ptr<AppContext> ScriptGlobalObject::sharedAppContext() { return context_.shared_from_this(); }

// ManagedValue

ManagedValue::~ManagedValue() {
  auto context = context_.lock();
  if (!context) return;
  const uint64_t slot = slot_;
  auto drop = [slot](duk_context* ctx) {
    if (!duk_check_stack(ctx, 2)) return;
    duk_push_heap_stash(ctx);
    duk_del_prop_index(ctx, -1, duk_uarridx_t(slot));
    duk_pop(ctx);
  };
  if (context->isCurrent()) {
    drop(context->scriptContext());
    return;
  }
  context->queue()->async([context, drop] { drop(context->scriptContext()); });
}

StatusOr<ValueRef> ManagedValue::call(const std::vector<ValueRef>& arguments) const {
  auto context = context_.lock();
  if (!context) return failedPreconditionError("the script heap is gone");
  duk_context* ctx = context->scriptContext();
  if (!duk_check_stack(ctx, duk_idx_t(arguments.size() + 4))) return resourceExhaustedError("the script stack is full");
  const duk_idx_t base = duk_get_top(ctx);
  duk_push_heap_stash(ctx);
  duk_get_prop_index(ctx, -1, duk_uarridx_t(slot_));
  duk_remove(ctx, -2);
  if (!duk_is_function(ctx, -1)) {
    duk_set_top(ctx, base);
    return failedPreconditionError("the callback is gone");
  }
  for (const auto& a : arguments) {
    if (Status s = ScriptValueConverter::push(ctx, a ? *a : *Value::null()); !s.ok()) {
      duk_set_top(ctx, base);
      return s;
    }
  }
  if (duk_pcall(ctx, duk_idx_t(arguments.size())) != DUK_EXEC_SUCCESS)
    return invalidArgumentError("the callback failed: " + popError(ctx));
  StatusOr<ValueRef> result = ScriptValueConverter::toValue(ctx, -1);
  duk_set_top(ctx, base);
  return result;
}

void ManagedValue::callAsync(std::vector<ValueRef> arguments, std::function<void(const StatusOr<ValueRef>&)> done) const {
  auto context = context_.lock();
  if (!context) return;
  // The call holds its value: a caller may drop it at once.
  context->evaluateAsync([self = shared_from_this(), arguments = std::move(arguments),
                          done = std::move(done)](ScriptGlobalObject&) {
    StatusOr<ValueRef> result = self->call(arguments);
    if (!result.ok()) plat::syslog::write(plat::syslog::kError, "markup: " + result.status().message());
    if (done) done(result);
  });
}

}  // namespace plat::markup
