#include "platform/storefront/Storefront.h"

#include <memory>
#include <mutex>

#include "platform/prefs/Preferences.h"
#include "platform/value/Value.h"

namespace plat::storefront {

std::optional<std::string> currentIdentifier() {
  ValueRef value = prefs::copyValue(kDomain, kKey, kUser);
  if (!value || !value->is(Kind::String) || value->str().empty()) return std::nullopt;
  return value->str();
}

bool setIdentifier(const std::optional<std::string>& identifier) {
  ValueRef value;
  if (identifier) {
    value = Value::string(*identifier);
    // Not text (invalid UTF-8): refused, rather than taken as a removal.
    if (!value) return false;
  }
  const bool set = prefs::setValue(kDomain, kKey, value, kUser);
  return prefs::synchronize(kDomain, kUser) && set;
}

ObserverId addChangeObserver(std::function<void()> callback) {
  // Every write to the store's domain reaches a domain observer; only a new
  // identifier is a change of storefront.
  struct Seen {
    std::mutex mutex;
    std::optional<std::string> identifier;
  };
  auto seen = std::make_shared<Seen>();
  seen->identifier = currentIdentifier();
  return prefs::addObserver(kDomain, kUser, [seen, callback = std::move(callback)] {
    std::optional<std::string> now = currentIdentifier();
    {
      std::lock_guard lock(seen->mutex);
      if (now == seen->identifier) return;
      seen->identifier = std::move(now);
    }
    callback();
  });
}

void removeChangeObserver(ObserverId observer) { prefs::removeObserver(observer); }

}  // namespace plat::storefront
