// RWUPPBagContext: what the store's URL bag says of playback-position sync:
// the GET-all and PUT-all base URLs of the domain "com.zarvo.upp" (the
// ".com.zarvo.upp" keys, else "kvs-getall" and "kvs-putall"), whether
// "upp-disabled" switches it off, and the polling interval
// ("upp-polling-interval-secs", 1800 when none or 0).
//
// Loading asks the bag for the four values and completes once, on a queue
// of its own, with a context, or with none and the error of a failed
// fallback lookup (a first lookup's error is never kept). A missing or
// unreadable value leaves its field at the default.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/status/Status.h"
#include "platform/value/Value.h"

namespace plat {
class StoreURLBag;
}

class RWUPPBagContext {
 public:
  static constexpr const char* kDomain = "com.zarvo.upp";
  static constexpr double kDefaultPollingInterval = 1800;
  using Completion = std::function<void(std::shared_ptr<RWUPPBagContext> context, plat::Status error)>;

  static void loadBagContextFromURLBag(std::shared_ptr<plat::StoreURLBag> bag, Completion completion);
  static double defaultPollingInterval() { return kDefaultPollingInterval; }

  // A string that parses as an absolute URL.
  static std::optional<std::string> urlReading(const plat::ValueRef& value);
  // A number as it is; a string by the platform's reading of texts as booleans.
  static std::optional<bool> booleanReading(const plat::ValueRef& value);
  static std::optional<double> numberReading(const plat::ValueRef& value);

  const std::string& domain() const;
  const std::shared_ptr<plat::StoreURLBag>& bag() const { return bag_; }
  void setBag(std::shared_ptr<plat::StoreURLBag> bag) { bag_ = std::move(bag); }
  const std::optional<std::string>& baseURLForGETAll() const { return baseURLForGETAll_; }
  void setBaseURLForGETAll(std::optional<std::string> url) { baseURLForGETAll_ = std::move(url); }
  const std::optional<std::string>& baseURLForPUTAll() const { return baseURLForPUTAll_; }
  void setBaseURLForPUTAll(std::optional<std::string> url) { baseURLForPUTAll_ = std::move(url); }
  bool UPPDisabled() const { return UPPDisabled_; }
  double pollingInterval() const { return pollingInterval_ == 0 ? kDefaultPollingInterval : pollingInterval_; }
  void setPollingInterval(double seconds) { pollingInterval_ = seconds; }
  // The same bag and base URLs.
  std::shared_ptr<RWUPPBagContext> copy() const;

 private:
  std::shared_ptr<plat::StoreURLBag> bag_;
  std::optional<std::string> baseURLForGETAll_;
  std::optional<std::string> baseURLForPUTAll_;
  bool UPPDisabled_ = false;
  double pollingInterval_ = 0;
};
