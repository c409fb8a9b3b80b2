/*
 * Registers a playMedia method for scripts that sorts the raw arguments and forwards them to an
 * overridable C++ method.
 */
#include "platform/markup/StoreScriptObject.h"

namespace plat::markup {

StoreScriptObject::StoreScriptObject(const std::shared_ptr<AppContext>& context) : ScriptObject(context) {
  // Calls through this, so a subclass's override is reached; the lambda must not outlive the
  // object.
  exportSelector("playMedia::", [this](const ScriptArguments& a) -> StatusOr<ValueRef> {
    ValueRef request = a.empty() || a[0].isFunction() ? Value::null() : a[0].value;
    std::shared_ptr<ManagedValue> callback = a.size() > 1 ? a[1].function : nullptr;
    playMedia(request, callback);
    return ValueRef();
  });
}

void StoreScriptObject::playMedia(const ValueRef&, const std::shared_ptr<ManagedValue>& callback) {
  if (callback) callback->callAsync({});
}

}  // namespace plat::markup
