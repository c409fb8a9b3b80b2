// BWTVEpisodeButtonsView: a button row bound to one episode by its uuid,
// over its own BWTVEpisodeActionController. An equal uuid is not looked up
// again; the episode comes from the shared library's main-queue context.
// Main thread.
#pragma once

#include <string>

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/QTV/BWTVButtonsArrayView.h"

class BWTVEpisodeButtonsView : public BWTVButtonsArrayView {
  PLAT_UI_CLASS(BWTVEpisodeButtonsView)
 public:
  explicit BWTVEpisodeButtonsView(plat::image::Rect frame = {});

  const std::string& episodeUUID() const { return uuid_; }
  void setEpisodeUUID(const std::string& uuid);
  const BWEpisode& episode() const { return episode_; }
  void setEpisode(const BWEpisode& episode);

 private:
  std::string uuid_;
  bool uuidSet_ = false;
  BWEpisode episode_;
};
