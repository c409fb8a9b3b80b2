/*
 * Registers one screen command whose argument picks an entry from a fixed table of makers. The
 * matching maker builds a view controller, which goes back to the screen commands; a bad request
 * gets a usage error instead.
 */
#include "podcasts/Source/Control/BWEmptyStateScreens.h"

#include <functional>
#include <map>
#include <string>

#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/QTV/BWTVMyPodcastsNoPodcastsViewController.h"
#include "podcasts/Source/QTV/BWTVMyStationsNoPodcastsViewController.h"
#include "podcasts/Source/QTV/BWTVMyStationsNoStationsViewController.h"
#include "podcasts/Source/QTV/BWTVStoreComingSoonViewController.h"
#include "podcasts/Source/QTV/BWTVUnplayedNoEpisodesViewController.h"
#include "podcasts/Source/QTV/BWTVUnplayedNoPodcastsViewController.h"

void BWEmptyStateScreens::install() {
  BWScreenCommands::registerScreen("empty-state", [](const std::vector<std::string>& args)
                                                      -> plat::StatusOr<plat::ui::ViewControllerRef> {
    using Make = std::function<plat::ui::ViewControllerRef()>;
    // Built on the first request and kept. It holds makers, not controllers, so each request gets
    // a new controller and none is made for a state nobody asks for.
    static const std::map<std::string, Make> states = {
        {"my-podcasts", [] { return plat::ui::ViewController::make<BWTVMyPodcastsNoPodcastsViewController>(); }},
        {"stations-no-podcasts", [] { return plat::ui::ViewController::make<BWTVMyStationsNoPodcastsViewController>(); }},
        {"unplayed-no-podcasts", [] { return plat::ui::ViewController::make<BWTVUnplayedNoPodcastsViewController>(); }},
        {"unplayed-no-episodes", [] { return plat::ui::ViewController::make<BWTVUnplayedNoEpisodesViewController>(); }},
        {"store-coming-soon", [] { return plat::ui::ViewController::make<BWTVStoreComingSoonViewController>(); }},
        {"no-stations", [] { return plat::ui::ViewController::make<BWTVMyStationsNoStationsViewController>(); }},
    };
    // The size test must come first: with no arguments args[0] would not exist. A wrong count and
    // an unknown name both end at end(), so one check answers both.
    auto found = args.size() == 1 ? states.find(args[0]) : states.end();
    if (found == states.end()) return plat::invalidArgumentError("usage: show empty-state NAME");
    return found->second();
  });
}
