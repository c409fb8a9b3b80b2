// plat::markup::ScriptArgument: one argument of a script's call to a native
// method: plain data, or a script function kept alive as a ManagedValue.
// undefined and null arrive as a null value.
#pragma once

#include <memory>
#include <vector>

#include "platform/value/Value.h"

namespace plat::markup {

class ManagedValue;

struct ScriptArgument {
  ValueRef value;                          // never null; Null for functions too
  std::shared_ptr<ManagedValue> function;  // set for a script function

  bool isFunction() const { return function != nullptr; }
  bool isNull() const { return !function && value->is(Kind::Null); }
};

using ScriptArguments = std::vector<ScriptArgument>;

}  // namespace plat::markup
