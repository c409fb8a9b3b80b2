// plat::markup::StoreScriptObject: the store object's base. Scripts call
// playMedia(request, callback); a subclass overrides playMedia with the
// request (plain data) and the callback (null when none was given). The
// base plays nothing and calls back with no argument.
#pragma once

#include <memory>

#include "platform/markup/ManagedValue.h"
#include "platform/markup/ScriptObject.h"

namespace plat::markup {

class StoreScriptObject : public ScriptObject {
 public:
  explicit StoreScriptObject(const std::shared_ptr<AppContext>& context);

  virtual void playMedia(const ValueRef& request, const std::shared_ptr<ManagedValue>& callback);
};

}  // namespace plat::markup
