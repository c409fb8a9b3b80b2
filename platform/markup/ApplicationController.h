// plat::markup::ApplicationController: boots a markup application and
// takes over the window.
//
// start() (main thread) makes the navigation controller the window's root,
// loads the boot script the launch context names (BootScriptLoader), makes
// the heap, installs App, asks the delegate to prepare the script context
// (on the heap's queue), and runs the script. The script presents one
// document with App.presentDocument(text) (MarkupDocument); its menuItems
// become the tabs of a tab bar controller, the first child of the
// navigation controller's first screen, each screen made by the interface
// factory; then the delegate hears that launching finished. A failure is
// told once, on the main thread, as an error value of the domain
// kErrorDomain whose code is kErrorLoad (the script could not be had),
// kErrorScript (it failed, or presented nothing within kDocumentTimeout) or
// kErrorDocument (the document was refused).
//
// The script sees App.launchOptions (plain data) and
// App.presentDocument(text), which takes one document and refuses later
// ones, besides what the delegate installs.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/markup/LaunchContext.h"
#include "platform/status/Status.h"
#include "platform/value/Value.h"

namespace plat::ui {
class NavigationController;
class TabBarController;
class Window;
class ViewController;
}  // namespace plat::ui

namespace plat::markup {

class AppContext;
class ScriptGlobalObject;
struct MarkupDocument;

class ApplicationControllerDelegate {
 public:
  virtual ~ApplicationControllerDelegate() = default;
  // Heap queue, before the boot script runs.
  virtual void appContextEvaluateAppJavaScript(AppContext& context, ScriptGlobalObject& global) = 0;
  // Main thread.
  virtual void appControllerDidFinishLaunching(const ValueRef& options) = 0;
  virtual void appControllerDidFailWithError(const ValueRef& error) = 0;
};

class ApplicationController : public ApplicationControllerDelegate {
 public:
  static constexpr const char* kErrorDomain = "com.zarvo.markup";
  static constexpr int64_t kErrorLoad = 1;
  static constexpr int64_t kErrorScript = 3;
  static constexpr int64_t kErrorDocument = 4;
  static constexpr std::chrono::seconds kDocumentTimeout{10};

  // A null delegate makes the controller its own.
  ApplicationController(LaunchContext context, std::shared_ptr<ui::Window> window,
                        ApplicationControllerDelegate* delegate = nullptr);
  // A controller made before its launch context is known (a process-wide
  // one) gets it with setLaunchContext before start().
  explicit ApplicationController(ApplicationControllerDelegate* delegate);
  void setLaunchContext(LaunchContext context, std::shared_ptr<ui::Window> window);
  ~ApplicationController() override;
  ApplicationController(const ApplicationController&) = delete;
  ApplicationController& operator=(const ApplicationController&) = delete;

  void start();

  const LaunchContext& launchContext() const { return context_; }
  const std::shared_ptr<ui::NavigationController>& navigationController() const { return navigation_; }
  // The tab bar controller, once the document was presented.
  std::shared_ptr<ui::TabBarController> tabBarController() const;
  // Null until the boot script was loaded.
  const std::shared_ptr<AppContext>& appContext() const { return heap_; }
  bool hasFinishedLaunching() const { return finished_; }

  // The base's handlers, which a subclass's call first: nothing to add.
  void appContextEvaluateAppJavaScript(AppContext& context, ScriptGlobalObject& global) override;
  void appControllerDidFinishLaunching(const ValueRef& options) override;
  void appControllerDidFailWithError(const ValueRef& error) override;

 private:
  struct State;
  void scriptLoaded(std::string source, std::string name);
  void presentDocument(const MarkupDocument& document);
  void fail(int64_t code, std::string description);

  LaunchContext context_;
  std::shared_ptr<ui::Window> window_;
  ApplicationControllerDelegate* delegate_;
  std::shared_ptr<ui::NavigationController> navigation_;
  std::shared_ptr<AppContext> heap_;
  std::shared_ptr<State> state_;
  bool finished_ = false;
};

}  // namespace plat::markup
