/*
 * Collects what a native object shows to scripts: its exported methods, with selector and derived
 * script name, and its plain properties.
 */
#include "platform/markup/ScriptObject.h"

#include <algorithm>

namespace plat::markup {

ScriptObject::ScriptObject(const std::shared_ptr<AppContext>& context) : context_(context) {}
ScriptObject::~ScriptObject() = default;

std::string ScriptObject::scriptName(std::string_view selector) {
  std::string name(selector);
  name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
  return name;
}

void ScriptObject::exportSelector(std::string_view selector, Method method) {
  // Entries keep the order of export; selectors that differ only in colons, such as a: and a::,
  // make two entries with the same scriptName.
  exports_.push_back({std::string(selector), scriptName(selector), std::move(method)});
}

void ScriptObject::setProperty(std::string name, ValueRef value) {
  properties_.emplace_back(std::move(name), std::move(value));
}

}  // namespace plat::markup
