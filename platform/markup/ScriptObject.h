// plat::markup::ScriptObject: the base of native objects exported to
// scripts. A subclass exports each method under its selector; scripts call
// it by the selector without its colons ("playMedia::" is playMedia).
// Methods run on the heap's queue; what they ask of the main thread they
// post there, and answers go back by AppContext::evaluateAsync. A method's
// error status becomes a TypeError in the script.
//
//   class Greeter : public plat::markup::ScriptObject {
//    public:
//     explicit Greeter(std::shared_ptr<plat::markup::AppContext> c) : ScriptObject(std::move(c)) {
//       exportSelector("greet:", [](const plat::markup::ScriptArguments& a) { ... return plat::Value::null(); });
//     }
//   };
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/markup/ScriptArgument.h"
#include "platform/status/StatusOr.h"

namespace plat::markup {

class AppContext;

class ScriptObject {
 public:
  using Method = std::function<StatusOr<ValueRef>(const ScriptArguments&)>;
  struct Export {
    std::string selector;
    std::string scriptName;
    Method method;
  };

  explicit ScriptObject(const std::shared_ptr<AppContext>& context);
  virtual ~ScriptObject();

  // The heap holds its objects, so an object refers to its heap weakly;
  // null once the heap is gone.
  std::shared_ptr<AppContext> appContext() const { return context_.lock(); }
  const std::vector<Export>& exports() const { return exports_; }
  // Plain data properties the object shows besides its methods.
  const std::vector<std::pair<std::string, ValueRef>>& properties() const { return properties_; }

  // "playMedia::" -> "playMedia".
  static std::string scriptName(std::string_view selector);

 protected:
  void exportSelector(std::string_view selector, Method method);
  void setProperty(std::string name, ValueRef value);

 private:
  std::weak_ptr<AppContext> context_;
  std::vector<Export> exports_;
  std::vector<std::pair<std::string, ValueRef>> properties_;
};

}  // namespace plat::markup
