/*
 * Registers three socket commands that read or change the Up Next list. Each handler first runs
 * checks that are handed `reply` and returns without answering itself when one fails. Past those
 * checks, each ends by replying with a fresh listing, so a caller sees the list as it stands after
 * the change.
 */
#include "podcasts/Source/Control/BWUpNextCommands.h"

#include "platform/app/ControlServer.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Control/BWControlCommands.h"

namespace {

using plat::Value;
using plat::ValueRef;
using Reply = plat::app::ControlServer::Reply;

ValueRef listing() {
  auto uuids = BWUpNextController::sharedInstance().episodeUuids();
  auto items = Value::array();
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // Titles as far as the library gives them: the list itself is the controller's.
  ctx->performAndWait([&] {
    // The uuids were copied out beforehand and items keep their order. A uuid the library doesn't
    // know still gets an item, just without a title, so "count" and the number of items agree.
    for (const auto& uuid : uuids) {
      auto item = Value::dictionary({{"uuid", Value::string(uuid)}});
      if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid)) item->setEntry("title", Value::string(e.bestTitle()));
      items->append(item);
    }
  });
  return Value::dictionary({{"count", Value::int64(static_cast<int64_t>(uuids.size()))}, {"items", items}});
}

bool isEpisode(const std::string& uuid) {
  bool found = false;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // `found` is captured by reference and read as soon as readLibrary returns; it stays false if
  // the block never sets it.
  BWControlCommands::readLibrary(*ctx, [&] { found = static_cast<bool>(BWEpisode::episodeForUuid(*ctx, uuid)); });
  return found;
}

}  // namespace

void BWUpNextCommands::install() {
  using plat::app::ControlServer;
  ControlServer::registerCommand("up-next", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    if (!ControlServer::noArguments(args, "usage: up-next", reply)) return;
    reply(listing());
  });
  ControlServer::registerCommand("up-next-add", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    std::string uuid;
    if (!BWControlCommands::uuidArgument(args, "usage: up-next-add EPISODE-UUID", uuid, reply)) return;
    // Checked before the queue is touched, so an unknown uuid leaves the list unchanged.
    if (!isEpisode(uuid)) return reply(plat::notFoundError("no episode " + uuid));
    BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(uuid);
    reply(listing());
  });
  ControlServer::registerCommand("up-next-clear", [](const ValueRef& args, Reply reply) {
    if (!BWControlCommands::libraryReady(reply)) return;
    if (!ControlServer::noArguments(args, "usage: up-next-clear", reply)) return;
    BWUpNextController::sharedInstance().clear();
    reply(listing());
  });
}
