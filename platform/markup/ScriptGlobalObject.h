// plat::markup::ScriptGlobalObject: the heap's global object, as far as the
// application may change it: native objects and plain values by name.
// Heap queue only.
#pragma once

#include <memory>
#include <string_view>

#include "platform/status/Status.h"
#include "platform/value/Value.h"

namespace plat::markup {

class AppContext;
class ScriptObject;

class ScriptGlobalObject {
 public:
  explicit ScriptGlobalObject(AppContext& context) : context_(context) {}

  // The object's exported methods and properties under `name`; replaces
  // what was there.
  Status setObject(std::string_view name, const std::shared_ptr<ScriptObject>& object);
  Status setValue(std::string_view name, const Value& value);
  AppContext& appContext() { return context_; }
  std::shared_ptr<AppContext> sharedAppContext();

 private:
  AppContext& context_;
};

}  // namespace plat::markup
