#include "platform/ui/AlertCommands.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/app/ControlServer.h"
#include "platform/ui/AlertCenter.h"

namespace plat::ui {

namespace {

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

void AlertCommands::install() {
  app::ControlServer::registerCommand("alerts", [](const ValueRef&, app::ControlServer::Reply reply) {
    reply(AlertCenter::shared().list());
  });
  app::ControlServer::registerCommand("answer-alert", [](const ValueRef& args, app::ControlServer::Reply reply) {
    uint64_t id = 0, action = 0;
    if (!args || args->size() < 2 || !parseNumber(args->elements()[0], id) || !parseNumber(args->elements()[1], action)) {
      reply(invalidArgumentError("usage: answer-alert ID N [TEXT...]"));
      return;
    }
    std::vector<std::string> texts;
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
