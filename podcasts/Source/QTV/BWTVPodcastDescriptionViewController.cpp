/*
 * Feeds a podcast's title and best description to the scrolling text page; the constructor goes
 * through setPodcast, so first and later podcasts take the same path, and an empty one blanks both
 * texts.
 */
#include "podcasts/Source/QTV/BWTVPodcastDescriptionViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastDescriptionViewController, "RWTVScrollingTextViewController");

BWTVPodcastDescriptionViewController::BWTVPodcastDescriptionViewController(const BWPodcast& podcast) {
  setPodcast(podcast);
}

void BWTVPodcastDescriptionViewController::setPodcast(const BWPodcast& podcast) {
  podcast_ = podcast;
  setTitleText(podcast_ ? podcast_.title() : std::string());
  setDescriptionText(podcast_ ? podcast_.bestDescription() : std::string());
}
