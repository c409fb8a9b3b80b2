#include "platform/storefront/Storefront.h"

#include "platform/prefs/Preferences.h"
#include "platform/value/Value.h"

namespace plat::storefront {

std::optional<std::string> currentIdentifier() {
  ValueRef value = prefs::copyValue(kDomain, kKey, kUser);
  if (!value || !value->is(Kind::String) || value->str().empty()) return std::nullopt;
  return value->str();
}

bool setIdentifier(const std::optional<std::string>& identifier) {
  const bool set = prefs::setValue(kDomain, kKey, identifier ? Value::string(*identifier) : nullptr, kUser);
  return prefs::synchronize(kDomain, kUser) && set;
}

ObserverId addChangeObserver(std::function<void()> callback) {
  return prefs::addObserver(kDomain, kUser, std::move(callback));
}

void removeChangeObserver(ObserverId observer) { prefs::removeObserver(observer); }

}  // namespace plat::storefront
