#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"

PLAT_UI_REGISTER_CLASS(BWTVStationSelectPodcastsListViewController, "BWPlaylistSelectPodcastListViewController");

BWTVStationSelectPodcastsListViewController::BWTVStationSelectPodcastsListViewController()
    : BWPlaylistSelectPodcastListViewController(BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(),
                                                BWLibrary::currentPodcastSortDescriptors()) {}
