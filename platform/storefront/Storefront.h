// plat::storefront: the store services' current storefront identifier and
// its change event, for a platform without store services.
//
// The identifier is the text under "StorefrontIdentifier" in the store's
// preferences domain "com.zarvo.storeservices" (user "mobile") under the
// platform root; none when the key is absent, empty or not a string, which is
// the default. A change of the identifier, by this process or by another one
// writing the domain's file, is announced to the observers (plat::prefs
// observers: a change in another process arrives on the main thread through
// the file watch); other writes to the domain are not.
//
// Thread-safe (the preferences store's lock).
//
//   auto id = plat::storefront::addChangeObserver([] { reread(); });
//   std::optional<std::string> front = plat::storefront::currentIdentifier();
//   plat::storefront::removeChangeObserver(id);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat::storefront {

constexpr const char* kDomain = "com.zarvo.storeservices";
constexpr const char* kKey = "StorefrontIdentifier";
constexpr const char* kUser = "mobile";

std::optional<std::string> currentIdentifier();

// Stores (or, with none, removes) the identifier and writes the domain out:
// what the store services do when the device's storefront changes. False for
// text that is not UTF-8, which leaves the identifier as it was.
bool setIdentifier(const std::optional<std::string>& identifier);

using ObserverId = uint64_t;
// 0 when the domain cannot be observed.
ObserverId addChangeObserver(std::function<void()> callback);
void removeChangeObserver(ObserverId observer);

}  // namespace plat::storefront
