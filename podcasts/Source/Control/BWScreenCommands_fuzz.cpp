// Feeds show the arguments as the control socket receives them: any JSON (or
// none), against two named screens on a root navigation controller in the
// main window: "empty" takes no argument, "titled" exactly one, non-empty.
// No input may crash it; a refusal always says why and pushes nothing, and
// an accepted name pushes exactly one screen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/json/Json.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

namespace {

const std::shared_ptr<plat::ui::NavigationController>& fuzzRoot() {
  static auto& root = *new std::shared_ptr<plat::ui::NavigationController>([] {
    plat::ui::UIClock::setInstant(true);
    auto nav = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
    const auto& window = plat::ui::Screen::main().window();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    BWTVApplicationController::shared().setRootViewController(nav);
    BWScreenCommands::registerScreen("empty", [](const std::vector<std::string>& args)
                                                  -> plat::StatusOr<plat::ui::ViewControllerRef> {
      if (!args.empty()) return plat::invalidArgumentError("usage: show empty");
      return std::make_shared<plat::ui::ViewController>();
    });
    BWScreenCommands::registerScreen("titled", [](const std::vector<std::string>& args)
                                                   -> plat::StatusOr<plat::ui::ViewControllerRef> {
      if (args.size() != 1 || args[0].empty()) return plat::invalidArgumentError("usage: show titled TITLE");
      auto c = std::make_shared<plat::ui::ViewController>();
      c->setTitle(args[0]);
      return c;
    });
    return nav;
  }());
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& root = fuzzRoot();
  auto args = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const plat::ValueRef v = args.ok() ? *args : nullptr;
  auto words = BWScreenCommands::parseArguments(v);
  auto shown = BWScreenCommands::show(v);
  if (!shown.ok() && shown.status().message().empty()) __builtin_trap();
  if (!words.ok() && shown.ok()) __builtin_trap();
  const size_t depth = root->viewControllers().size();
  const bool pushed = shown.ok() && (*shown)->is(plat::Kind::String);
  if (depth != (pushed ? 2u : 1u)) __builtin_trap();
  if (shown.ok() && !pushed && (*shown)->size() != 2) __builtin_trap();  // the two names
  if (pushed) root->popToRootViewController(false);
  return 0;
}
