// plat::app::ApplicationDelegate: what an application hears of its life.
//
// Every call runs on the main thread, in the order of the application's
// phases (Application.h): willFinishLaunching, didFinishLaunching,
// didBecomeActive; then willResignActive and didEnterBackground when it goes
// to the background, willEnterForeground and didBecomeActive when it comes
// back; openURL when asked to open a URL; handleEventsForBackgroundURLSession
// on a background session's wake-up; willTerminate last. The defaults do
// nothing (openURL opens nothing).
#pragma once

#include <functional>
#include <string>

#include "platform/value/Value.h"

namespace plat::app {

class Application;

enum class FetchResult : int;  // Application.h

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // `options` is a dictionary (maybe empty) of what the launch was for.
  virtual bool willFinishLaunching(Application& app, const ValueRef& options);
  virtual bool didFinishLaunching(Application& app, const ValueRef& options);
  virtual void didBecomeActive(Application& app);
  virtual void willResignActive(Application& app);
  virtual void didEnterBackground(Application& app);
  virtual void willEnterForeground(Application& app);
  virtual void willTerminate(Application& app);
  // Whether the URL was opened.
  virtual bool openURL(Application& app, const std::string& url, const ValueRef& options);
  // A wake-up for the background URL session with this identifier: the
  // delegate hands the handler to that session's owner, which calls it once
  // the session's events are delivered. Whether an owner took it (the default
  // takes none and calls the handler at once).
  virtual bool handleEventsForBackgroundURLSession(Application& app, const std::string& identifier,
                                                   std::function<void()> completionHandler);
  // A background fetch: the delegate fetches what is new and calls the
  // handler once with the outcome (the default has nothing: no data).
  virtual void performFetch(Application& app, std::function<void(FetchResult)> completionHandler);
};

}  // namespace plat::app
