/*
 * Hands a preset boot URL to a completion on a separate queue, and builds a launch context from
 * loose options.
 */
#include "platform/markup/StoreApplicationSetup.h"

#include "platform/dispatch/SerialQueue.h"

namespace plat::markup {

StoreApplicationSetup::StoreApplicationSetup(std::optional<std::string> defaultBootURL)
    : defaultBootURL_(std::move(defaultBootURL)) {}

void StoreApplicationSetup::obtainBootURL(std::function<void(const std::optional<std::string>&)> completion) const {
  // One queue for all setup objects, allocated and never freed, so static destruction at exit
  // leaves it alone.
  static auto& queue = *new std::shared_ptr<SerialQueue>(SerialQueue::create("com.zarvo.markup.setup"));
  // The URL is copied into the block, so the setup object may be gone when it runs.
  queue->async([url = defaultBootURL_, completion = std::move(completion)] { completion(url); });
}

LaunchContext StoreApplicationSetup::launchContext(const ValueRef& launchOptions, std::string bootURL) {
  LaunchContext c;
  c.launchOptions = launchOptions && launchOptions->is(Kind::Dictionary) ? launchOptions : Value::dictionary();
  c.bootURL = std::move(bootURL);
  return c;
}

}  // namespace plat::markup
