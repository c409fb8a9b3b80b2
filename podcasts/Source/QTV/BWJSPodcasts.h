// BWJSPodcasts: the script object "podcasts": podcasts.subscribe({id,
// feedUrl}) re-enables a podcast the library knows by that feed URL or store
// id (nothing is downloaded), or else subscribes to the feed as the store's
// "pssf" location with the id's plain form. Only http(s) feeds are
// subscribed to from a script.
//
// Threads: subscribe runs on the caller's queue (the script heap's): it
// waits for the library's private-queue context to look the podcast up and
// re-enable it, and posts a new subscription to the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/markup/ScriptObject.h"
#include "platform/value/Value.h"

class BWJSPodcasts : public plat::markup::ScriptObject {
 public:
  // Exports subscribe:.
  explicit BWJSPodcasts(const std::shared_ptr<plat::markup::AppContext>& context);

  // The store lookup's item-identifier key.
  static constexpr const char* kItemIdentifierKey = "id";
  static constexpr const char* kFeedUrlKey = "feedUrl";
  static constexpr const char* kSubscribeLocation = "pssf";

  // What subscribe did.
  enum class Outcome { kNothing, kReenabled, kSubscribing };
  static Outcome subscribe(const plat::ValueRef& dictionary);

  // The identifier as a number: a number's 64-bit value, or text that reads
  // back identically after conversion to a 64-bit integer and back; none
  // for anything else.
  static std::optional<int64_t> storeIdentifier(const plat::ValueRef& value);
};
