// BWTVPodcastDescriptionViewController: a podcast's plain title and whole
// description (markup stripped) over the whole screen, scrolled by Up and
// Down; Menu returns. Main thread.
#pragma once

#include "podcasts/Externals/RWTVSupport/RWTVScrollingTextViewController.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"

class BWTVPodcastDescriptionViewController : public RWTVScrollingTextViewController {
  PLAT_UI_CLASS(BWTVPodcastDescriptionViewController)
 public:
  explicit BWTVPodcastDescriptionViewController(const BWPodcast& podcast);

  const BWPodcast& podcast() const { return podcast_; }
  void setPodcast(const BWPodcast& podcast);

 private:
  BWPodcast podcast_;
};
