/*
 * Registers the background view and paints it opaque white on construction, whatever its frame.
 */
#include "podcasts/Source/Classes/Views/BWPodcastCollectionBackgroundView.h"

PLAT_UI_REGISTER_CLASS(BWPodcastCollectionBackgroundView, "View");

BWPodcastCollectionBackgroundView::BWPodcastCollectionBackgroundView(plat::image::Rect frame) : View(frame) {
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
}
