/*
 * Keeps one table from screen name to maker and answers the "show" command from it. install
 * registers the command and then lets each screen group add its makers. A request passes through
 * parseArguments, the table lookup and the maker, and the controller that comes back is pushed on
 * the root view controller. The table has no lock, so registering and showing must stay on one
 * thread.
 */
#include "podcasts/Source/Control/BWScreenCommands.h"

#include <map>

#include "platform/app/ControlServer.h"
#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Control/BWActionScreens.h"
#include "podcasts/Source/Control/BWEmptyStateScreens.h"
#include "podcasts/Source/Control/BWEpisodeListScreens.h"
#include "podcasts/Source/Control/BWPodcastListScreens.h"
#include "podcasts/Source/Control/BWSearchScreens.h"
#include "podcasts/Source/Control/BWStationScreens.h"
#include "podcasts/Source/Control/BWSettingsScreens.h"
#include "podcasts/Source/Control/BWTVEpisodeScreen.h"
#include "podcasts/Source/Control/BWTVRowsScreen.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

namespace {

// Built on first use and never destroyed, so it can be reached at any point of start-up or
// shutdown. The map's key order is what makes screenNames sorted.
std::map<std::string, BWScreenCommands::Maker>& screens() {
  static auto& table = *new std::map<std::string, BWScreenCommands::Maker>();
  return table;
}

}  // namespace

void BWScreenCommands::registerScreen(const std::string& name, Maker maker) { screens()[name] = std::move(maker); }

std::vector<std::string> BWScreenCommands::screenNames() {
  std::vector<std::string> names;
  for (const auto& [name, maker] : screens()) names.push_back(name);
  return names;
}

// Null arguments give an empty list, just as an empty array does, and show then lists the names.
// One element that is not a string refuses the whole request.
plat::StatusOr<std::vector<std::string>> BWScreenCommands::parseArguments(const plat::ValueRef& args) {
  std::vector<std::string> out;
  if (!args) return out;
  if (!args->is(plat::Kind::Array)) return plat::invalidArgumentError("usage: show [NAME [ARGS...]]");
  for (const auto& a : args->elements()) {
    if (!a->is(plat::Kind::String)) return plat::invalidArgumentError("usage: show [NAME [ARGS...]]");
    out.push_back(a->str());
  }
  return out;
}

plat::StatusOr<plat::ValueRef> BWScreenCommands::show(const plat::ValueRef& args) {
  auto words = parseArguments(args);
  if (!words.ok()) return words.status();
  if (words->empty()) {
    plat::ValueRef list = plat::Value::array();
    for (const auto& n : screenNames()) list->append(plat::Value::string(n));
    return list;
  }
  auto found = screens().find(words->front());
  if (found == screens().end()) return plat::notFoundError("no screen named " + words->front());
  // Checked before the maker runs, because a maker may present a sheet itself and must not do so
  // when the command is going to fail.
  auto root = BWTVApplicationController::shared().rootViewController();
  if (!root) return plat::failedPreconditionError("the window has no root yet");
  // The first word is the name and the rest go to the maker: "station", "X" calls the "station"
  // maker with just "X".
  auto made = found->second(std::vector<std::string>(words->begin() + 1, words->end()));
  if (!made.ok()) return made.status();
  // A sheet presents itself (over the window's top controller): nothing to push.
  if (!*made) return plat::Value::string(words->front());
  root->pushViewController(*made, true);
  return plat::Value::string((*made)->className());
}

void BWScreenCommands::install() {
  plat::app::ControlServer::registerCommand(
      "show", [](const plat::ValueRef& args, plat::app::ControlServer::Reply reply) { reply(show(args)); });
  BWPodcastListScreens::install();
  BWEpisodeListScreens::install();
  BWActionScreens::install();
  BWEmptyStateScreens::install();
  BWSettingsScreens::install();
  BWSearchScreens::install();
  BWStationScreens::install();
  BWTVRowsScreen::install();
  BWTVEpisodeScreen::install();
}
