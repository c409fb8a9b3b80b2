/*
 * Puts alert listing and answering on the control socket, for the server and for the client. The
 * server handlers check their arguments and pass them to the shared AlertCenter. The client's
 * filter first asks the application for its pending alerts, then rebuilds the argument list
 * against the matching alert's fields, reading each secure text from the terminal. Both sides read
 * IDs and action numbers through one parser, which takes JSON numbers and decimal strings alike.
 */
#include "platform/ui/AlertCommands.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlServer.h"
#include "platform/ui/AlertCenter.h"

namespace plat::ui {

namespace {

// Takes a whole decimal string or a number that is not negative. "12x", "-1", "" and values past
// 64 bits return false, but `out` may already be written ("12x" leaves 12), so use it only after
// true.
bool parseNumber(const ValueRef& v, uint64_t& out) {
  if (!v) return false;
  if (v->is(Kind::Number)) {
    int64_t n = 0;
    if (!v->numberAs(n) || n < 0) return false;
    out = static_cast<uint64_t>(n);
    return true;
  }
  if (!v->is(Kind::String)) return false;
  const std::string& s = v->str();
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

}  // namespace

StatusOr<std::string> AlertCommands::readSecretLine(const std::string& terminal, const std::string& prompt) {
  // O_NOCTTY keeps the opened terminal from becoming the process's controlling one.
  const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failedPreconditionError("a secure field is typed at a terminal (" + terminal + ")");
  termios saved{};
  const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
  // Echo goes off before the prompt is written, so whoever waits for the prompt can type at once
  // without the text showing. A path that is no terminal is read as it is.
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSANOW, &quiet);
  }
  (void)!::write(fd, prompt.data(), prompt.size());
  std::string line;
  bool ended = false;
  // Only a newline completes the text. End of input, a read error or 4096 bytes without a newline
  // leave `ended` false, and the partial text is dropped as cancelled.
  for (char c; line.size() < 4096;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  // The settings come back on every way out of the loop. The newline after them stands in for the
  // user's own, which was not echoed.
  if (isTerminal) ::tcsetattr(fd, TCSANOW, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  if (!ended) return cancelledError("no text was typed");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

StatusOr<std::vector<std::string>> AlertCommands::answerArguments(const ValueRef& alerts,
                                                                  std::vector<std::string> args,
                                                                  const std::string& terminal) {
  uint64_t id = 0, action = 0;
  if (args.size() < 2 || !parseNumber(Value::string(args[0]), id) || !parseNumber(Value::string(args[1]), action) ||
      !alerts || !alerts->is(Kind::Array))
    return args;
  ValueRef alert;
  // The scan does not stop at a match, so the last alert listed with the ID counts.
  for (const ValueRef& a : alerts->elements()) {
    uint64_t listed = 0;
    if (a->is(Kind::Dictionary) && parseNumber(a->entry("id"), listed) && listed == id) alert = a;
  }
  ValueRef fields = alert ? alert->entry("fields") : nullptr;
  ValueRef actions = alert ? alert->entry("actions") : nullptr;
  if (!fields || !fields->is(Kind::Array) || !actions || !actions->is(Kind::Array)) return args;
  bool cancel = false;
  if (action < actions->size()) {
    ValueRef style = actions->elements()[action]->entry("style");
    cancel = style && style->is(Kind::String) && style->str() == "cancel";
  }
  auto isSecure = [](const ValueRef& field) {
    ValueRef secure = field->entry("secure");
    return secure && secure->is(Kind::Boolean) && secure->boolValue();
  };
  size_t plain = 0;
  for (const ValueRef& field : fields->elements()) plain += isSecure(field) ? 0 : 1;
  // The early return above ensures two arguments, so the subtraction cannot wrap.
  if (args.size() - 2 > plain)
    return invalidArgumentError("answer-alert: texts on the command line are for the plain fields only; "
                                "secure fields are typed at the terminal");
  std::vector<std::string> out = {args[0], args[1]};
  size_t given = 2;
  // Plain fields the command line leaves out are sent empty only where a
  // later field needs its place: trailing ones are left to the field's own text.
  size_t needed = out.size();
  // With fields Account (plain) and Password (secure), {ID, 1, "me"} grows to {ID, 1, "me", typed}
  // and `needed` ends at 4. With two plain fields and no texts, two empty strings are added but
  // `needed` stays 2, and the resize cuts them off.
  for (const ValueRef& field : fields->elements()) {
    if (!isSecure(field)) {
      const bool typed = given < args.size();
      out.push_back(typed ? args[given++] : std::string());
      if (typed) needed = out.size();
      continue;
    }
    // Counted before the push, so the secure text about to be added and any empty plain ones
    // before it are kept.
    needed = out.size() + 1;
    if (cancel) {
      out.emplace_back();
      continue;
    }
    // The field's own hint text ("Password") names it at the prompt.
    ValueRef hint = field->entry("placeholder");
    const bool named = hint && hint->is(Kind::String) && !hint->str().empty();
    auto typed = readSecretLine(terminal, (named ? hint->str() : std::string("Password")) + ": ");
    if (!typed.ok()) return std::move(typed).status();
    out.push_back(*std::move(typed));
  }
  out.resize(needed);
  return out;
}

void AlertCommands::installClient() {
  app::ControlClient::setArgumentFilter(
      "answer-alert", [](const std::string& socketName, std::vector<std::string> args) {
        // A separate request made before answer-alert is sent; if it fails, its status is returned
        // and nothing is prompted for.
        auto alerts = app::ControlClient::send(socketName, "alerts", {});
        if (!alerts.ok()) return StatusOr<std::vector<std::string>>(std::move(alerts).status());
        return answerArguments(*alerts, std::move(args));
      });
}

void AlertCommands::install() {
  app::ControlServer::registerCommand("alerts", [](const ValueRef& args, app::ControlServer::Reply reply) {
    if (!app::ControlServer::noArguments(args, "usage: alerts", reply)) return;
    reply(AlertCenter::shared().list());
  });
  app::ControlServer::registerCommand("answer-alert", [](const ValueRef& args, app::ControlServer::Reply reply) {
    uint64_t id = 0, action = 0;
    if (!args || args->size() < 2 || !parseNumber(args->elements()[0], id) || !parseNumber(args->elements()[1], action)) {
      reply(invalidArgumentError("usage: answer-alert ID N [TEXT...]"));
      return;
    }
    std::vector<std::string> texts;
    // The type of each text is checked before AlertCenter is called, so a bad one leaves the alert
    // unanswered.
    for (size_t i = 2; i < args->size(); ++i) {
      const ValueRef& t = args->elements()[i];
      if (!t->is(Kind::String)) {
        reply(invalidArgumentError("alert texts are text"));
        return;
      }
      texts.push_back(t->str());
    }
    Status s = AlertCenter::shared().answer(id, static_cast<size_t>(action), texts);
    if (!s.ok()) {
      reply(s);
      return;
    }
    reply(Value::boolean(true));
  });
}

}  // namespace plat::ui
