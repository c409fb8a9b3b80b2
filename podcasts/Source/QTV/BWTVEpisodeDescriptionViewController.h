// BWTVEpisodeDescriptionViewController: an episode's title and description
// in a full-screen scrolling text, read from the library when made (empty
// for an unknown episode). Main thread.
#pragma once

#include <string>

#include "platform/ui/ViewController.h"

class BWTVEpisodeDescriptionViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVEpisodeDescriptionViewController)
 public:
  explicit BWTVEpisodeDescriptionViewController(const std::string& episodeUuid);

  const std::string& episodeTitle() const { return title_; }
  const std::string& episodeDescription() const { return description_; }

 protected:
  void loadView() override;

 private:
  std::string title_, description_;
};
