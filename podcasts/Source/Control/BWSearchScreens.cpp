/*
 * Registers "search", whose maker refuses any argument and otherwise builds a new search
 * controller for each request.
 */
#include "podcasts/Source/Control/BWSearchScreens.h"

#include "podcasts/Source/Classes/View Controllers/BWSearchDisplayController.h"
#include "podcasts/Source/Control/BWScreenCommands.h"

void BWSearchScreens::install() {
  BWScreenCommands::registerScreen("search", [](const std::vector<std::string>& args)
                                                 -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (!args.empty()) return plat::invalidArgumentError("usage: show search");
    // Converted to the base reference first, since that is the type the maker's StatusOr holds.
    return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWSearchDisplayController>());
  });
}
