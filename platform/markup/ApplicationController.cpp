/*
 * Runs a markup application's start as hops between the main thread and the script heap's queue.
 * start() fetches the script, scriptLoaded() evaluates it on a new heap, and what the script hands
 * to App comes back as either presentDocument() or fail(). Work that may run late holds a weak
 * reference to the shared State and reaches the controller through its owner field. The two flags
 * in State settle the outcome: the first one wins, and later failures are only logged.
 */
#include "platform/markup/ApplicationController.h"

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/markup/AppContext.h"
#include "platform/markup/BootScriptLoader.h"
#include "platform/markup/InterfaceFactory.h"
#include "platform/markup/MarkupDocument.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/markup/ScriptObject.h"
#include "platform/syslog/Syslog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace plat::markup {

// What the loader, the heap and the timer reach after the controller may be
// gone: they hold this, never the controller itself (main thread).
struct ApplicationController::State {
  // Set by the constructor and nulled by the destructor; callbacks test it after locking the
  // state, since a running callback can itself keep the state alive past the controller.
  ApplicationController* owner = nullptr;
  // Keeps the download alive until its completion resets it.
  std::shared_ptr<BootScriptLoader> loader;
  bool failed = false;
  bool presented = false;
};

namespace {

// The script's App: its launch options and the one document it presents.
class AppObject : public ScriptObject {
 public:
  using Presenter = std::function<void(StatusOr<MarkupDocument>)>;

  AppObject(const std::shared_ptr<AppContext>& context, ValueRef options, Presenter presenter)
      : ScriptObject(context), presenter_(std::move(presenter)) {
    setProperty("launchOptions", std::move(options));
    exportSelector("presentDocument:", [this](const ScriptArguments& a) -> StatusOr<ValueRef> {
      // taken_ is set only after the type check, so a call with a number may be followed by one
      // with text, while text that fails to parse has used up the only chance.
      if (taken_) return failedPreconditionError("a document was presented already");
      if (a.empty() || a[0].isFunction() || !a[0].value->is(Kind::String))
        return invalidArgumentError("the document is not text");
      taken_ = true;
      presenter_(MarkupDocument::parse(a[0].value->str()));
      return ValueRef();
    });
  }

 private:
  Presenter presenter_;
  bool taken_ = false;
};

// Gives the script the name it is evaluated under: "a/boot.js?v=2" is cut to "boot.js?v=2", then
// to "boot.js". With no slash, query or fragment, that step leaves the text whole.
std::string scriptName(const std::string& url) {
  const auto slash = url.find_last_of('/');
  std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
  return name.substr(0, name.find_first_of("?#"));
}

}  // namespace

ApplicationController::ApplicationController(LaunchContext context, std::shared_ptr<ui::Window> window,
                                             ApplicationControllerDelegate* delegate)
    : context_(std::move(context)),
      window_(std::move(window)),
      delegate_(delegate ? delegate : this),
      state_(std::make_shared<State>()) {
  // scriptLoaded() copies the options without a null test, so a missing dictionary is replaced
  // here and in setLaunchContext().
  if (!context_.launchOptions) context_.launchOptions = Value::dictionary();
  state_->owner = this;
  // The placeholder screen gives presentDocument() a front() to attach the tab bar to.
  navigation_ = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
}

ApplicationController::ApplicationController(ApplicationControllerDelegate* delegate)
    : ApplicationController(LaunchContext{}, nullptr, delegate) {}

void ApplicationController::setLaunchContext(LaunchContext context, std::shared_ptr<ui::Window> window) {
  context_ = std::move(context);
  if (!context_.launchOptions) context_.launchOptions = Value::dictionary();
  window_ = std::move(window);
}

ApplicationController::~ApplicationController() { state_->owner = nullptr; }

void ApplicationController::start() {
  if (window_) {
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
  }
  std::string resources;
  if (auto bundle = Bundle::main(); bundle.ok()) resources = (*bundle)->resourcePath();
  std::weak_ptr<State> weak = state_;
  const std::string url = context_.bootURL;
  // The loader queues its completion, even on an immediate refusal, so this assignment is done
  // before the lambda resets the field.
  state_->loader = BootScriptLoader::load(url, resources, [weak, url](StatusOr<std::string> source) {
    auto state = weak.lock();
    if (!state || !state->owner) return;
    state->loader.reset();
    if (!source.ok()) return state->owner->fail(kErrorLoad, source.status().message());
    state->owner->scriptLoaded(std::move(*source), scriptName(url));
  });
}

void ApplicationController::scriptLoaded(std::string source, std::string name) {
  heap_ = AppContext::create();
  if (!heap_) return fail(kErrorScript, "no script heap could be made");
  std::weak_ptr<State> weak = state_;
  // Carries an outcome from the heap's queue to the main thread, and drops it if the controller is
  // gone when its turn comes.
  auto onMain = [weak](std::function<void(ApplicationController&)> f) {
    SerialQueue::main()->async([weak, f = std::move(f)] {
      auto state = weak.lock();
      if (state && state->owner) f(*state->owner);
    });
  };
  // Set on the main queue before evaluation begins, so a script that never returns still ends in a
  // failure.
  SerialQueue::main()->after(kDocumentTimeout, [weak] {
    auto state = weak.lock();
    if (state && state->owner && !state->presented)
      state->owner->fail(kErrorScript, "the boot script presented no document within 10 s");
  });
  auto app = std::make_shared<AppObject>(heap_, context_.launchOptions->deepCopy(),
                                         [onMain](StatusOr<MarkupDocument> document) {
                                           if (!document.ok()) {
                                             std::string why = document.status().message();
                                             return onMain([why](ApplicationController& c) { c.fail(kErrorDocument, why); });
                                           }
                                           auto doc = std::make_shared<MarkupDocument>(std::move(*document));
                                           onMain([doc](ApplicationController& c) { c.presentDocument(*doc); });
                                         });
  ApplicationControllerDelegate* delegate = delegate_;
  heap_->evaluateAsync([app, delegate, onMain, source = std::move(source), name = std::move(name)](
                           ScriptGlobalObject& global) {
    if (Status s = global.setObject("App", app); !s.ok())
      return onMain([s](ApplicationController& c) { c.fail(kErrorScript, s.message()); });
    // App is in place by now and the script runs after, so the delegate's additions can build on
    // App and are there for the script's first line.
    delegate->appContextEvaluateAppJavaScript(global.appContext(), global);
    // A script that presents a document and then throws has queued the document first;
    // presentDocument() runs, and this failure is then only logged.
    if (Status s = global.appContext().evaluateScript(source, name); !s.ok())
      onMain([s](ApplicationController& c) { c.fail(kErrorScript, s.message()); });
  });
}

std::shared_ptr<ui::TabBarController> ApplicationController::tabBarController() const {
  const auto& screens = navigation_->viewControllers();
  if (screens.empty() || screens.front()->childViewControllers().empty()) return nullptr;
  return std::dynamic_pointer_cast<ui::TabBarController>(screens.front()->childViewControllers().front());
}

void ApplicationController::presentDocument(const MarkupDocument& document) {
  if (state_->failed || state_->presented) return;
  // Set before any screen is made, so a failure arriving from here on is no longer told as a
  // failed start.
  state_->presented = true;
  std::vector<ui::ViewControllerRef> tabs;
  for (const auto& item : document.menuItems)
    tabs.push_back(InterfaceFactory::shared().viewControllerForElement(item, nullptr));
  auto bar = std::make_shared<ui::TabBarController>(std::move(tabs));
  const ui::ViewControllerRef& first = navigation_->viewControllers().front();
  first->addChildViewController(bar);
  bar->view()->setFrame(first->view()->bounds());
  bar->view()->setAutoresizingMask(ui::autoresizing::kFlexibleWidth | ui::autoresizing::kFlexibleHeight);
  // The document comes after the first screen appeared: the tab bar, and
  // through it the selected tab, appears now, or its screens never load
  // what they show on appearing.
  const auto a = first->appearance();
  const bool shown = first->view()->window() &&
                     (a == ui::ViewController::Appearance::kAppeared || a == ui::ViewController::Appearance::kAppearing ||
                      a == ui::ViewController::Appearance::kAppearingAnimated);
  // Begin precedes the insertion and end follows it, both under the same flag, so the calls pair
  // up; with the first screen in no window, neither is sent.
  if (shown) bar->beginAppearanceTransition(true, false);
  first->view()->addSubview(bar->view());
  bar->didMoveToParentViewController(first.get());
  if (shown) bar->endAppearanceTransition();
  // Set before the call, so a delegate that asks hasFinishedLaunching() from its handler gets
  // true.
  finished_ = true;
  delegate_->appControllerDidFinishLaunching(context_.launchOptions);
}

// If the script fails after 2 s, the delegate is told then; the 10 s timer still fires, but its
// call here only writes a log line.
void ApplicationController::fail(int64_t code, std::string description) {
  if (state_->failed || state_->presented) {
    syslog::write(syslog::kError, "markup: after the start: " + description);
    return;
  }
  state_->failed = true;
  syslog::write(syslog::kError, "markup: the application did not start (" + std::to_string(code) + "): " + description);
  delegate_->appControllerDidFailWithError(Value::error(kErrorDomain, code, std::move(description)));
}

// With no delegate and no overriding subclass, an outcome shows only in hasFinishedLaunching() and
// the log.
void ApplicationController::appContextEvaluateAppJavaScript(AppContext&, ScriptGlobalObject&) {}
void ApplicationController::appControllerDidFinishLaunching(const ValueRef&) {}
void ApplicationController::appControllerDidFailWithError(const ValueRef&) {}

}  // namespace plat::markup
