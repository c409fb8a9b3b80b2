#include "platform/ui/InputCommands.h"

#include <charconv>
#include <cmath>

#include "platform/app/ControlServer.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

namespace {

constexpr char kPressUsage[] = "usage: press up|down|left|right|select|menu|playpause [hold]";
constexpr char kTapUsage[] = "usage: tap X Y";
constexpr double kLimit = 1e6;

bool coordinate(const ValueRef& v, double& out) {
  if (!v) return false;
  if (v->is(Kind::Number)) {
    if (!v->numberAs(out)) return false;
  } else if (v->is(Kind::String)) {
    const std::string& s = v->str();
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return false;
  } else {
    return false;
  }
  return std::isfinite(out) && std::abs(out) <= kLimit;
}

}  // namespace

StatusOr<Press> InputCommands::parsePress(const ValueRef& args) {
  if (!args || !args->is(Kind::Array) || args->size() < 1 || args->size() > 2) return invalidArgumentError(kPressUsage);
  const auto& e = args->elements();
  if (!e[0]->is(Kind::String)) return invalidArgumentError(kPressUsage);
  auto type = Press::typeNamed(e[0]->str());
  if (!type) return invalidArgumentError(kPressUsage);
  Press press{*type, false};
  if (e.size() == 2) {
    if (!e[1]->is(Kind::String) || e[1]->str() != "hold") return invalidArgumentError(kPressUsage);
    press.longPress = true;
  }
  return press;
}

StatusOr<image::Point> InputCommands::parseTap(const ValueRef& args) {
  image::Point p;
  if (!args || !args->is(Kind::Array) || args->size() != 2 || !coordinate(args->elements()[0], p.x) ||
      !coordinate(args->elements()[1], p.y))
    return invalidArgumentError(kTapUsage);
  return p;
}

ValueRef InputCommands::pressOnMainWindow(const Press& press) {
  const auto& window = Screen::main().window();
  const Window::PressResult r = window->sendPress(press);
  ViewRef focused = window->focusEngine().focusedView();
  return Value::dictionary({{"handled", Value::boolean(r.handled)},
                            {"focusMoved", Value::boolean(r.focusMoved)},
                            {"focused", focused ? Value::string(focused->className()) : Value::null()}});
}

void InputCommands::install() {
  using app::ControlServer;
  ControlServer::registerCommand("press", [](const ValueRef& args, ControlServer::Reply reply) {
    auto press = parsePress(args);
    if (!press.ok()) return reply(press.status());
    reply(pressOnMainWindow(*press));
  });
  ControlServer::registerCommand("tap", [](const ValueRef& args, ControlServer::Reply reply) {
    auto point = parseTap(args);
    if (!point.ok()) return reply(point.status());
    const auto& window = Screen::main().window();
    const double now = UIClock::now();
    ViewRef hit = window->sendTouch(Touch{Touch::Phase::kBegan, *point, now});
    window->sendTouch(Touch{Touch::Phase::kEnded, *point, now});
    reply(Value::dictionary({{"view", hit ? Value::string(hit->className()) : Value::null()}}));
  });
}

}  // namespace plat::ui
