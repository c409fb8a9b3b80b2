/*
 * Gives the answers a delegate inherits for calls it does not override: both launch steps return
 * true, a URL is reported as not opened, and the phase changes pass without effect. The two calls
 * that carry a completion handler run it before they return, so a caller waiting for the
 * completion is not left hanging.
 */
#include "platform/app/ApplicationDelegate.h"

#include "platform/app/Application.h"

namespace plat::app {

bool ApplicationDelegate::willFinishLaunching(Application&, const ValueRef&) { return true; }
bool ApplicationDelegate::didFinishLaunching(Application&, const ValueRef&) { return true; }
void ApplicationDelegate::didBecomeActive(Application&) {}
void ApplicationDelegate::willResignActive(Application&) {}
void ApplicationDelegate::didEnterBackground(Application&) {}
void ApplicationDelegate::willEnterForeground(Application&) {}
void ApplicationDelegate::willTerminate(Application&) {}
bool ApplicationDelegate::openURL(Application&, const std::string&, const ValueRef&) { return false; }

// Calling an empty std::function throws, hence the test before the call.
void ApplicationDelegate::performFetch(Application&, std::function<void(FetchResult)> completionHandler) {
  if (completionHandler) completionHandler(FetchResult::kNoData);
}

bool ApplicationDelegate::handleEventsForBackgroundURLSession(Application&, const std::string&,
                                                              std::function<void()> completionHandler) {
  if (completionHandler) completionHandler();
  return false;
}

}  // namespace plat::app
