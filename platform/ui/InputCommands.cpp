/*
 * Turns argument lists from the control socket into presses, touches and text for the main window,
 * and answers with what became of them. Each handler registered by install runs its parser first,
 * and a refusal is sent back as the reply before any event goes out. Press, tap and type finish
 * inside their handler; a drag sends its first touch there and leaves the rest to dragStep, which
 * puts itself back on the main queue until it can reply. installClient works at the other end of
 * the socket, tagging text with its source for parseType to read.
 */
#include "platform/ui/InputCommands.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlServer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/AlertCommands.h"
#include "platform/ui/TextField.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

namespace {

constexpr char kPressUsage[] = "usage: press up|down|left|right|select|menu|playpause [hold]";
constexpr char kTapUsage[] = "usage: tap X Y";
constexpr char kDragUsage[] = "usage: drag X1 Y1 X2 Y2 [MS]";
constexpr char kTypeUsage[] = "usage: type [TEXT]";
constexpr int64_t kMaxDragMilliseconds = 10000;
// Sets how many steps a drag is cut into: 250 ms gives 250 / 16 = 15 steps, and dragStep spreads
// the remainder over them.
constexpr int64_t kStepMilliseconds = 16;
constexpr double kLimit = 1e6;

// Takes a number, or a string that is a number to its last character: "540.5" passes, "12px" does
// not. A refusal may still have written to out, so callers use it only after true.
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
  // from_chars also reads "nan" and "inf", so a successful parse is not enough; 1e7 is finite but
  // falls to the limit.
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
  // An unknown second word is refused rather than dropped, so ["menu", "twice"] does not turn into
  // a plain press.
  if (e.size() == 2) {
    if (!e[1]->is(Kind::String) || e[1]->str() != "hold") return invalidArgumentError(kPressUsage);
    press.longPress = true;
  }
  return press;
}

StatusOr<image::Point> InputCommands::parseTap(const ValueRef& args) {
  image::Point p;
  // The size test comes before the elements are indexed, and the chain stops at the first failure.
  if (!args || !args->is(Kind::Array) || args->size() != 2 || !coordinate(args->elements()[0], p.x) ||
      !coordinate(args->elements()[1], p.y))
    return invalidArgumentError(kTapUsage);
  return p;
}

StatusOr<InputCommands::Drag> InputCommands::parseDrag(const ValueRef& args) {
  Drag d;
  if (!args || !args->is(Kind::Array) || (args->size() != 4 && args->size() != 5)) return invalidArgumentError(kDragUsage);
  const auto& e = args->elements();
  if (!coordinate(e[0], d.from.x) || !coordinate(e[1], d.from.y) || !coordinate(e[2], d.to.x) ||
      !coordinate(e[3], d.to.y))
    return invalidArgumentError(kDragUsage);
  if (e.size() == 5) {
    double ms = 0;
    // coordinate alone would let -1, 1.5 and 20000 through. They are refused before the cast, so
    // the conversion to int64_t loses nothing.
    if (!coordinate(e[4], ms) || ms < 0 || ms > double(kMaxDragMilliseconds) || ms != std::floor(ms))
      return invalidArgumentError(kDragUsage);
    d.milliseconds = int64_t(ms);
  }
  return d;
}

StatusOr<InputCommands::Typed> InputCommands::parseType(const ValueRef& args) {
  if (!args || !args->is(Kind::Array) || args->size() != 2) return invalidArgumentError(kTypeUsage);
  const auto& e = args->elements();
  if (!e[0]->is(Kind::String) || !e[1]->is(Kind::String)) return invalidArgumentError(kTypeUsage);
  // The type handler decides by this tag whether a secure field may take the text, so a tag other
  // than these two is refused instead of being given a default.
  if (e[0]->str() != "argv" && e[0]->str() != "terminal") return invalidArgumentError(kTypeUsage);
  return Typed{e[0]->str() == "terminal", e[1]->str()};
}

void InputCommands::installClient() {
  // One argument is sent on as ["argv", TEXT]. With none, the text is read from /dev/tty, which is
  // the terminal even when standard input is redirected, and a failed read becomes the filter's
  // error.
  app::ControlClient::setArgumentFilter(
      "type", [](const std::string&, std::vector<std::string> args) -> StatusOr<std::vector<std::string>> {
        if (args.size() > 1) return invalidArgumentError(kTypeUsage);
        if (args.size() == 1) return std::vector<std::string>{"argv", args[0]};
        auto typed = AlertCommands::readSecretLine("/dev/tty", "Text: ");
        if (!typed.ok()) return typed.status();
        return std::vector<std::string>{"terminal", *typed};
      });
}

namespace {

// The drag's remaining steps, one a frame, the reply after the last. Each
// step is paced from the drag's start, so the last comes no sooner than MS
// after the first touch (a hold of MS is a hold of MS, whatever the frames).
void dragStep(const InputCommands::Drag& d, int64_t step, int64_t steps, double start,
              const app::ControlServer::Reply& reply) {
  // Step 3 of 15 in a 250 ms drag is due 250 * 3 / 15 = 50 ms after start. A late wake-up
  // therefore delays its own step without pushing back the later due times.
  const double due = start + double(d.milliseconds) * double(step) / double(steps) / 1000.0;
  if (const double early = due - UIClock::now(); early > 0) {
    // Rounded up, since cutting 0.4 ms down to 0 would wake the step before it is due. The lambda
    // copies everything it needs because the handler has returned by the time it runs.
    const auto wait = std::chrono::milliseconds(int64_t(std::ceil(early * 1000.0)));
    SerialQueue::main()->after(wait, [d, step, steps, start, reply] { dragStep(d, step, steps, start, reply); });
    return;
  }
  const auto& window = Screen::main().window();
  const double t = double(step) / double(steps);
  const image::Point p{d.from.x + (d.to.x - d.from.x) * t, d.from.y + (d.to.y - d.from.y) * t};
  window->sendTouch(Touch{Touch::Phase::kMoved, p, UIClock::now()});
  if (step >= steps) {
    ViewRef hit = window->sendTouch(Touch{Touch::Phase::kEnded, d.to, UIClock::now()});
    reply(Value::dictionary({{"view", hit ? Value::string(hit->className()) : Value::null()}}));
    return;
  }
  // No wait here: the next call checks its own due time, so steps that are already late follow at
  // once until the drag has caught up.
  dragStep(d, step + 1, steps, start, reply);
}

}  // namespace

ValueRef InputCommands::pressOnMainWindow(const Press& press) {
  const auto& window = Screen::main().window();
  const Window::PressResult r = window->sendPress(press);
  // Read after sendPress, so the answer names the view focused once the press has been handled.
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
    // Both touches share one point and one time, and the view in the answer is the one returned
    // for the first.
    ViewRef hit = window->sendTouch(Touch{Touch::Phase::kBegan, *point, now});
    window->sendTouch(Touch{Touch::Phase::kEnded, *point, now});
    reply(Value::dictionary({{"view", hit ? Value::string(hit->className()) : Value::null()}}));
  });
  ControlServer::registerCommand("drag", [](const ValueRef& args, ControlServer::Reply reply) {
    auto drag = parseDrag(args);
    if (!drag.ok()) return reply(drag.status());
    const double start = UIClock::now();
    Screen::main().window()->sendTouch(Touch{Touch::Phase::kBegan, drag->from, start});
    // A drag shorter than 16 ms divides to 0 steps, which dragStep would divide by; max turns it
    // into a single move straight to the end point.
    dragStep(*drag, 1, std::max<int64_t>(1, drag->milliseconds / kStepMilliseconds), start, reply);
  });
  ControlServer::registerCommand("type", [](const ValueRef& args, ControlServer::Reply reply) {
    auto typed = parseType(args);
    if (!typed.ok()) return reply(typed.status());
    // The cast gives null both when there is no first responder and when it is not a text field,
    // so both get the same refusal.
    auto* field = dynamic_cast<TextField*>(Screen::main().window()->firstResponder().get());
    if (!field) return reply(failedPreconditionError("no text field is being edited"));
    // A secret on a command line is visible to every user of the machine.
    if (field->isSecureTextEntry() && !typed->fromTerminal)
      return reply(invalidArgumentError("a secure field's text is typed at the terminal: type without TEXT"));
    if (!field->insertText(typed->text)) return reply(failedPreconditionError("the field refused the text"));
    reply(Value::boolean(true));
  });
}

}  // namespace plat::ui
